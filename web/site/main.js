// The larkspin web player: the core in WebAssembly, paced by the sound card.
// Each animation frame runs as many 60 Hz frames as the audio clock asks
// for (pacing.js, the clock smoothed over the display's ticks), keeping about
// 50 ms of sound queued ahead. Where the page gets no sound it runs silently
// on the display's clock at 60 frames a second. Each frame is the current
// driver's: local play, a replay watched or an online room, chosen when the
// mode changes (drive() below). With ?test in
// the address the loop starts only for a room (a room's link shows Click to
// play as on any page), and test-interface.js, fetched only then, sets up
// window.larkspin to drive the core. On a secure page without
// ?test a service worker (sw.js) keeps the site for playing offline.
import { loadCore, sampleRate } from './core.js';
import { createScreen, fullscreenElement, keepFitted } from './screen.js';
import { createTouch, touchDevice, touchScreen } from './touch.js';
import { createSoundOutput } from './sound.js';
import { createControls } from './controls.js';
import { createSeatModel, driveCore } from './seat-model.js';
import { showSeats } from './seats.js';
import { createSaves } from './saves.js';
import { createReplay } from './replay.js';
import { createOnline } from './online.js';
import { createPacer, createSmoothClock } from './pacing.js';
import { createPause } from './pause.js';
import { createVolume } from './volume.js';
import { createVibration } from './vibration.js';
import { keepForOffline } from './offline.js';
import { createAnnouncer } from './announcer.js';

const framesAhead = 3; // 50 ms of sound queued
const mostAtOnce = 6; // more behind than this and the rest are dropped
const soundStartsWithin = 3; // seconds for the audio clock to move, or the game runs without sound

const element = (id) => document.getElementById(id);
const stage = element('stage');
const canvas = element('screen');
const startButton = element('start');
const status = element('status');
const say = (text) => {
  status.textContent = text;
};

const testing = new URLSearchParams(location.search).has('test');
// Who plays each seat: on the live page a seat without a human is a bot's,
// under test nobody's.
const seats = createSeatModel({ emptySeat: testing ? 'nobody' : 'bot' });
let driver = null; // what the live loop runs a frame of: { tick(pads, picture) }, chosen by drive()
let playing = null; // the live loop, once started
// After each picture shown (set once started): vibrates for the frames run
// since the last one, and tells a screen reader what changed.
let afterShown = () => {};

// "My view": the touch player's quarter of the picture, or the one human's.
// On for a touch player unless they turned it off (the browser keeps their choice).
const myView = element('my-view');
const myViewKey = 'larkspin.myView';
const screen = createScreen(canvas, () => (myView.getAttribute('aria-pressed') === 'true' ? seats.viewSeat(touchDevice) : null));
const showMyView = (on) => {
  myView.setAttribute('aria-pressed', String(on));
  started.then(({ core }) => screen.show(core.picture()), () => {}); // at once, paused or not
};
myView.addEventListener('click', () => {
  const on = myView.getAttribute('aria-pressed') !== 'true';
  showMyView(on);
  try {
    localStorage.setItem(myViewKey, String(on));
  } catch {
    // Storage refused: the choice lasts until the page closes.
  }
});
// A touch player who sits down alone gets their own view at once.
let touchSeated = false;
seats.subscribe(() => {
  const seated = seats.portOf(touchDevice) >= 0;
  const alone = seats.seats().filter((record) => record.kind === 'device').length === 1;
  if (seated && !touchSeated && alone) myViewForTouch();
  touchSeated = seated;
});
function myViewForTouch() {
  let kept = null;
  try {
    kept = localStorage.getItem(myViewKey);
  } catch {
    // no storage: the default
  }
  showMyView(kept === null ? true : kept === 'true');
}
const volume = createVolume(element('volume'), element('mute'));
const pause = createPause(element('pause'), {
  panel: element('menu'), opener: element('menu-button'), resume: element('resume'), title: element('menu-title'), game: canvas,
});
const announcer = createAnnouncer(element('announce'), canvas, () => seats.viewSeat(touchDevice));
if (!testing) keepForOffline();

// Touch controls on touch screens (and once the page is touched at all).
let touched = false;
const onTouch = () => touched || touchScreen();
const playText = () => (onTouch() ? 'Tap to play' : 'Click to play');
const refit = keepFitted(screen, { stage, main: document.querySelector('main'), bar: element('bar'), menu: element('menu') }, onTouch);
window.addEventListener('touchstart', () => {
  if (touched) return;
  touched = true;
  refit();
  if (!startButton.disabled) startButton.textContent = playText();
}, { passive: true });

