// The web player's WebAssembly core in node plays the golden match and gives
// larkspin-host's fingerprints: every frame's, and the running fingerprints
// of the whole match folded as the host folds them. With bots on seats 2-4
// it plays larkspin-host's bot match frame by frame.
//   node golden_node_test.mjs CASE   (LARKSPIN_WEB_SITE, LARKSPIN_GOLDEN, LARKSPIN_HOST: see harness.mjs)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { loadSiteCore } from '../../web/node/load_core.mjs';
import { fingerprint, fingerprintLine, foldRunning, hex64 } from './fingerprint.mjs';
import { goldenMatch, hostFrames, matchIn, runCase, savestateLayout, setting } from './harness.mjs';

const cases = {
  // The core names the seat kinds and draws the players' colours and views
  // as the page does: loading the site's core checks it, and the check
  // tells each way in which a page could differ.
  async the_page_and_its_core_agree() {
    await loadSiteCore(setting('LARKSPIN_WEB_SITE'));
    const { disagreements, pageValues } = await import(`${setting('LARKSPIN_WEB_SITE')}/core.js`);
    const page = pageValues();
    assert.deepEqual(page.seatKinds, ['nobody', 'bot', 'human']);
    const table = [
      ['the same values', (v) => v, []],
      ['two seat kinds swapped', (v) => ({ ...v, seatKinds: ['bot', 'nobody', 'human'] }),
        ['seat kinds bot, nobody, human, not nobody, bot, human']],
      ["P3's colour", (v) => ({ ...v, colours: v.colours.map((c, i) => (i === 2 ? 0x123456 : c)) }),
        ["P3's colour #123456, not #e8b830"]],
      ["P2's view one pixel off", (v) => ({ ...v, views: v.views.map((q, i) => (i === 1 ? { ...q, x: q.x + 1 } : q)) }),
        ['P2\'s view {"x":241,"y":0,"width":240,"height":160}, not {"x":240,"y":0,"width":240,"height":160}']],
    ];
    for (const [what, change, told] of table) assert.deepEqual(disagreements(change(pageValues()), page), told, what);
  },

  async golden_match_in_node() {
    const golden = goldenMatch();
    assert.ok(golden.running, 'the golden hashes have no running line');
    const core = await loadSiteCore(setting('LARKSPIN_WEB_SITE'));
    const running = { video: 0n, audio: 0n, state: 0n };
    golden.pads.forEach((pads, i) => {
      core.run(1, pads);
      const audio = core.audio();
      const frame = {
        video: fingerprint(core.video()),
        audio: fingerprint(new Uint8Array(audio.buffer, audio.byteOffset, audio.byteLength)),
        state: fingerprint(core.saveState()),
      };
      assert.equal(fingerprintLine(`frame ${i + 1}`, frame), golden.frames[i], `frame ${i + 1} differs`);
      for (const stream of Object.keys(running)) running[stream] = foldRunning(running[stream], frame[stream]);
    });
    const runningHex = { video: hex64(running.video), audio: hex64(running.audio), state: hex64(running.state) };
    assert.equal(fingerprintLine('running', runningHex), golden.running);
  },

  // What the core says happened on the golden match's frames (events())
  // is what larkspin-host --events prints, read frame by frame and three
  // frames at a time (the page reads them once per picture shown); the
  // summary's gems and round are the savestate's, and its hearts go down by
  // one exactly on a hit (refilled only to three).
  async events_and_summary_in_node() {
    const frames = 6000;
    const golden = goldenMatch();
    const printed = execFileSync(setting('LARKSPIN_HOST'), ['--script', `${setting('LARKSPIN_GOLDEN')}.script`,
      '--frames', String(frames), '--events'], { encoding: 'utf8' });
    const told = (every) => printed.split('\n').filter((line) => line.startsWith('frame ')).map((line) => {
      const [, frame, what] = line.match(/^frame (\d+): (.*)$/);
      const at = Math.ceil(Number(frame) / every) * every;
      if (what.includes('begins')) return `${at} begins`;
      const [, player, done] = what.match(/^P(\d) (wins|knocked down)/);
      return `${at} P${player} ${done}`;
    });
    const layout = savestateLayout();
    for (const every of [1, 3]) {
      const core = await loadSiteCore(setting('LARKSPIN_WEB_SITE'));
      const seen = [];
      let hearts = core.summary().players.map((p) => p.hearts);
      let hits = 0;
      for (let f = 1; f <= frames; f++) {
        core.run(1, golden.pads[f - 1], false);
        if (f % every !== 0) continue;
        const e = core.events();
        if (e.roundBegins) seen.push(`${f} begins`);
        if (e.roundWon) seen.push(`${f} P${e.winner + 1} wins`);
        e.knockedDown.forEach((down, p) => down && seen.push(`${f} P${p + 1} knocked down`));
        if (every > 1) continue;
        const summary = core.summary();
        const match = matchIn(core.saveState(), layout);
        assert.deepEqual(summary.players.map((p) => p.gems), match.robots.map((r) => r.gems), `frame ${f}: gems`);
        assert.equal(summary.roundOver, match.roundOver, `frame ${f}: round over`);
        assert.equal(summary.winner >= 0, match.roundOver, `frame ${f}: a winner`);
        summary.players.forEach(({ hearts: now }, p) => {
          const want = e.hit[p] ? [hearts[p] - 1] : [hearts[p], 3];
          assert.ok(want.includes(now), `frame ${f}: P${p + 1} has ${now} hearts after ${hearts[p]}, hit: ${e.hit[p]}`);
          if (e.knockedDown[p]) assert.ok(e.hit[p] && now === 0, `frame ${f}: P${p + 1} knocked down unhit`);
        });
        hits += e.hit.filter(Boolean).length;
        hearts = summary.players.map((p) => p.hearts);
      }
      // Within a frame the host prints the round first, then the knock-downs by player.
      assert.deepEqual(seen, told(every), `events read every ${every} frames`);
      if (every > 1) continue;
      assert.ok(hits >= 3 * seen.filter((line) => line.endsWith('knocked down')).length, `${hits} hits`);
      // The host's own summary after the last frame: "P1 at (x, y) px, 2 gems, 1 hearts".
      const { round, players } = core.summary();
      assert.equal(`round ${round}`, printed.match(/^after \d+ frames: (round \d+)/m)[1]);
      assert.deepEqual(players.map(({ hearts, gems }) => `${gems} gems, ${hearts} hearts`),
        [...printed.matchAll(/^ {2}P\d at .* px, (\d+ gems, \d+ hearts)$/gm)].map((m) => m[1]));
    }
  },

  // One player with no pad against the bots on seats 2-4: the web frontend's
  // bots, fed the match from the savestate, play larkspin-host's --bots 2,3,4.
  async solo_against_bots_in_node() {
    const frames = 6000;
    const host = hostFrames(['--bots', '2,3,4', '--frames', String(frames)]);
    assert.equal(host.length, frames);
    const layout = savestateLayout();
    const core = await loadSiteCore(setting('LARKSPIN_WEB_SITE'));
    assert.deepEqual(core.seats(), ['nobody', 'nobody', 'nobody', 'nobody']);
    for (const port of [1, 2, 3]) core.setSeat(port, 'bot');
    assert.deepEqual(core.seats(), ['nobody', 'bot', 'bot', 'bot']);
    const collected = [0, 0, 0, 0];
    let wins = 0;
    let before = matchIn(core.saveState(), layout);
    for (let i = 0; i < frames; i++) {
      core.run(1, [0, 0, 0, 0]);
      const audio = core.audio();
      const state = core.saveState();
      const frame = {
        video: fingerprint(core.video()),
        audio: fingerprint(new Uint8Array(audio.buffer, audio.byteOffset, audio.byteLength)),
        state: fingerprint(state),
      };
      assert.equal(fingerprintLine(`frame ${i + 1}`, frame), host[i], `frame ${i + 1} differs from larkspin-host's`);
      const after = matchIn(state, layout);
      after.robots.forEach((robot, p) => {
        if (robot.gems > before.robots[p].gems) collected[p]++;
      });
      if (after.roundOver && !before.roundOver) wins++;
      before = after;
    }
    for (const p of [1, 2, 3]) assert.ok(collected[p] > 0, `robot ${p + 1}'s bot never collected a gem`);
    assert.ok(wins > 0, 'no round was won');
  },
};

await runCase(cases);
