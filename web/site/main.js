// The larkspin web player: the core in WebAssembly, paced by the sound card.
// Each animation frame runs as many 60 Hz frames as the audio clock asks
// for (pacing.js, the clock smoothed over the display's ticks), keeping about
// 50 ms of sound queued ahead. Where the page gets no sound it runs silently
// on the display's clock at 60 frames a second. With ?test in
// the address the loop starts only for a room (a room's link shows Click to
// play as on any page), and test-interface.js, fetched only then, sets up
// window.larkspin to drive the core. On a secure page without
// ?test a service worker (sw.js) keeps the site for playing offline.
import { loadCore, sampleRate } from './core.js';
import { createScreen, fullscreenElement, keepFitted } from './screen.js';
import { createTouch, touchDevice, touchScreen } from './touch.js';
import { createSoundOutput } from './sound.js';
import { createControls } from './controls.js';
import { createSeats } from './seats.js';
import { createSaves } from './saves.js';
import { createReplay } from './replay.js';
import { createOnline } from './online.js';
import { createPacer, createSmoothClock } from './pacing.js';
import { createPause } from './pause.js';
import { createVolume } from './volume.js';
import { keepForOffline } from './offline.js';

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

let seats = null; // set up once the core has started (below)
let controls = null;
let replay = null;
let online = null;
let playing = null; // the live loop, once started

// "My view": the touch player's quarter of the picture, or the one human's.
const myView = element('my-view');
const screen = createScreen(canvas, () => {
  if (!seats || myView.getAttribute('aria-pressed') !== 'true') return null;
  const touchPort = seats.portOf(touchDevice);
  if (touchPort >= 0) return touchPort;
  const humans = seats.devices().flatMap((device, port) => (device ? [port] : []));
  return humans.length === 1 ? humans[0] : null;
});
myView.addEventListener('click', () => {
  myView.setAttribute('aria-pressed', String(myView.getAttribute('aria-pressed') !== 'true'));
  seated.then(({ core }) => screen.show(core.picture())); // at once, paused or not
});
const testing = new URLSearchParams(location.search).has('test');
const volume = createVolume(element('volume'), element('mute'));
const pause = createPause(element('pause'));
if (!testing) keepForOffline();

// Touch controls on touch screens (and once the page is touched at all).
let touched = false;
const refit = keepFitted(screen, stage, document.querySelector('main'), () => touched || touchScreen());
window.addEventListener('touchstart', () => {
  if (touched) return;
  touched = true;
  refit();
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

const started = loadCore();
// The seats and the humans' controls, once the core is there to play them:
// on the live page a seat without a human is a bot's, under test nobody's.
const seated = started.then((core) => {
  seats = createSeats(core, {
    emptySeat: testing ? 'nobody' : 'bot',
    panel: element('seats'),
    onRebind: (device) => controls.rebind(device),
  });
  controls = createControls(window, seats, say, createTouch(stage, seats));
  return { core, seats, controls };
});
if (testing) {
  import('./test-interface.js')
    .then(({ installTestInterface }) => installTestInterface(seated, screen, () => replay?.show(), () => online))
    .catch((error) => {
      console.error(error);
      say(`The test interface could not start: ${error.message}.`);
    });
}

started
  .then((core) => {
    // The seats are there (set up first, above); a load also ends watching a replay.
    const saves = createSaves(core, say, () => {
      seats.sync();
      replay.show();
    });
    element('save').addEventListener('click', () => saves.save());
    element('download').addEventListener('click', () => saves.download());
    element('load').addEventListener('click', () => saves.loadStored());
    // A button opens the hidden file input, so that the keyboard reaches it.
    element('load-file-button').addEventListener('click', () => element('load-file').click());
    element('load-file').addEventListener('change', (event) => {
      const [file] = event.target.files;
      event.target.value = '';
      if (file) saves.loadFile(file);
    });
    replay = createReplay(core, say, {
      downloadButton: element('download-replay'),
      watchButton: element('watch-button'),
      watchFile: element('watch-file'),
      controls: element('watch-controls'),
      speedButtons: Array.from(document.querySelectorAll('#watch-controls .speed')),
      playButton: element('play-from-here'),
      place: element('watch-place'),
    }, () => seats.sync());
    online = createOnline(core, {
      seats,
      say,
      startLoop: () => {
        playing ??= play(core);
      },
      elements: {
        panel: element('online'), open: element('online-open'), create: element('online-create'),
        joinForm: element('online-join'), joinCode: element('online-join-code'), room: element('online-room'),
        code: element('online-code'), link: element('online-link'), copy: element('online-copy'),
        leave: element('online-leave'), seats: element('online-seats'), report: element('online-report'),
        delay: element('online-delay'),
        offline: ['load', 'load-file-button', 'watch-button', 'new-match'].map(element),
      },
      onChange: (open) => pause.hold(open),
    });
    // A new match: the core's reset, asked first when this one has begun.
    const fresh = core.saveState();
    element('new-match').addEventListener('click', () => {
      const now = core.saveState();
      const begun = now.some((byte, i) => byte !== fresh[i]);
      if (begun && !pause.ask(() => window.confirm('Start a new match? This one will be lost (Save keeps it).'))) return;
      core.reset();
      replay.show();
      say('A new match.');
    });
    // Under test the loop waits for the test, unless a room's link asks for
    // the click a player gives it.
    if (testing && !online.linkedRoom()) {
      startButton.hidden = true;
      return;
    }
    startButton.textContent = 'Click to play';
    startButton.disabled = false;
    // Browsers let a page make sound only after a click. A room's link joins
    // the room once the game runs.
    startButton.addEventListener('click', () => {
      playing ??= play(core);
      const code = online.linkedRoom();
      if (code) online.join(code).catch((error) => say(`The room could not be joined: ${error.message}.`));
    }, { once: true });
    if (online.linkedRoom()) say('Click to play to join the room of the link.');
  })
  .catch((error) => {
    console.error(error, error.cause ?? '');
    startButton.hidden = true;
    say(`The game could not start: ${error.message}.`);
  });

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

async function play(core) {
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
  canvas.focus();

  const smoothClock = createSmoothClock();
  const soundPacer = createPacer(undefined, { framesAhead, mostAtOnce });
  const displayPacer = createPacer(undefined, { framesAhead: 0, mostAtOnce });
  let soundStart = null; // [audio time, display time] at the first tick with sound
  let resuming = false; // waiting for the sound card to go on after a pause

  let saidBefore = ''; // the status line a pause covers, back when it ends
  pause.start((paused) => {
    if (paused) {
      saidBefore = status.textContent;
      say('Paused: P, Esc, a pad\'s Start or Resume goes on.');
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
    for (let i = 0; i < frames; i++) {
      // A replay watched plays its own pads; at its end the picture holds, silent.
      if (online.active) {
        online.tick(controls.read(), i === frames - 1);
        sound?.push(core.audio());
        continue;
      }
      if (replay.watching) {
        if (replay.step(i === frames - 1) > 0) sound?.push(core.audio());
        continue;
      }
      core.run(1, controls.read(), i === frames - 1);
      sound?.push(core.audio());
    }
    if (frames > 0) screen.show(core.picture());
  }
  requestAnimationFrame(tick);
}
