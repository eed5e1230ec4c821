// The core, compiled to WebAssembly with the web frontend of web_frontend.cpp,
// wrapped for the page, the tests and node. Pads are RetroPad bitmasks
// (retropad.js).
import createLarkspinCore from './larkspin-core.js';
import { createReplayLog } from './replay-log.js';
import { coreKinds, playerColours } from './seat-model.js';

export const screenWidth = 480;
export const screenHeight = 320;

// Where player `port`'s view lies in the picture, in pixels: P1 top left,
// P2 top right, P3 bottom left, P4 bottom right.
export const quarterOf = (port) => ({ x: (port % 2) * (screenWidth / 2), y: Math.floor(port / 2) * (screenHeight / 2),
  width: screenWidth / 2, height: screenHeight / 2 });

// What the page names and draws as the core does: the seat kinds (in the
// core's order), the players' colours (0xRRGGBB) and their views.
export const pageValues = () => ({
  seatKinds: [...coreKinds],
  colours: playerColours.map((hex) => parseInt(hex.slice(1), 16)),
  views: [0, 1, 2, 3].map(quarterOf),
});

// How `core`'s values (as pageValues() gives the page's) differ from the
// page's, a sentence each; [] when they agree.
export function disagreements(core, page = pageValues()) {
  const told = [];
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  if (!same(core.seatKinds, page.seatKinds)) told.push(`seat kinds ${core.seatKinds.join(', ')}, not ${page.seatKinds.join(', ')}`);
  core.colours.forEach((colour, port) => {
    if (colour !== page.colours[port]) told.push(`P${port + 1}'s colour #${colour.toString(16).padStart(6, '0')}, not ${playerColours[port]}`);
  });
  core.views.forEach((view, port) => {
    if (!same(view, page.views[port])) told.push(`P${port + 1}'s view ${JSON.stringify(view)}, not ${JSON.stringify(page.views[port])}`);
  });
  return told;
}

// The same values as the core holds them.
function coreValues(wasm) {
  const seatKinds = [];
  for (let kind = 0, name; (name = wasm._larkspin_web_seat_kind_name(kind)) !== 0; kind++) seatKinds.push(wasm.UTF8ToString(name));
  const ports = [0, 1, 2, 3];
  return {
    seatKinds,
    colours: ports.map((port) => wasm._larkspin_web_player_colour(port) >>> 0),
    views: ports.map((port) => {
      const [x, y, width, height] = [0, 1, 2, 3].map((field) => wasm._larkspin_web_view(port, field));
      return { x, y, width, height };
    }),
  };
}
export const audioFrames = 800; // stereo frames of 16-bit samples per video frame, 48 kHz
export const sampleRate = 48000;
// A movie is checked in steps of checkFrames frames (a few milliseconds,
// even on a slow machine), the page given its turn after checkSliceMs of
// them. Its bytes go into the core's heap a slice of copySlice bytes a step
// first: copying a whole 8 MiB movie at once holds the page 20-70 ms.
const checkFrames = 8;
const checkSliceMs = 12;
const copySlice = 1 << 20;
// Lets the page have its turn (input, drawing) and resumes at once after it,
// without the few milliseconds' wait a chain of timeouts gets.
const pageTurn = () => new Promise((resume) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    resume();
  };
  channel.port2.postMessage(null);
});

export { button } from './retropad.js';

