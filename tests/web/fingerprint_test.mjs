// The JavaScript fingerprint (fingerprint.mjs) against the test vectors the
// C++ one is held to (tests/golden/fingerprint-vectors.txt), at an aligned
// and at an odd byte offset, and the running fold.
//   node fingerprint_test.mjs CASE
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fingerprint, foldRunning, hex64 } from './fingerprint.mjs';
import { runCase } from './harness.mjs';

const vectors = readFileSync(new URL('../golden/fingerprint-vectors.txt', import.meta.url), 'utf8')
  .split('\n')
  .map((line) => line.trim().split(/\s+/))
  .filter((words) => words[0] && !words[0].startsWith('#'));

const bytesOf = (hex) => Uint8Array.from(hex === '-' ? [] : hex.match(/../g).map((pair) => parseInt(pair, 16)));

await runCase({
  async test_vectors() {
    let fingerprints = 0;
    let folds = 0;
    for (const [kind, a, b, c] of vectors) {
      if (kind === 'fingerprint') {
        const bytes = bytesOf(a);
        assert.equal(fingerprint(bytes), b, `fingerprint ${a}`);
        const shifted = new Uint8Array(bytes.length + 1);
        shifted.set(bytes, 1);
        assert.equal(fingerprint(shifted.subarray(1)), b, `fingerprint ${a} at byte offset 1`);
        fingerprints++;
      } else if (kind === 'fold') {
        assert.equal(hex64(foldRunning(BigInt(`0x${a}`), b)), c, `fold ${a} ${b}`);
        folds++;
      } else {
        assert.fail(`not a test vector: ${[kind, a, b, c].join(' ')}`);
      }
    }
    assert.ok(fingerprints >= 10 && folds >= 3, `only ${fingerprints} fingerprints and ${folds} folds`);
  },
});
