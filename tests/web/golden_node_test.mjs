// The web player's WebAssembly core in node plays the golden match and gives
// larkspin-host's fingerprints: every frame's, and the running fingerprints
// of the whole match folded as the host folds them.
//   node golden_node_test.mjs golden_match_in_node   (LARKSPIN_WEB_SITE, LARKSPIN_GOLDEN: see harness.mjs)
import assert from 'node:assert/strict';
import { loadSiteCore } from '../../web/node/load_core.mjs';
import { fingerprint, fingerprintLine, foldRunning, hex64 } from './fingerprint.mjs';
import { goldenMatch, runCase, setting } from './harness.mjs';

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
});
