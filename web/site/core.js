// The core, compiled to WebAssembly with the web frontend of web_frontend.cpp,
// wrapped for the page, the tests and node. Pads are RetroPad bitmasks
// (retropad.js).
import createLarkspinCore from './larkspin-core.js';

export const screenWidth = 480;
export const screenHeight = 320;
export const audioFrames = 800; // stereo frames of 16-bit samples per video frame, 48 kHz
export const sampleRate = 48000;

export { button } from './retropad.js';

// Who plays a seat, as the web frontend numbers them (web/seat_record.h).
export const seatKinds = Object.freeze(['nobody', 'bot', 'human']);

// `options` go to the emscripten loader: node passes the .wasm file's bytes
// as `wasmBinary`; a browser fetches it from next to this file.
export async function loadCore(options = {}) {
  let wasm;
  try {
    wasm = await createLarkspinCore(options);
  } catch (error) {
    // The loader's own words (emscripten's "Aborted(...)") are for the console.
    throw new Error('its WebAssembly file did not load', { cause: error });
  }
  if (!wasm._larkspin_web_start()) throw new Error('the core refused to start');
  // The page is laid out for this picture and this sound: the core must announce them.
  const announced = [wasm._larkspin_web_width(), wasm._larkspin_web_height(), wasm._larkspin_web_sample_rate(),
    wasm._larkspin_web_audio_frames()];
  const expected = [screenWidth, screenHeight, sampleRate, audioFrames];
  if (announced.join() !== expected.join()) {
    throw new Error(`the core announces ${announced.join(' / ')} (width / height / Hz / frames of sound per frame), ` +
      `the page is made for ${expected.join(' / ')}`);
  }
  // Memory never grows, so these views stay valid.
  const heap = wasm.HEAPU8;
  const video = heap.subarray(wasm._larkspin_web_video(), wasm._larkspin_web_video() + screenWidth * screenHeight * 4);
  const audioAt = wasm._larkspin_web_audio();
  const audio = new Int16Array(heap.buffer, audioAt, audioFrames * 2);
  const stateSize = wasm._larkspin_web_state_size();
  const state = heap.subarray(wasm._larkspin_web_state(), wasm._larkspin_web_state() + stateSize);
  const recordSize = wasm._larkspin_web_record_size();
  const record = heap.subarray(wasm._larkspin_web_record(), wasm._larkspin_web_record() + recordSize);
  const copyIn = (bytes) => {
    const size = Math.min(bytes.length, stateSize);
    state.set(bytes.subarray(0, size));
    return size;
  };

  return {
    stateSize,
    recordSize,
    // Who plays seat `port` (0-3): 'nobody', 'bot' or 'human'. A seat that
    // changes hands starts its bot's memory afresh.
    setSeat(port, kind) {
      const seat = seatKinds.indexOf(kind);
      if (seat < 0 || !wasm._larkspin_web_set_seat(port, seat)) throw new RangeError(`no seat ${port} for ${kind}`);
    },
    seats: () => [0, 1, 2, 3].map((port) => seatKinds[wasm._larkspin_web_seat(port)]),
    // Runs `frames` frames with `pads` (four masks) held on the seats bots do
    // not play; the picture of the last one is kept unless `picture` is false.
    run(frames, pads, picture = true) {
      wasm._larkspin_web_set_pads(pads[0] | 0, pads[1] | 0, pads[2] | 0, pads[3] | 0);
      wasm._larkspin_web_run(frames, picture);
    },
    reset() {
      wasm._larkspin_web_reset();
    },
    // The last kept picture (480 x 320 XRGB8888 words, little-endian) and the
    // last frame's sound; views into the core's memory, valid until the next run.
    video: () => video,
    audio: () => audio,
    saveState() {
      if (!wasm._larkspin_web_save()) throw new Error('the core wrote no savestate');
      return state.slice();
    },
    // True when the core took the bytes as its match; false leaves the match as it was.
    // Bytes past the savestate's size are never read by the core. The bots
    // start with fresh memory; the seats stay as they are.
    loadState(bytes) {
      return wasm._larkspin_web_load(copyIn(bytes)) !== 0;
    },
    // The core's savestate and the web frontend's seat record beside it
    // (seats, bots' memories, frames run), as the page's own Save keeps them.
    save() {
      if (!wasm._larkspin_web_save()) throw new Error('the core wrote no savestate');
      return { state: state.slice(), record: record.slice() };
    },
    // Both back as they were saved; false (everything as it was) when the
    // core refuses the savestate or the record is not one of this player's.
    load(savedState, savedRecord) {
      if (savedRecord.length !== recordSize) return false;
      record.set(savedRecord);
      return wasm._larkspin_web_load_with_record(copyIn(savedState)) !== 0;
    },
  };
}
