// The web player's replays and files in headless chromium: the replay of a
// match played in the page, replayed by larkspin-host (and, through the
// files it leaves, by RetroArch: tests/retroarch); a replay watched in the
// page and played on from; RetroArch's .state files loaded; damaged movies
// and .state files refused with the match as it was.
//   node replay_test.mjs CASE   (tests/web/CMakeLists.txt names the cases)
//
// Besides harness.mjs's settings:
//   LARKSPIN_WEB_REPLAY   where web_replay_of_a_match leaves match.bsv and
//                         match.hashes (the page's fingerprints, one line a frame)
//   LARKSPIN_RA_STATES    where the RetroArch tests leave .state files saved by
//                         RetroArch (see retroarch_test.py, WebFiles)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fromMenu, hostFrames, runCase, setting, statusOf, withPage } from './harness.mjs';

// Pseudo-random pads for four ports, frame after frame (a fixed LCG): each
// port holds its buttons a few frames, as players do.
function randomPads(frames, seed) {
  let x = seed >>> 0;
  const next = () => {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    return x >>> 8;
  };
  const held = [0, 0, 0, 0];
  const out = [];
  for (let f = 0; f < frames; f++) {
    for (let p = 0; p < 4; p++) {
      if (next() % 6 === 0) held[p] = next() & 0x1f3; // B, directions, A (bits 0, 4-8)
    }
    out.push(held.slice());
  }
  return out;
}

// Loads the fingerprint helpers into the page: window.fingerprintLine(label)
// gives larkspin-host --hash's line for the frame shown.
async function addFingerprints(page) {
  await page.evaluate(async () => {
    const { fingerprint, fingerprintLine } = await import('/fingerprint.js');
    window.fingerprint = fingerprint;
    window.lineNow = (label) => {
      const audio = window.larkspin.audio();
      return fingerprintLine(label, {
        video: fingerprint(window.larkspin.frame()),
        audio: fingerprint(new Uint8Array(audio.buffer, audio.byteOffset, audio.byteLength)),
        state: fingerprint(window.larkspin.saveState()),
      });
    };
  });
}

// Plays `pads` frame by frame from the match as it is (bots on the seats in
// `botsFrom`, { frame: [ports] }); the fingerprint line of every frame,
// numbered from `first`, and the savestate after each frame in `keepStates`.
function play(page, pads, { first = 1, botsFrom = {}, keepStates = [] } = {}) {
  return page.evaluate(
    (pads, first, botsFrom, keepStates) => {
      const lines = [];
      const states = {};
      pads.forEach((p, i) => {
        for (const port of botsFrom[i] ?? []) window.larkspin.setSeat(port, 'bot');
        window.larkspin.step(1, p);
        lines.push(window.lineNow(`frame ${first + i}`));
        if (keepStates.includes(i + 1)) states[i + 1] = Array.from(window.larkspin.saveState());
      });
      return { lines, states };
    },
    pads,
    first,
    botsFrom,
    keepStates,
  );
}

const replayOf = async (page) => Buffer.from(await page.evaluate(() => Array.from(window.larkspin.replay())));

function hostReplay(movie) {
  return hostFrames(['--replay', movie]);
}

const waitStatus = (page, start) =>
  page.waitForFunction((start) => document.getElementById('status').textContent.startsWith(start), {}, start);

function firstDifference(seen, expected) {
  const at = seen.findIndex((line, i) => line !== expected[i]);
  return at < 0 && seen.length === expected.length ? null : { at, seen: seen[at], expected: expected[at] };
}

// A file given to one of the page's file inputs; resolves once the status
// line starts with `answer`.
async function upload(page, input, path, answer) {
  await (await page.$(input)).uploadFile(path);
  await waitStatus(page, answer);
  return statusOf(page);
}

