// window.larkspin, for automated tests (the page with ?test in its address,
// which alone loads this module; the live loop then stays stopped outside a
// room). It is there once this module has loaded, a little after the page's own:
//   ready            a promise, resolved once the core has started
//   step(n, pads)    runs n frames holding `pads`, four RetroPad bitmasks
//                    (bit i = RETRO_DEVICE_ID_JOYPAD id i), on every seat a
//                    bot does not play; without `pads` the page's own
//                    controls (keyboard, touch, gamepads) are read once and held;
//                    the last frame is shown on the canvas, and the
//                    frames' events felt as the live loop's are (vibration)
//   summary()        the match as it stands (core.js's summary()): the
//                    round, its winner, each player's gems and hearts
//   frame()          a copy of the last frame: 480 x 320 little-endian
//                    XRGB8888 words as the core wrote them, as a Uint8Array
//   audio()          the last frame's 1600 samples (Int16Array, left first)
//   saveState()      the core's savestate (Uint8Array)
//   loadState(bytes) a promise: true when the match was loaded from `bytes`
//                    (whatever Load file… takes: the core's savestate or a
//                    RetroArch .state file), false when refused (the bots
//                    start with fresh memory)
//   replay()         the match's replay as a BSV movie (Uint8Array): from
//                    the page's start, the last new match or load
//   watch(n)         shows the next n frames of the movie being watched
//                    (Watch…), as step() does; the frames shown
//   seats()          who plays each seat: 'nobody' (each at the start),
//                    'bot' or 'human'
//   setSeat(port, kind)  seat `port` (0-3) to 'bot', 'nobody' or 'human' (a
//                    device here holding it leaves it)
//   online           online play (the live loop runs in a room, as on any page):
//     create()         opens a room; resolves to its code
//     join(code)       joins one; resolves to the seat (0-3), or null to watch
//     seats()          the room's seats: 'you', 'player', 'bot' or 'away'
//                      each (null outside a room)
//     hosts()          whether this page hosts its room (null outside a room)
//     bytes()          a promise of the bytes sent and received over the room's
//                      connections so far: { sent, received } (null outside a room)
//     confirmed()      [frame, fingerprint] of the settled frames kept, the
//                      fingerprint as larkspin-host --hash's state one, in hex
//     stats()          messages sent and received, dropped ones by reason,
//                      frames rolled back, rollbacks, resyncs, desyncs, seats relayed;
//                      `delay` (this page's input delay now, in frames) and,
//                      seat by seat, `paths` ('direct' or 'relayed': how the link
//                      to the page playing it goes) and `rollbacksPerSecond`
//                      (those its pads caused), null where no other page plays
//                      the seat or not measured yet (once a second)
//     perturb()        puts the match of some frames ago in place of this
//                      page's, so that the desync is caught and mended
//     report()         what "Download report" gives after a desync (parsed), or null
import { coreKinds } from './seat-model.js';

// `started`: a promise of the page's parts once the core has started:
// { core, seats (the seat model), controls, online, loaded(), watched(),
// shown() }, `loaded()` to run after a load, `watched()` after frames of a
// replay are shown (the page's seats and replay buttons follow), `shown()`
// after a picture is shown.
export function installTestInterface(started, screen) {
  let core = null;
  let seats = null;
  let controls = null;
  let online = null;
  let loaded = null;
  let watched = null;
  let shown = null;
  const ready = started.then((page) => {
    ({ core, seats, controls, online, loaded, watched, shown } = page);
  });
  ready.catch(() => {}); // the page shows the failure; a test sees it by awaiting `ready`
  const needCore = () => {
    if (!core) throw new Error('larkspin is not ready yet: await window.larkspin.ready');
    return core;
  };

  const needOnline = () => {
    if (!online) throw new Error('larkspin is not ready yet: await window.larkspin.ready');
    return online;
  };

  window.larkspin = {
    online: {
      create: () => needOnline().create(),
      join: (code) => needOnline().join(code),
      seats: () => needOnline().seats(),
      hosts: () => needOnline().hosts(),
      bytes: () => needOnline().bytes(),
      confirmed: () => needOnline().confirmed(),
      stats: () => needOnline().stats(),
      perturb: () => needOnline().perturb(),
      report: () => needOnline().report(),
    },
    ready,
    step(n, pads) {
      const frames = Number(n);
      if (!Number.isInteger(frames) || frames < 0) throw new TypeError(`step: not a frame count: ${n}`);
      const masks = pads === undefined ? controls.read() : Array.from(pads);
      if (masks.length !== 4 || !masks.every((mask) => Number.isInteger(mask) && mask >= 0 && mask <= 0xffff)) {
        throw new TypeError('step: pads must be four RetroPad bitmasks');
      }
      needCore().run(frames, masks, true);
      if (frames > 0) {
        screen.show(core.picture());
        shown();
      }
    },
    summary: () => needCore().summary(),
    frame: () => needCore().video().slice(),
    audio: () => needCore().audio().slice(),
    saveState: () => needCore().saveState(),
    loadState: async (bytes) => {
      const { refused } = await needCore().loadFile(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
      if (refused) return false;
      loaded();
      return true;
    },
    replay: () => needCore().replay(),
    watch(n) {
      const frames = needCore().watch(n, true);
      if (frames > 0) {
        screen.show(core.picture());
        shown();
      }
      watched();
      return frames;
    },
    seats: () => {
      needCore();
      return seats.kinds();
    },
    setSeat(port, kind) {
      needCore();
      if (!coreKinds.includes(kind)) throw new TypeError(`setSeat: no such seat: ${kind}`);
      seats.setKind(port, kind);
    },
  };
}
