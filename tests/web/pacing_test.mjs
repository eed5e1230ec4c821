// The live loop's pacing (web/site/pacing.js) against an audio clock under
// the test's control: a lead of 3 frames, one frame per 60th of a second
// whatever the display's rate, a stall's frames dropped, never a drift; an
// audio clock that moves in coarse steps, smoothed to one new picture per
// animation frame; and the display's clock alone when there is no sound.
//   node pacing_test.mjs CASE
import assert from 'node:assert/strict';
import { createPacer, createSmoothClock } from '../../web/site/pacing.js';
import { runCase } from './harness.mjs';

const start = 12.345; // the audio clock need not start at 0

// Runs the pacer at `rate` ticks per second for `seconds`; the frames of each tick.
function ticks(pacer, from, rate, seconds) {
  const out = [];
  for (let i = 1; i <= Math.round(rate * seconds); i++) out.push(pacer.framesNow(from + i / rate));
  return out;
}
const sum = (list) => list.reduce((a, b) => a + b, 0);

// A seeded generator of numbers in [0, 1) (mulberry32).
function random(seed) {
  let a = seed;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// An audio clock that moves in steps of `shortest` to `longest` seconds
// (drawn from `seed`): at true time t it reads the last step's time, as
// AudioContext.currentTime does. `at(t)` must be asked in increasing t.
function coarseClock(seed, shortest, longest) {
  const draw = random(seed);
  const step = () => shortest + draw() * (longest - shortest);
  let shown = start;
  let next = start + step();
  return {
    at(t) {
      while (next <= t) {
        shown = next;
        next += step();
      }
      return shown;
    },
  };
}

// Animation frames at `rate` per second for `seconds` (timestamps jittered by
// up to `jitter` seconds, from `seed`), reading the coarse clock of `steps`
// ([shortest, longest] seconds); each frame's count of game frames. With
// `smooth` the loop reads the audio clock through createSmoothClock, as the
// page does; without it, as the page did before.
function coarseTicks({ rate, steps, seed, seconds = 10, jitter = 0.0005, smooth = true }) {
  const clock = coarseClock(seed, ...steps);
  const wobble = random(seed + 1000);
  const smoother = createSmoothClock();
  const pacer = createPacer();
  const out = [];
  // The display's clock starts elsewhere than the audio clock.
  const displayStart = 1234.5 + 0.0031;
  for (let i = 0; i <= Math.round(rate * seconds); i++) {
    const t = start + i / rate + (wobble() - 0.5) * 2 * jitter;
    const audio = clock.at(t);
    out.push(pacer.framesNow(smooth ? smoother.now(audio, displayStart + (t - start)) : audio));
  }
  return out;
}
// The share of animation frames that run at least one game frame: those that show a new picture.
const newPictures = (frames) => frames.filter((n) => n > 0).length / frames.length;

const cases = {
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

  // The audio clock in coarse steps: at 60 Hz nearly every animation frame
  // shows a new picture, none runs more than 2, and over ten seconds the game
  // keeps 60 frames a second. Faster displays repeat pictures but keep the rate.
  async coarse_audio_clock_cadence() {
    // Display rate, the clock's steps in seconds, the least share of new pictures.
    const table = [
      [60, [0.008, 0.021], 0.95],
      [60, [0.01, 0.011], 0.95],
      [60, [1024 / 48000, 1024 / 48000], 0.95],
      [60, [256 / 48000, 256 / 48000], 0.95],
      [120, [0.008, 0.021], 0.48],
      [144, [0.008, 0.021], 0.4],
    ];
    for (const [rate, steps, least] of table) {
      for (const seed of [1, 2, 3, 4, 5]) {
        const label = `${rate} Hz, steps of ${steps.map((s) => (s * 1000).toFixed(1)).join('-')} ms, seed ${seed}`;
        const frames = coarseTicks({ rate, steps, seed });
        const share = newPictures(frames);
        assert.ok(share >= least, `${label}: only ${(share * 100).toFixed(1)} % new pictures`);
        assert.ok(Math.max(...frames.slice(1)) <= 2, `${label}: ${Math.max(...frames.slice(1))} frames in one tick`);
        const made = sum(frames) - 3; // less the first tick's lead
        assert.ok(Math.abs(made - 600) <= 2, `${label}: ${made} frames in 10 s`);
      }
    }
    // The same clock read directly, as the loop did before: the 2-1-0 cadence
    // this smoothing is for (if it were gone the comparison would say nothing).
    const direct = newPictures(coarseTicks({ rate: 60, steps: [0.008, 0.021], seed: 1, smooth: false }));
    assert.ok(direct < 0.9, `the coarse clock read directly already gives ${(direct * 100).toFixed(1)} % new pictures`);
  },

  // The smoothed clock stays with the audio clock: within a step of it once
  // settled, and back on it at once after a stall of the sound or of the display.
  async smooth_clock_follows_the_audio_clock() {
    const smoother = createSmoothClock();
    const clock = coarseClock(7, 0.008, 0.021);
    const display = (t) => 500 + (t - start) * 1.0002; // a display clock 200 ppm fast
    let t = start;
    let worst = 0;
    for (let i = 0; i < 600; i++, t += 1 / 60) {
      const smooth = smoother.now(clock.at(t), display(t));
      if (i >= 120) worst = Math.max(worst, Math.abs(smooth - t));
    }
    assert.ok(worst < 0.021, `${(worst * 1000).toFixed(1)} ms from the true time`);
    // Rows: what happens, the display's time and the audio time the smoothed clock must then read.
    const rows = [
      ['the sound stalls for 0.5 s while the display goes on', t + 0.5, t],
      ['the display skips a second (a hidden tab, a pause)', t + 1.5, t + 1.0],
      ['the display goes backwards (a new timeline)', t, t + 1.0],
    ];
    for (const [what, at, audio] of rows) {
      // Ticks of the display up to `at` with the audio clock standing at `audio`; the last must read it.
      let smooth;
      if (what.startsWith('the sound stalls')) {
        for (let d = t + 1 / 60; d <= at; d += 1 / 60) smooth = smoother.now(audio, display(d));
        assert.ok(Math.abs(smooth - audio) <= 0.1 + 1e-9, `${what}: ${smooth} for ${audio}`);
      } else {
        smooth = smoother.now(audio, display(at));
        assert.equal(smooth, audio, what);
      }
    }
  },

  // Without sound the pacer runs on the animation frames' timestamps with no
  // lead: 60 frames per simulated second at any display rate, exactly one per
  // frame at 60 Hz, a pause's time dropped rather than made up.
  async without_sound_60_per_second() {
    // Display rate, the frames each tick may run.
    const table = [
      [60, [1]],
      [59.94, [0, 1, 2]], // near a boundary the jitter can take one from one tick to the next
      [120, [0, 1]],
      [144, [0, 1]],
      [30, [2]],
      [75, [0, 1]],
    ];
    for (const [rate, allowed] of table) {
      const wobble = random(rate);
      const pacer = createPacer(undefined, { framesAhead: 0 });
      const first = pacer.framesNow(777.25);
      assert.equal(first, 0, `${rate} Hz: the first tick runs ${first} frames`);
      const frames = [];
      for (let i = 1; i <= rate * 10; i++) frames.push(pacer.framesNow(777.25 + i / rate + (wobble() - 0.5) * 0.002));
      const odd = frames.filter((n) => !allowed.includes(n));
      assert.deepEqual(odd, [], `${rate} Hz: ticks outside ${allowed}`);
      assert.ok(Math.abs(sum(frames) - 600) <= 1, `${rate} Hz: ${sum(frames)} frames in 10 simulated seconds`);
      // Paused for 3 s: no frames are made up, and 60 a second again after.
      assert.equal(pacer.framesNow(777.25 + 13), 0, `${rate} Hz: the pause's frames were made up`);
      const after = [];
      for (let i = 1; i <= rate * 5; i++) after.push(pacer.framesNow(777.25 + 13 + i / rate));
      assert.ok(Math.abs(sum(after) - 300) <= 1, `${rate} Hz: ${sum(after)} frames in 5 s after a pause`);
    }
  },
};

await runCase(cases);