// One zlib stream (an rzip chunk of a RetroArch .state file) inflated by the
// browser, never more than `cap` bytes: its bytes (cap + 1 of them when it
// gives more, which the web frontend refuses), or null when it is no whole
// zlib stream.
async function inflate(data, cap) {
  const reader = new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
  const parts = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      size += value.length;
      if (size > cap) {
        reader.cancel().catch(() => {});
        break;
      }
    }
  } catch {
    return null;
  }
  const out = new Uint8Array(Math.min(size, cap + 1));
  let at = 0;
  for (const part of parts) {
    const taken = part.subarray(0, out.length - at);
    out.set(taken, at);
    at += taken.length;
  }
  return out;
}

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
  const apart = disagreements(coreValues(wasm));
  if (apart.length > 0) throw new Error(`the core and the page differ: ${apart.join('; ')}`);
  // Memory never grows, so these views stay valid.
  const heap = wasm.HEAPU8;
  const video = heap.subarray(wasm._larkspin_web_video(), wasm._larkspin_web_video() + screenWidth * screenHeight * 4);
  const pictureAt = wasm._larkspin_web_picture();
  const picture = new Uint8ClampedArray(heap.buffer, pictureAt, screenWidth * screenHeight * 4);
  const audioAt = wasm._larkspin_web_audio();
  const audio = new Int16Array(heap.buffer, audioAt, audioFrames * 2);
  const stateSize = wasm._larkspin_web_state_size();
  const state = heap.subarray(wasm._larkspin_web_state(), wasm._larkspin_web_state() + stateSize);
  const recordSize = wasm._larkspin_web_record_size();
  const record = heap.subarray(wasm._larkspin_web_record(), wasm._larkspin_web_record() + recordSize);
  const answersAt = wasm._larkspin_web_answers();
  const runSlice = wasm._larkspin_web_run_slice();
  const maxMovieBytes = wasm._larkspin_web_max_movie_bytes();
  const maxFileBytes = wasm._larkspin_web_max_file_bytes();
  const refusal = () => wasm.UTF8ToString(wasm._larkspin_web_refusal());
  // The replay: the answers of every frame run go to it after each slice of frames.
  const log = createReplayLog();
  const takeAnswers = () => {
    if (wasm._larkspin_web_answers_lost()) log.lose();
    log.append(heap.subarray(answersAt, answersAt + wasm._larkspin_web_answers_used()));
    wasm._larkspin_web_answers_taken();
  };
  const restartLog = () => {
    wasm._larkspin_web_answers_taken();
    if (!wasm._larkspin_web_save()) throw new Error('the core wrote no savestate');
    log.restart(state.slice());
  };
  // Runs `call(bytes at, size)` on a copy of `bytes` in the core's heap.
  const inHeap = (bytes, call) => {
    const at = wasm._malloc(Math.max(bytes.length, 1));
    if (!at) throw new Error('the web player has no room for the file');
    try {
      heap.set(bytes, at);
      return call(at, bytes.length);
    } finally {
      wasm._free(at);
    }
  };
  const copyIn = (bytes) => {
    const size = Math.min(bytes.length, stateSize);
    state.set(bytes.subarray(0, size));
    return size;
  };
  // A savestate and a seat record loaded together, as a save() holds them;
  // false (everything as it was) when the core refuses the savestate or the
  // record is not one of this player's.
  const loadWithRecord = (savedState, savedRecord) => {
    if (savedRecord.length !== recordSize) return false;
    record.set(savedRecord);
    return wasm._larkspin_web_load_with_record(copyIn(savedState)) !== 0;
  };
  const compared = heap.subarray(wasm._larkspin_web_compared(), wasm._larkspin_web_compared() + stateSize);
  const ports = [0, 1, 2, 3];
  // The events the web frontend holds to be read (eventsRead), as the page takes them.
  const eventsRead = () => ({
    hit: ports.map((port) => wasm._larkspin_web_hit(port) !== 0),
    knockedDown: ports.map((port) => wasm._larkspin_web_knocked_down(port) !== 0),
    roundWon: wasm._larkspin_web_round_won() !== 0,
    roundBegins: wasm._larkspin_web_round_begins() !== 0,
    winner: wasm._larkspin_web_round_winner(),
  });

  restartLog(); // from the core's start

  // A movie's dry run, `frames` frames a step: yields { checked, of } (its
  // answer bytes; 0 of 1 while its bytes are still being copied into the
  // core's heap) after each step that leaves more, returns { frames } or
  // { refused }. Its bytes stay in the heap until it ends; a check begun
  // later, or ended (endCheck), ends this one at its next step: { ended: true }.
  let checking = null;
  const endCheck = () => {
    if (checking) wasm._larkspin_web_end_check();
    checking = null;
  };
  function* movieCheck(bytes, frames) {
    if (bytes.length > maxMovieBytes) return { refused: `the movie holds more than ${maxMovieBytes} bytes` };
    endCheck();
    const at = wasm._malloc(Math.max(bytes.length, 1));
    if (!at) throw new Error('the web player has no room for the file');
    const mine = { at };
    checking = mine;
    try {
      for (let done = 0; done < bytes.length; done += copySlice) {
        heap.set(bytes.subarray(done, done + copySlice), at + done);
        if (done + copySlice < bytes.length) {
          yield { checked: 0, of: 1 };
          if (checking !== mine) return { ended: true };
        }
      }
      if (!wasm._larkspin_web_begin_movie(at, bytes.length)) return { refused: refusal() };
      for (;;) {
        const result = wasm._larkspin_web_check_movie(frames);
        if (result === 0) return { refused: refusal() };
        if (result > 1) {
          restartLog();
          return { frames: result - 1 };
        }
        yield { checked: wasm._larkspin_web_checked_bytes(), of: wasm._larkspin_web_movie_bytes() };
        if (checking !== mine) return { ended: true };
      }
    } finally {
      if (checking === mine) endCheck();
      wasm._free(at);
    }
  }

  const core = {
    stateSize,
    recordSize,
    // Who plays seat `port` (0-3): 'nobody', 'bot' or 'human'. A seat that
    // changes hands starts its bot's memory afresh.
    setSeat(port, kind) {
      const seat = coreKinds.indexOf(kind);
      if (seat < 0 || !wasm._larkspin_web_set_seat(port, seat)) throw new RangeError(`no seat ${port} for ${kind}`);
    },
    seats: () => [0, 1, 2, 3].map((port) => coreKinds[wasm._larkspin_web_seat(port)]),
    // Runs `frames` frames with `pads` (four masks) held on the seats bots do
    // not play; the picture of the last one is kept unless `picture` is false.
    run(frames, pads, picture = true) {
      wasm._larkspin_web_set_pads(pads[0] | 0, pads[1] | 0, pads[2] | 0, pads[3] | 0);
      for (let left = frames; left > 0; left -= runSlice) {
        wasm._larkspin_web_run(Math.min(left, runSlice), picture && left <= runSlice);
        takeAnswers();
      }
    },
    reset() {
      endCheck();
      wasm._larkspin_web_reset();
      restartLog();
    },
    // The match's replay as a BSV movie (RetroArch's -P, larkspin-host --replay):
    // from the page's start, the last new match, load or watched movie.
    replay() {
      return log.movie((stateSize) => heap.slice(wasm._larkspin_web_bsv_header(stateSize),
        wasm._larkspin_web_bsv_header(stateSize) + 16));
    },
    // Whether answers went missing, and the replay stops short of the match.
    get replayCut() {
      return log.cut;
    },
    maxMovieBytes,
    maxFileBytes,
    // Opens a BSV movie for watching: { frames } with the match at its start
    // (the replay starting there), or { refused: reason } with the match as it was.
    openMovie(bytes) {
      const steps = movieCheck(bytes, 0xffffffff);
      for (;;) {
        const { done, value } = steps.next();
        if (done) return value;
      }
    },
    // The same, never holding the page for long: the movie's frames are
    // found a few at a time, the page drawing (and the match playing on)
    // between them; `progress(checked, of)` hears how far it has gone (bytes
    // of its answers). Another movie opened, a file loaded or a new match
    // ends the check: { ended: true }, the match as that left it.
    async checkMovie(bytes, progress = () => {}) {
      const steps = movieCheck(bytes, checkFrames);
      let since = performance.now();
      for (;;) {
        const { done, value } = steps.next();
        if (done) return value;
        if (performance.now() - since >= checkSliceMs) {
          progress(value.checked, value.of);
          await pageTurn();
          since = performance.now();
        }
      }
    },
    // Plays on up to `frames` frames of the movie watched; the frames run.
    watch(frames, picture = true) {
      let run = 0;
      for (let left = frames; left > 0; left -= runSlice) {
        const now = wasm._larkspin_web_watch(Math.min(left, runSlice), picture && left <= runSlice);
        takeAnswers();
        run += now;
        if (now < Math.min(left, runSlice)) break;
      }
      return run;
    },
    // The movie being watched: { next, frames } (next = frames shown so far), or null.
    watching() {
      const frames = wasm._larkspin_web_watch_frames();
      return frames === 0 ? null : { next: wasm._larkspin_web_watch_next(), frames };
    },
    // Watching ends; the seats play on from here, the bots with fresh memory.
    stopWatching() {
      wasm._larkspin_web_stop_watching();
    },
    // Loads a file as Load file… does: the core's savestate, or RetroArch's
    // .state file around it, compressed or not (its chunks inflated here,
    // read by the web frontend). { ok: true }, or { refused: reason } with
    // the match as it was. The bots start with fresh memory; the seats stay.
    async loadFile(bytes) {
      endCheck();
      if (bytes.length > maxFileBytes) return { refused: `the file holds more than ${maxFileBytes} bytes` };
      const chunks = inHeap(bytes, (at, size) => wasm._larkspin_web_state_chunks(at, size));
      if (chunks < 0) return { refused: refusal() };
      if (chunks > 0 && typeof DecompressionStream === 'undefined') {
        return { refused: 'this browser cannot inflate a compressed .state file (it has no DecompressionStream)' };
      }
      const inflated = [];
      for (let i = 0; i < chunks; i++) {
        const words = new Uint32Array(heap.buffer, wasm._larkspin_web_chunk(i), 3);
        const [offset, length, size] = Array.from(words);
        const chunk = await inflate(bytes.subarray(offset, offset + length), size);
        inflated.push(chunk);
        // The web frontend refuses the stream at its first chunk that fails: none after it is inflated.
        if (!chunk || chunk.length !== size) break;
      }
      // Straight after, with no await between: the chunks go back with the file.
      const again = inHeap(bytes, (at, size) => wasm._larkspin_web_state_chunks(at, size));
      if (again !== chunks) return { refused: refusal() };
      inflated.forEach((chunk, i) => {
        if (!chunk) return;
        const at = wasm._larkspin_web_inflated(i, chunk.length);
        if (at) heap.set(chunk, at);
      });
      if (!inHeap(bytes, (at, size) => wasm._larkspin_web_load_file(at, size))) return { refused: refusal() };
      restartLog();
      return { ok: true };
    },
    // The last kept picture (480 x 320 XRGB8888 words, little-endian) and the
    // last frame's sound; views into the core's memory, valid until the next run.
    video: () => video,
    // The same picture as a canvas's ImageData takes it (bytes R, G, B, 255),
    // converted by the web frontend on each call: the one view, into the
    // core's memory, valid until the next run or call.
    picture() {
      wasm._larkspin_web_picture();
      return picture;
    },
    audio: () => audio,
    // What happened in the frames run (played or watched) since the last
    // call, read by the web frontend frame by frame: { hit, knockedDown }
    // (four booleans each, by seat; the knocking-down hit is a hit too),
    // roundWon (and winner, its seat, else -1), roundBegins.
    events() {
      wasm._larkspin_web_take_events();
      return eventsRead();
    },
    // The same for the one frame between two saves (save()) of this match,
    // the earlier first: what a settled frame of online play held.
    eventsBetween(earlier, later) {
      if (earlier.state.length !== stateSize || later.state.length !== stateSize) {
        throw new RangeError('events are read between two saves of this core');
      }
      compared.set(later.state);
      wasm._larkspin_web_compare(copyIn(earlier.state));
      return eventsRead();
    },
    // The match as it stands: { round, roundOver, winner (-1 while the
    // round is played), players: [{ hearts, gems }, one a seat] }.
    summary() {
      wasm._larkspin_web_summarise();
      return {
        round: wasm._larkspin_web_round(),
        roundOver: wasm._larkspin_web_round_over() !== 0,
        winner: wasm._larkspin_web_winner(),
        players: ports.map((port) => ({ hearts: wasm._larkspin_web_hearts(port), gems: wasm._larkspin_web_gems(port) })),
      };
    },
    saveState() {
      if (!wasm._larkspin_web_save()) throw new Error('the core wrote no savestate');
      return state.slice();
    },
    // True when the core took the bytes as its match; false leaves the match as it was.
    // Bytes past the savestate's size are never read by the core. The bots
    // start with fresh memory; the seats stay as they are.
    loadState(bytes) {
      if (wasm._larkspin_web_load(copyIn(bytes)) === 0) return false;
      restartLog();
      return true;
    },
    // The core's savestate and the web frontend's seat record beside it
    // (seats, bots' memories, frames run), as the page's own Save keeps them.
    // `replayAt` is where the replay stood, for restore(). Given `into`, an
    // earlier save() of this core no longer wanted, it is written over and
    // returned: online play keeps one a frame, and so makes no garbage.
    save(into) {
      if (!wasm._larkspin_web_save()) throw new Error('the core wrote no savestate');
      if (into?.state instanceof Uint8Array && into.state.length === stateSize &&
        into.record instanceof Uint8Array && into.record.length === recordSize) {
        into.state.set(state);
        into.record.set(record);
        into.replayAt = log.length;
        return into;
      }
      return { state: state.slice(), record: record.slice(), replayAt: log.length };
    },
    // Goes back to a save() of this match (online play's rollback): the
    // replay goes back with it, to go on from there.
    restore(saved) {
      if (!loadWithRecord(saved.state, saved.record)) return false;
      wasm._larkspin_web_answers_taken();
      log.truncate(saved.replayAt);
      return true;
    },
    // The replay starts again from the match as it stands (a room opens).
    restartReplay() {
      restartLog();
    },
    // Both back as they were saved; false (everything as it was) when the
    // core refuses the savestate or the record is not one of this player's.
    load(savedState, savedRecord) {
      if (!loadWithRecord(savedState, savedRecord)) return false;
      restartLog();
      return true;
    },
  };
  return core;
}
