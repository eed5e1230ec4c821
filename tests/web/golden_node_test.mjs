// The web player's WebAssembly core in node plays the golden match and gives
// larkspin-host's fingerprints: every frame's, and the running fingerprints
// of the whole match folded as the host folds them. With bots on seats 2-4
// it plays larkspin-host's bot match frame by frame.
//   node golden_node_test.mjs CASE   (LARKSPIN_WEB_SITE, LARKSPIN_GOLDEN, LARKSPIN_HOST: see harness.mjs)
import assert from 'node:assert/strict';
import { loadSiteCore } from '../../web/node/load_core.mjs';
import { fingerprint, fingerprintLine, foldRunning, hex64 } from './fingerprint.mjs';
import { goldenMatch, hostFrames, matchIn, runCase, savestateLayout, setting } from './harness.mjs';

await runCase({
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
});
