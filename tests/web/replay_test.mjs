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
import { hostFrames, runCase, setting, withPage } from './harness.mjs';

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
    const { fingerprint, fingerprintLine } = await import('/test-helpers/fingerprint.mjs');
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

const statusOf = (page) => page.$eval('#status', (element) => element.textContent);
const waitStatus = (page, start) =>
  page.waitForFunction((start) => document.getElementById('status').textContent.startsWith(start), {}, start);

function firstDifference(seen, expected) {
  const at = seen.findIndex((line, i) => line !== expected[i]);
  return at < 0 && seen.length === expected.length ? null : { at, seen: seen[at], expected: expected[at] };
}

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
      await page.click('#new-match');
      const after = await play(page, randomPads(50, 2));
      writeFileSync(join(out, 'after-new-match.bsv'), await replayOf(page));
      assert.equal(firstDifference(hostReplay(join(out, 'after-new-match.bsv')), after.lines), null);
    });
  },
};

await runCase(cases);
