// The live loop's pacing (web/site/pacing.js) against an audio clock under
// the test's control: a lead of 3 frames, one frame per 60th of a second
// whatever the display's rate, a stall's frames dropped, never a drift.
//   node pacing_test.mjs CASE
import assert from 'node:assert/strict';
import { createPacer } from '../../web/site/pacing.js';
import { runCase } from './harness.mjs';

const start = 12.345; // the audio clock need not start at 0

// Runs the pacer at `rate` ticks per second for `seconds`; the frames of each tick.
function ticks(pacer, from, rate, seconds) {
  const out = [];
  for (let i = 1; i <= Math.round(rate * seconds); i++) out.push(pacer.framesNow(from + i / rate));
  return out;
}
const sum = (list) => list.reduce((a, b) => a + b, 0);

await runCase({
  async display_rates() {
    // Ticks per second, then the frames each tick may run.
    const table = [
      [60, [1]],
      [120, [0, 1]],
      [144, [0, 1]],
      [30, [2]],
      [50, [1, 2]],
    ];
    for (const [rate, allowed] of table) {
      const pacer = createPacer(start);
      assert.equal(pacer.framesNow(start), 3, `${rate} Hz: the first tick queues 50 ms`);
      const frames = ticks(pacer, start, rate, 10);
      const odd = frames.filter((n) => !allowed.includes(n));
      assert.deepEqual(odd, [], `${rate} Hz: ticks outside ${allowed}`);
      assert.equal(sum(frames) + 3, 600 + 3, `${rate} Hz: drifted from 60 frames per second`);
    }
  },

  async stalls_drop_frames() {
    const pacer = createPacer(start);
    pacer.framesNow(start);
    const before = ticks(pacer, start, 60, 1);
    assert.equal(sum(before), 60);
    // The tab froze for two seconds: 120 frames are late.
    const resumed = start + 3;
    assert.equal(pacer.framesNow(resumed), 3, 'after a stall: the lead of 3, not 120 frames at once');
    const after = ticks(pacer, resumed, 60, 5);
    assert.equal(sum(after), 300, 'after a stall: 60 per second again');
    // A short hitch within the limit is made up in full.
    const hitch = resumed + 5 + 0.09; // 5.4 frames late
    const caughtUp = pacer.framesNow(hitch);
    assert.ok(caughtUp >= 5 && caughtUp <= 6, `a 90 ms hitch gave ${caughtUp} frames`);
  },

  async never_ahead_of_the_clock() {
    const pacer = createPacer(start);
    let made = pacer.framesNow(start);
    for (let i = 1; i <= 6000; i++) {
      const time = start + i * 0.0071; // an uneven display
      made += pacer.framesNow(time);
      // At most half a frame early, at most one late.
      const clock = (time - start) * 60 + 3;
      assert.ok(made <= clock + 0.5 && made > clock - 1, `at ${time}: ${made} frames for ${clock}`);
    }
  },
});
