// Sound out: the core's 16-bit stereo samples go to an AudioWorklet by
// postMessage (no shared memory, so no special headers are needed to serve
// the page) and are played in the order they came, through a gain: the
// page's volume.
export const processorName = 'larkspin-sound';

// Connects a player of the core's sound to `context`'s output.
export async function createSoundOutput(context) {
  await context.audioWorklet.addModule(new URL('./sound-worklet.js', import.meta.url));
  const node = new AudioWorkletNode(context, processorName, {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
  });
  const gain = new GainNode(context, { gain: 1 });
  node.connect(gain).connect(context.destination);
  return {
    node,
    // The volume: 1 plays the samples as they are, 0 is silence.
    setGain(value) {
      gain.gain.value = value;
    },
    // One frame's samples (Int16Array, left then right); copied, so the
    // caller's buffer may change at once.
    push(samples) {
      const copy = samples.slice();
      node.port.postMessage(copy, [copy.buffer]);
    },
  };
}