// Lets the page's downloads go to a fresh folder; `file(name)` waits for one.
async function downloadsOf(page) {
  const folder = mkdtempSync(join(tmpdir(), 'larkspin-downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  return {
    folder,
    async file(name) {
      for (let i = 0; i < 200; i++) {
        if (readdirSync(folder).includes(name)) return readFileSync(join(folder, name));
        await new Promise((done) => setTimeout(done, 50));
      }
      throw new Error(`no ${name} downloaded`);
    },
  };
}

const seatsOf = (page) => page.evaluate(() => window.larkspin.seats());
const stateNow = (page) => page.evaluate(() => window.fingerprint(window.larkspin.saveState()));

// Why each damaged file (tests/damaged/make_damaged.py, and the page's own
// size limits) is refused, as the page says it.
const refusals = {
  'movie-empty.bsv': 'not a BSV1 movie: 0 bytes',
  'movie-cut-header.bsv': 'not a BSV1 movie: 10 bytes, less than its 16-byte header',
  'movie-wrong-magic.bsv': 'not a BSV1 movie: it does not start with "BSV1"',
  'movie-state-past-end.bsv': 'runs past the end of the file',
  'movie-state-huge.bsv': "the movie's savestate claims 2097152 bytes, more than 1048576",
  'movie-half-answer.bsv': 'the movie ends inside an answer',
  'movie-ends-inside-a-frame.bsv': 'the movie ends inside frame 200 of the movie',
  'movie-state-refused.bsv': "the core refuses the movie's savestate",
  'movie-not-a-pad.bsv': "the answers of frame 1 of the movie are not a RetroPad's buttons",
  'movie-too-large.bsv': 'it holds more than 8388608 bytes',
  'state-empty.state': 'it is not a savestate of this larkspin',
  'state-too-large.state': 'it holds more than 1048576 bytes',
  'rzip-cut-header.state': 'the rzip header is cut short',
  'rzip-cut.state': 'an rzip chunk runs past the end of the file',
  'rzip-bytes-after.state': "bytes follow the rzip stream's last chunk",
  'rzip-wrong-magic.state': 'it is not a savestate of this larkspin',
  'rzip-chunk-size-0.state': 'the rzip header gives a chunk size of 0',
  'rzip-total-huge.state': 'the rzip header claims 2097152 bytes, more than 1048576',
  'rzip-inflates-past.state': 'rzip chunk at byte 20: it inflates past 1048576 bytes',
  'rzip-garbage.state': 'rzip chunk at byte 20: not a zlib stream',
  'rastate-cut.state': 'the RASTATE container is cut short before its END block',
  'rastate-mem-past-end.state': "the RASTATE block 'MEM ' runs past the end",
  'rastate-no-mem.state': 'the RASTATE container holds no MEM block',
  'rastate-refused.state': 'it is not a savestate of this larkspin',
};

const cases = {
  // 1,200 frames of pseudo-random pads on all four ports, a bot taking seat
  // 4 half-way (its answers are in the replay too): larkspin-host --replay
  // gives the page's fingerprints frame for frame. The movie and the
  // fingerprints stay for RetroArch's turn (retroarch_test.py, WebFiles).
  async replay_of_a_match() {
    const out = setting('LARKSPIN_WEB_REPLAY');
    rmSync(out, { recursive: true, force: true });
    mkdirSync(out, { recursive: true });
    await withPage({}, async (page) => {
      await addFingerprints(page);
      const pads = randomPads(1200, 1);
      const { lines } = await play(page, pads, { botsFrom: { 600: [3] } });
      const movie = await replayOf(page);
      writeFileSync(join(out, 'match.bsv'), movie);
      writeFileSync(join(out, 'match.hashes'), `${lines.join('\n')}\n`);
      assert.equal(movie.subarray(0, 4).toString(), 'BSV1');
      const replayed = hostReplay(join(out, 'match.bsv'));
      assert.equal(firstDifference(replayed, lines), null, 'larkspin-host --replay differs from the page');

      // A new match starts the replay afresh: only the frames after it.
      page.once('dialog', (dialog) => dialog.accept());
      await fromMenu(page, '#new-match');
      const after = await play(page, randomPads(50, 2));
      writeFileSync(join(out, 'after-new-match.bsv'), await replayOf(page));
      assert.equal(firstDifference(hostReplay(join(out, 'after-new-match.bsv')), after.lines), null);
    });
  },

  // A downloaded replay watched frame by frame shows the match's frames;
  // Play from here at frame 250 goes on as the match saved there does, and
  // the replay then holds both parts.
  async watch_replay_and_play_from_here() {
    await withPage({}, async (page) => {
      await addFingerprints(page);
      const downloads = await downloadsOf(page);
      try {
        const played = await play(page, randomPads(400, 5), { botsFrom: { 100: [2] }, keepStates: [250] });
        await fromMenu(page, '#download-replay');
        const movie = await downloads.file('larkspin.bsv');
        assert.deepEqual(movie, await replayOf(page), 'the download is not the replay');

        page.once('dialog', (dialog) => dialog.accept());
        await fromMenu(page, '#new-match');
        const seats = await seatsOf(page);
        assert.equal(await page.$eval('#watch-controls', (e) => e.hidden), true);
        assert.match(await upload(page, '#watch-file', join(downloads.folder, 'larkspin.bsv'), 'Watching'),
          /^Watching larkspin\.bsv: 400 frames\./);
        assert.equal(await page.$eval('#watch-controls', (e) => e.hidden), false);
        assert.deepEqual(await seatsOf(page), seats, 'watching changed the seats');
        const watched = await page.evaluate(() => {
          const lines = [];
          for (let i = 1; i <= 250; i++) {
            if (window.larkspin.watch(1) !== 1) throw new Error(`frame ${i} was not shown`);
            lines.push(window.lineNow(`frame ${i}`));
          }
          return lines;
        });
        assert.equal(firstDifference(watched, played.lines.slice(0, 250)), null, 'the replay shows other frames');
        assert.equal(await page.$eval('#watch-place', (e) => e.textContent), 'Frame 250 of 400');

        await page.click('#play-from-here');
        assert.match(await statusOf(page), /^Playing on from frame 250 of the replay\./);
        assert.equal(await page.$eval('#watch-controls', (e) => e.hidden), true);
        assert.equal(await page.evaluate(() => window.larkspin.watch(1)), 0, 'still watching');
        const pads = randomPads(100, 6);
        const onFromHere = await play(page, pads, { first: 251 });
        const replay = await replayOf(page);
        assert.ok(await page.evaluate((state) => window.larkspin.loadState(new Uint8Array(state)), played.states[250]));
        const onFromState = await play(page, pads, { first: 251 });
        assert.equal(firstDifference(onFromHere.lines, onFromState.lines), null,
          'Play from here goes on otherwise than the match saved at that frame');

        const path = join(downloads.folder, 'watched-and-played.bsv');
        writeFileSync(path, replay);
        assert.equal(firstDifference(hostReplay(path), [...played.lines.slice(0, 250), ...onFromHere.lines]), null,
          'the replay after Play from here is not the frames watched and played');
      } finally {
        rmSync(downloads.folder, { recursive: true, force: true });
      }
    });
  },

  // The live page watching the replay of web_replay_of_a_match: Pause holds
  // it, ×4 shows four frames a paced frame, the end is told, and the match
  // shown is the frame the replay is at (read through Save).
  async watching_in_the_live_page() {
    const folder = setting('LARKSPIN_WEB_REPLAY');
    const expected = readFileSync(join(folder, 'match.hashes'), 'utf8').trim().split('\n');
    await withPage({ test: false }, async (page) => {
      await page.waitForFunction(() => !document.getElementById('start').disabled);
      await page.click('#start');
      await page.waitForFunction(() => document.getElementById('start').hidden);
      await page.evaluate(async () => {
        window.fingerprint = (await import('/fingerprint.js')).fingerprint;
      });
      const place = async () => Number((await page.$eval('#watch-place', (e) => e.textContent)).split(' ')[1]);
      const shownState = () =>
        page.evaluate(() => {
          document.getElementById('save').click();
          const bytes = Uint8Array.from(atob(localStorage.getItem('larkspin.savestate')), (c) => c.charCodeAt(0));
          return window.fingerprint(bytes.subarray(0, bytes.length - 96)); // less the seat record
        });
      const expectedState = (frame) => expected[frame - 1].split(' ').at(-1);
      const pauseButton = () => page.$eval('#pause', (button) => button.textContent);

      assert.match(await upload(page, '#watch-file', join(folder, 'match.bsv'), 'Watching'),
        /^Watching match\.bsv: 1200 frames\./);
      await page.click('#pause');
      assert.equal(await pauseButton(), 'Resume');
      const paused = await place();
      await new Promise((done) => setTimeout(done, 300));
      assert.equal(await place(), paused, 'the replay went on while paused');
      assert.equal(await shownState(), expectedState(paused), `frame ${paused} shows another match`);

      const [, , x4] = await page.$$('#watch-controls .speed');
      await x4.click();
      await page.click('#pause');
      await new Promise((done) => setTimeout(done, 500));
      await page.click('#pause');
      const later = await place();
      assert.ok(later > paused, 'the replay did not go on');
      assert.equal((later - paused) % 4, 0, `×4 went from frame ${paused} to ${later}`);
      assert.equal(await shownState(), expectedState(later), `frame ${later} shows another match`);

      await page.click('#pause');
      await waitStatus(page, 'The replay has ended');
      assert.equal(await place(), 1200);
      assert.equal(await shownState(), expectedState(1200), 'the last frame shows another match');
      await page.click('#play-from-here');
      assert.match(await statusOf(page), /^Playing on from frame 1200 of the replay\./);
      assert.equal(await page.$eval('#watch-controls', (e) => e.hidden), true);
    });
  },

  // RetroArch's .state files, compressed and plain, through Load file… and
  // through the test interface's loadState: bots playing on from them give
  // larkspin-host's frames from the same file, and the replay starts there.
  async retroarch_states_load() {
    const folder = setting('LARKSPIN_RA_STATES');
    await withPage({}, async (page) => {
      await addFingerprints(page);
      for (const name of ['compressed.state', 'plain.state']) {
        const path = join(folder, name);
        const expected = hostFrames(['--load-state', path, '--bots', 'all', '--frames', '300']);
        await play(page, randomPads(30, 7)); // something else first
        assert.match(await upload(page, '#load-file', path, 'Loaded'), new RegExp(`^Loaded ${name}\\.`));
        await page.evaluate(() => [0, 1, 2, 3].forEach((port) => window.larkspin.setSeat(port, 'bot')));
        const { lines } = await play(page, Array(300).fill([0, 0, 0, 0]));
        assert.equal(firstDifference(lines, expected), null, `${name} through Load file… plays on otherwise`);
        const replayPath = join(folder, `${name}.replay.bsv`);
        writeFileSync(replayPath, await replayOf(page));
        assert.equal(firstDifference(hostReplay(replayPath), lines), null, `the replay from ${name} differs`);

        await play(page, randomPads(30, 8));
        const bytes = Array.from(readFileSync(path));
        assert.ok(await page.evaluate((bytes) => window.larkspin.loadState(new Uint8Array(bytes)), bytes));
        const again = await play(page, Array(300).fill([0, 0, 0, 0]));
        assert.equal(firstDifference(again.lines, expected), null, `${name} through loadState plays on otherwise`);
      }
    });
  },

  // Files made to be slow: an .state file of a quarter of a million empty
  // rzip chunks is refused before any is inflated; an 8 MiB movie of zero
  // answers and a genuine long one (30,000 frames of bots) are checked with
  // the page drawing throughout (animation frames counted while the check
  // runs, the progress bar seen part-way), the one refused, the other watched.
  async hostile_files_stay_quick() {
    const folder = mkdtempSync(join(tmpdir(), 'larkspin-hostile-'));
    try {
      const chunks = Buffer.alloc(20 + 4 * 262139);
      chunks.write('#RZIPv\x01#', 'latin1');
      chunks.writeUInt32LE(1, 8);
      chunks.writeUInt32LE(262139, 12);
      writeFileSync(join(folder, 'chunks.state'), chunks);
      const zeros = Buffer.alloc(8 << 20);
      zeros.write('BSV1', 'latin1');
      writeFileSync(join(folder, 'zeros.bsv'), zeros);
      execFileSync(setting('LARKSPIN_HOST'), ['--bots', 'all', '--frames', '30000', '--bsv', join(folder, 'long.bsv')]);

      await withPage({}, async (page) => {
        await addFingerprints(page);
        await play(page, randomPads(30, 11));
        const before = await stateNow(page);
        // The upload's answer comes within a bound far below the old cost
        // (a minute and more) and far above the new (milliseconds).
        await (await page.$('#load-file')).uploadFile(join(folder, 'chunks.state'));
        await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Could not load'),
          { timeout: 10000 });
        assert.match(await statusOf(page),
          /^Could not load chunks\.state: .*into 262139 chunks, more than the 4096 a state needs/);
        assert.equal(await stateNow(page), before, 'the refused file changed the match');

        // Animation frames, and the progress bar's values, while a movie is
        // checked; the longest wait between two frames is printed (the check
        // hands the page its turn every 12 ms or so).
        const checked = async (name, answer) => {
          await page.evaluate(() => {
            const seen = (window.seenWhileChecking = { ticks: 0, values: [], longest: 0 });
            const bar = document.getElementById('watch-check');
            const tick = (now) => {
              if (!bar.hidden) {
                if (seen.ticks > 0) seen.longest = Math.max(seen.longest, now - seen.last);
                seen.ticks++;
                seen.values.push(bar.value);
                seen.last = now;
              }
              seen.frame = requestAnimationFrame(tick);
            };
            seen.frame = requestAnimationFrame(tick);
          });
          const said = await upload(page, '#watch-file', join(folder, name), answer);
          const seen = await page.evaluate(() => {
            cancelAnimationFrame(window.seenWhileChecking.frame);
            return window.seenWhileChecking;
          });
          assert.ok(seen.ticks >= 5, `${name}: the page drew ${seen.ticks} frames while the movie was checked`);
          console.log(`${name}: ${seen.ticks} frames drawn while it was checked, at most ` +
            `${Math.round(seen.longest)} ms apart`);
          assert.ok(seen.values.some((value) => value > 0 && value < 1), `${name}: the bar showed ${seen.values}`);
          assert.equal(await page.$eval('#watch-check', (bar) => bar.hidden), true, `${name}: the bar stays`);
          return said;
        };
        assert.match(await checked('zeros.bsv', 'Could not watch'),
          /^Could not watch zeros\.bsv: the movie ends inside frame 174763 of the movie\. The match goes on as it was\.$/);
        assert.equal(await stateNow(page), before, 'the refused movie changed the match');
        assert.match(await checked('long.bsv', 'Watching'), /^Watching long\.bsv: 30000 frames\./);
        const expected = hostFrames(['--replay', join(folder, 'long.bsv'), '--frames', '3']);
        const shown = await page.evaluate(() => [1, 2, 3].map((i) => {
          window.larkspin.watch(1);
          return window.lineNow(`frame ${i}`);
        }));
        assert.equal(firstDifference(shown, expected), null, 'the long movie shows other frames');
      });
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  },

  // Damaged movies and .state files, each refused with its reason: the
  // match, its replay and the seats as they were.
  async damaged_files_refused() {
    const folder = setting('LARKSPIN_DAMAGED');
    const states = setting('LARKSPIN_RA_STATES');
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(folder, { recursive: true });
    await withPage({}, async (page) => {
      await addFingerprints(page);
      await play(page, randomPads(200, 9), { botsFrom: { 50: [1] } });
      writeFileSync(join(folder, 'match.bsv'), await replayOf(page));
      execFileSync('python3', [join(setting('LARKSPIN_SOURCE'), 'tests/damaged/make_damaged.py'), join(folder, 'match.bsv'),
        join(states, 'compressed.state'), join(states, 'plain.state'), folder]);
      writeFileSync(join(folder, 'movie-too-large.bsv'), Buffer.alloc((8 << 20) + 1));
      const files = readFileSync(join(folder, 'index.tsv'), 'utf8').trim().split('\n').map((line) => line.split('\t'));
      files.push(['movie-too-large.bsv', 'movie', 'past the web player\'s movie limit']);

      const before = { state: await stateNow(page), seats: await seatsOf(page), replay: await replayOf(page) };
      const unchanged = async (name) => {
        assert.equal(await stateNow(page), before.state, `${name} changed the match`);
        assert.deepEqual(await seatsOf(page), before.seats, `${name} changed the seats`);
        assert.deepEqual(await replayOf(page), before.replay, `${name} changed the replay`);
        assert.equal(await page.$eval('#watch-controls', (e) => e.hidden), true, `${name} is being watched`);
      };
      for (const [name, kind, fault] of files) {
        assert.ok(name in refusals, `no reason expected for ${name}`);
        const verb = kind === 'movie' ? 'watch' : 'load';
        const said = await upload(page, kind === 'movie' ? '#watch-file' : '#load-file', join(folder, name),
          `Could not ${verb} ${name}:`);
        assert.ok(said.startsWith(`Could not ${verb} ${name}: `) && said.includes(refusals[name]), `${name} (${fault}): ${said}`);
        assert.match(said, /The match goes on as it was\.$/);
        await unchanged(name);
        if (kind === 'state') {
          const bytes = Array.from(readFileSync(join(folder, name)));
          assert.equal(await page.evaluate((bytes) => window.larkspin.loadState(new Uint8Array(bytes)), bytes), false, name);
          await unchanged(name);
        }
      }
    });
  },
};

await runCase(cases);