// Fullscreen where the browser offers it, prefixed or not; otherwise no button.
const fullscreenButton = element('fullscreen');
const enterFullscreen = stage.requestFullscreen ?? stage.webkitRequestFullscreen;
fullscreenButton.hidden = !enterFullscreen;
fullscreenButton.addEventListener('click', async () => {
  try {
    if (fullscreenElement()) await (document.exitFullscreen ?? document.webkitExitFullscreen).call(document);
    else await enterFullscreen.call(stage);
  } catch (error) {
    say(`No fullscreen here (${error.message}).`);
  }
});

// The page's parts, once the core has started: { core, seats, controls,
// online, loaded(), watched() } (for the test interface). A failure is told
// on the page, and the promise fails with it.
async function start() {
  try {
    const core = await loadCore();
    driveCore(seats, core);
    const controls = createControls(window, seats, say, createTouch(stage, seats));
    showSeats(seats, { own: element('seats'), room: element('online-seats'), onRebind: (device) => controls.rebind(device) });
    // The frame driver: a room's while one is open, else the replay's while
    // one is watched, else local play. Chosen again whenever either changes.
    const localPlay = {
      tick(pads, picture) {
        core.run(1, pads, picture);
        return true;
      },
    };
    let replay = null;
    let online = null;
    const drive = () => {
      driver = online?.active ? online : replay?.watching ? replay : localPlay;
    };
    // After a load (which also ends watching a replay) the humans here keep their seats.
    const loaded = () => {
      seats.loaded(core.seats());
      replay.show();
    };
    const saves = createSaves(core, say, loaded);
    // "Reset keys" shows only while there are keys of the player's own to undo.
    const resetKeys = element('reset-keys');
    resetKeys.addEventListener('click', () => controls.resetKeys());
    controls.onKeysChanged = () => {
      resetKeys.hidden = !controls.customised();
    };
    controls.onKeysChanged();
    // The menu's "Keys…": the first keyboard player's keys (each keyboard
    // seat in the bar has its own Keys… too).
    element('keys').addEventListener('click', () => {
      const device = seats.devices().find((held) => held?.startsWith('keys'));
      if (device) controls.rebind(device);
      else say('Keys…: take a seat with the keyboard first (arrows or W A S D), then choose its keys here.');
    });
    element('save').addEventListener('click', () => saves.save());
    element('download').addEventListener('click', () => saves.download());
    element('load').addEventListener('click', async () => {
      if (await saves.loadStored()) pause.close();
    });
    // A button opens the hidden file input, so that the keyboard reaches it.
    element('load-file-button').addEventListener('click', () => element('load-file').click());
    element('load-file').addEventListener('change', async (event) => {
      const [file] = event.target.files;
      event.target.value = '';
      if (file && await saves.loadFile(file)) pause.close();
    });
    replay = createReplay(core, say, {
      downloadButton: element('download-replay'),
      watchButton: element('watch-button'),
      watchFile: element('watch-file'),
      controls: element('watch-controls'),
      speedButtons: Array.from(document.querySelectorAll('#watch-controls .speed')),
      playButton: element('play-from-here'),
      place: element('watch-place'),
      checkBar: element('watch-check'),
    }, {
      tookOver: () => seats.loaded(core.seats()),
      onChange: () => {
        drive();
        if (replay.watching) pause.close();
      },
    });
    // Vibration: locally on the frames shown, in a room on settled frames alone.
    const vibration = createVibration(element('vibration'), () => seats.portOf(touchDevice));
    afterShown = () => {
      const events = core.events();
      if (!online.active) vibration.feel(events);
      announcer.update(core.summary());
    };
    online = createOnline(core, {
      seats,
      say,
      onSettledEvents: (events) => vibration.feel(events),
      startLoop: () => {
        playing ??= play(core, controls);
      },
      elements: {
        panel: element('online'), open: element('online-open'), create: element('online-create'),
        joinForm: element('online-join'), joinCode: element('online-join-code'), room: element('online-room'),
        code: element('online-code'), link: element('online-link'), copy: element('online-copy'),
        share: element('online-share'), qr: element('online-qr'), name: element('online-name'), news: element('online-news'),
        leave: element('online-leave'), report: element('online-report'), delay: element('online-delay'),
        offline: ['load', 'load-file-button', 'watch-button', 'new-match'].map(element),
      },
      onChange: (open) => {
        pause.hold(open);
        drive();
      },
    });
    drive();
    // A new match: the core's reset, asked first when this one has begun.
    const fresh = core.saveState();
    element('new-match').addEventListener('click', () => {
      const now = core.saveState();
      const begun = now.some((byte, i) => byte !== fresh[i]);
      if (begun && !pause.ask(() => window.confirm('Start a new match? This one will be lost (Save keeps it).'))) return;
      core.reset();
      replay.show();
      pause.close();
      say('A new match.');
    });
    const page = { core, seats, controls, online, loaded, watched: () => replay.show(), shown: () => afterShown() };
    // Under test the loop waits for the test, unless a room's link asks for
    // the click a player gives it.
    if (testing && !online.linkedRoom()) {
      startButton.hidden = true;
      return page;
    }
    startButton.textContent = playText();
    startButton.disabled = false;
    // Browsers let a page make sound only after a click. A room's link joins
    // the room once the game runs.
    startButton.addEventListener('click', () => {
      playing ??= play(core, controls);
      canvas.focus();
      online.joinLinked();
    }, { once: true });
    if (online.linkedRoom()) say(`${playText()} to join the room of the link.`);
    return page;
  } catch (error) {
    console.error(error, error.cause ?? '');
    startButton.hidden = true;
    say(`The game could not start: ${error.message}.`);
    throw error;
  }
}

