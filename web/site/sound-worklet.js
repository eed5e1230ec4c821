// Runs on the audio thread: plays the queued frames of 48 kHz 16-bit stereo
// samples as they came. At another output rate every output frame takes the
// nearest earlier source frame. With nothing queued it plays silence.
const sourceRate = 48000;
const maxQueued = sourceRate / 4; // stereo frames; beyond this the oldest are dropped

class LarkspinSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.queued = 0; // stereo frames in `chunks`, from `position` on
    this.position = 0; // in the first chunk, in source frames (fractional when resampling)
    this.step = sourceRate / sampleRate;
    this.port.onmessage = (event) => {
      const samples = event.data;
      this.chunks.push(samples);
      this.queued += samples.length / 2;
      while (this.queued > maxQueued && this.chunks.length > 1) this.dropFirst();
    };
  }

  dropFirst() {
    this.queued -= this.chunks[0].length / 2 - Math.floor(this.position);
    this.chunks.shift();
    this.position = 0;
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    for (let i = 0; i < left.length; i++) {
      if (this.chunks.length === 0) {
        left[i] = 0;
        right[i] = 0;
        continue;
      }
      const chunk = this.chunks[0];
      const at = Math.floor(this.position) * 2;
      left[i] = chunk[at] / 32768;
      right[i] = chunk[at + 1] / 32768;
      const before = Math.floor(this.position);
      this.position += this.step;
      this.queued -= Math.floor(this.position) - before;
      if (this.position >= chunk.length / 2) {
        this.position -= chunk.length / 2;
        this.chunks.shift();
      }
    }
    return true;
  }
}

registerProcessor('larkspin-sound', LarkspinSound);
