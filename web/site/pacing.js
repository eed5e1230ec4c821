// The live loop's clock: how many 60 Hz frames to run now, given the audio
// clock, so that about `framesAhead` frames of sound stay queued. A display
// faster than 60 Hz gets 0 at some of its frames (the picture is repeated);
// a slower one gets 2 or more. After a stall (more than `mostAtOnce` frames
// due) the missed frames are dropped and the lead is built up again, so the
// game never rushes to catch up and never drifts from the sound.
export function createPacer(startTime, { framesPerSecond = 60, framesAhead = 3, mostAtOnce = 6 } = {}) {
  let clockStart = startTime; // audio time of frame 0
  let made = 0; // frames run since then
  return {
    // `time`: the audio clock now, in seconds.
    framesNow(time) {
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