const started = start();
started.catch(() => {}); // told on the page by start()
if (testing) {
  import('./test-interface.js')
    .then(({ installTestInterface }) => installTestInterface(started, screen))
    .catch((error) => {
      console.error(error);
      say(`The test interface could not start: ${error.message}.`);
    });
}

// The sound, or why there is none: { audio, sound } or { silent: reason }.
async function openSound() {
  if (!window.isSecureContext || !window.AudioWorkletNode) {
    return { silent: 'browsers give sound workers only to secure pages, HTTPS or localhost' };
  }
  let audio;
  try {
    audio = new AudioContext({ sampleRate, latencyHint: 'interactive' });
    const sound = await createSoundOutput(audio);
    const late = new Promise((done) => setTimeout(done, soundStartsWithin * 1000));
    await Promise.race([audio.resume(), late]);
    if (audio.state !== 'running') throw new Error('the sound card did not start');
    return { audio, sound };
  } catch (error) {
    console.warn(error);
    audio?.close().catch(() => {});
    return { silent: error.message };
  }
}

async function play(core, controls) {
  startButton.disabled = true;
  let { audio, sound, silent } = await openSound();
  const runSilently = (reason) => {
    audio?.close().catch(() => {});
    audio = null;
    sound = null;
    say(`No sound (${reason}), so the game runs silently on the display's clock at 60 frames a second.`);
  };
  if (silent) runSilently(silent);
  else volume.follow((gain) => sound?.setGain(gain));
  startButton.hidden = true;

  const smoothClock = createSmoothClock();
  const soundPacer = createPacer(undefined, { framesAhead, mostAtOnce });
  const displayPacer = createPacer(undefined, { framesAhead: 0, mostAtOnce });
  let soundStart = null; // [audio time, display time] at the first tick with sound
  let resuming = false; // waiting for the sound card to go on after a pause

  let saidBefore = ''; // the status line a pause covers, back when it ends
  pause.start((paused) => {
    if (paused) {
      saidBefore = status.textContent;
      say(onTouch() ? 'Paused: Resume goes on.' : 'Paused: P, Esc, a pad\'s Start or Resume goes on.');
      audio?.suspend();
      return;
    }
    if (status.textContent.startsWith('Paused')) say(saidBefore);
    if (audio) {
      resuming = true;
      audio.resume().finally(() => {
        resuming = false;
      });
    }
  });

  function framesNow(now) {
    if (!audio) return displayPacer.framesNow(now);
    // An audio clock that never moves: no sound after all.
    soundStart ??= [audio.currentTime, now];
    if (audio.currentTime === soundStart[0] && now - soundStart[1] > soundStartsWithin) {
      runSilently('the sound card\'s clock does not move');
      return displayPacer.framesNow(now);
    }
    return soundPacer.framesNow(smoothClock.now(audio.currentTime, now));
  }

  // An error stops the loop and the sound, and the page says so.
  function tick(timestamp) {
    try {
      frame(timestamp);
    } catch (error) {
      console.error(error);
      audio?.close().catch(() => {});
      sound = null;
      pause.stop();
      say(`The game stopped on an error (${error.message}): reload the page to play again.`);
      return;
    }
    requestAnimationFrame(tick);
  }

  function frame(timestamp) {
    pause.poll();
    if (pause.paused || resuming) return;
    const frames = framesNow(timestamp / 1000);
    // The driver may change within the frames (a room that ends).
    for (let i = 0; i < frames; i++) {
      if (driver.tick(controls.read(), i === frames - 1)) sound?.push(core.audio());
    }
    if (frames > 0) {
      screen.show(core.picture());
      afterShown();
    }
  }
  requestAnimationFrame(tick);
}
