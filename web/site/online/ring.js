// What online play keeps frame by frame (states, pads, fingerprints) in a
// fixed ring of slots: frame f lives in slot f % size, and each slot knows
// the frame it holds, so a frame written over by a later one reads as gone
// rather than as the other's. A slot's value stays when its frame goes, so
// buffers made once are written over again, and the steady state makes no
// garbage. Frames are whole numbers from 0 on.

export class FrameRing {
  #frames; // the frame each slot holds, -1 when empty
  #values;
  #low = Infinity; // no frame below this is held

  // `size` slots, each starting with `make(slot)` (nothing without `make`).
  constructor(size, make = () => undefined) {
    if (!Number.isInteger(size) || size < 1) throw new RangeError(`a ring of ${size} slots`);
    this.size = size;
    this.#frames = new Float64Array(size).fill(-1);
    this.#values = Array.from({ length: size }, (_, slot) => make(slot));
  }

  has(frame) {
    return frame >= 0 && this.#frames[frame % this.size] === frame;
  }

  get(frame) {
    return this.has(frame) ? this.#values[frame % this.size] : undefined;
  }

  // Makes `frame`'s slot its own and returns the value there, whichever
  // frame it was: to write over, or to keep when it was `frame`'s already.
  // `keepFrom`: the frames from there on are still wanted, and writing over
  // one of them means the ring is too small for its use: that throws.
  claim(frame, keepFrom = Infinity) {
    const slot = frame % this.size;
    const held = this.#frames[slot];
    if (held >= 0 && held >= keepFrom && held !== frame) {
      throw new Error(`frame ${frame} would write over frame ${held}, still kept (a ring of ${this.size})`);
    }
    this.#frames[slot] = frame;
    this.#low = Math.min(this.#low, frame);
    return this.#values[slot];
  }

  set(frame, value, keepFrom = Infinity) {
    this.claim(frame, keepFrom);
    this.#values[frame % this.size] = value;
  }

  delete(frame) {
    if (this.has(frame)) this.#frames[frame % this.size] = -1;
  }

  // Forgets every frame below `frame`; walks only the frames it forgets
  // (or each slot once, when they are more than the slots).
  dropBelow(frame) {
    if (frame <= this.#low) return;
    if (frame - this.#low >= this.size) {
      for (let slot = 0; slot < this.size; slot++) if (this.#frames[slot] < frame) this.#frames[slot] = -1;
    } else {
      for (let f = this.#low; f < frame; f++) this.delete(f);
    }
    this.#low = frame;
  }

  // Forgets every frame from `frame` on, looking at each slot once.
  dropFrom(frame) {
    for (let slot = 0; slot < this.size; slot++) if (this.#frames[slot] >= frame) this.#frames[slot] = -1;
  }

  // Every slot empty; the values stay, to be written over.
  clear() {
    this.#frames.fill(-1);
    this.#low = Infinity;
  }
}
