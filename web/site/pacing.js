// The live loop's clock: how many 60 Hz frames to run now, given the audio
// clock, so that about `framesAhead` frames of sound stay queued. A display
// faster than 60 Hz gets 0 at some of its frames (the picture is repeated);
// a slower one gets 2 or more. After a stall (more than `mostAtOnce` frames
// due) the missed frames are dropped and the lead is built up again, so the
// game never rushes to catch up and never drifts from the sound. Without
// sound the same pacer runs on the display's clock with no lead.
// `startTime` is frame 0's time; left out, it is the first call's.
export function createPacer(startTime, { framesPerSecond = 60, framesAhead = 3, mostAtOnce = 6 } = {}) {
  let clockStart = startTime; // clock time of frame 0
  let made = 0; // frames run since then
  return {
    // `time`: the clock now, in seconds.
    framesNow(time) {
      clockStart ??= time;
      // Frame n is due from half a frame before its time: a display in step
      // with 60 Hz then never sees a frame boundary at its own ticks.
      let due = Math.floor((time - clockStart) * framesPerSecond + 0.5) + framesAhead;
      if (due - made > mostAtOnce) {
        clockStart = time - made / framesPerSecond;
        due = made + framesAhead;
      }
      const frames = Math.max(0, due - made);
      made += frames;
      return frames;
    },
  };
}

// The audio clock as the loop should see it. Browsers move
// AudioContext.currentTime in steps of the device's buffer (8 to 21 ms are
// common), which against a 60 Hz display makes runs of 2, 1, 0 frames per
// animation frame. This clock moves by the display's own ticks instead, so
// each 60 Hz tick moves it by one frame and the pacer's frame boundaries stay
// where they are between ticks. It follows the sound card through `drift`,
// the audio clock's distance from it averaged over about `settle` ticks: past
// `deadBand` it is pulled in by a fraction `pull` each tick, so a difference
// in rate is taken up in small steps while the coarse steps themselves are
// never seen. When the two part by more than `snapAfter` seconds (a stall, a
// suspended context) or the display skipped more than `longestTick` (a
// hidden tab, a pause), it takes the audio clock's time as it is, and the
// pacer drops what was missed.
export function createSmoothClock({ settle = 32, deadBand = 0.004, pull = 1 / 16, snapAfter = 0.1, longestTick = 0.25 } = {}) {
  let smooth = null; // seconds, on the audio clock
  let lastDisplay = null; // seconds, on the display's clock
  let drift = 0; // seconds: the audio clock less this one, averaged
  return {
    // `audio`: AudioContext.currentTime; `display`: the animation frame's
    // timestamp, in seconds. Returns the smoothed audio time.
    now(audio, display) {
      const tick = display - (lastDisplay ?? display);
      lastDisplay = display;
      if (smooth !== null && tick >= 0 && tick <= longestTick) {
        smooth += tick;
        const error = audio - smooth;
        if (Math.abs(error) <= snapAfter) {
          drift += (error - drift) / settle;
          if (Math.abs(drift) > deadBand) {
            smooth += drift * pull;
            drift -= drift * pull;
          }
          return smooth;
        }
      }
      smooth = audio;
      drift = 0;
      return smooth;
    },
  };
}
