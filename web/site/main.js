// The larkspin web player: the core in WebAssembly, paced by the sound card.
// Each animation frame runs as many 60 Hz frames as the audio clock asks
// for (pacing.js), keeping about 50 ms of sound queued ahead. With ?test in
// the address the loop never starts, and test-interface.js, fetched only
// then, sets up window.larkspin to drive the core.
import { loadCore, sampleRate } from './core.js';
import { createScreen } from './screen.js';
import { createSoundOutput } from './sound.js';
import { createControls } from './controls.js';
import { createSeats } from './seats.js';
import { createSaves } from './saves.js';
import { createPacer } from './pacing.js';

const framesAhead = 3; // 50 ms of sound queued
const mostAtOnce = 6; // more behind than this and the rest are dropped

const element = (id) => document.getElementById(id);
const stage = element('stage');
const canvas = element('screen');
const startButton = element('start');
const status = element('status');
const say = (text) => {
  status.textContent = text;
};

const screen = createScreen(canvas);
const testing = new URLSearchParams(location.search).has('test');

function fitScreen() {
  if (document.fullscreenElement === stage) {
    screen.fit(window.innerWidth, window.innerHeight);
  } else {
    // What the page shows besides the picture: the help lines, the buttons, the status.
    const rest = document.querySelector('main').offsetHeight - stage.offsetHeight;
    screen.fit(window.innerWidth - 16, window.innerHeight - rest - 16);
  }
}
window.addEventListener('resize', fitScreen);
document.addEventListener('fullscreenchange', fitScreen);
fitScreen();

element('fullscreen').addEventListener('click', () => {
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch((error) => say(`No fullscreen: ${error.message}`));
});

const started = loadCore();
// The seats and the humans' controls, once the core is there to play them:
// on the live page a seat without a human is a bot's, under test nobody's.
let seats = null;
let controls = null;
const seated = started.then((core) => {
  seats = createSeats(core, {
    emptySeat: testing ? 'nobody' : 'bot',
    panel: element('seats'),
    onRebind: (device) => controls.rebind(device),
  });
  controls = createControls(window, seats, say);
  return { core, seats, controls };
});
if (testing) {
  import('./test-interface.js')
    .then(({ installTestInterface }) => installTestInterface(seated, screen))
    .catch((error) => {
      console.error(error);
      say(`The test interface could not start: ${error.message}`);
    });
}

started
  .then((core) => {
    const saves = createSaves(core, say, () => seats.sync()); // the seats are there: set up first, above
    element('save').addEventListener('click', () => saves.save());
    element('download').addEventListener('click', () => saves.download());
    element('load').addEventListener('click', () => saves.loadStored());
    element('load-file').addEventListener('change', (event) => {
      const [file] = event.target.files;
      event.target.value = '';
      if (file) saves.loadFile(file);
    });
    if (testing) {
      startButton.hidden = true;
      return;
    }
    startButton.textContent = 'Click to play';
    startButton.disabled = false;
    // Browsers let a page make sound only after a click.
    startButton.addEventListener('click', () => play(core), { once: true });
  })
  .catch((error) => {
    console.error(error);
    say(`The game could not start: ${error.message}`);
  });

async function play(core) {
  startButton.disabled = true;
  if (!window.isSecureContext) {
    say('The game needs its sound to keep time, and browsers give sound workers only to secure pages: open it over HTTPS or from localhost.');
    return;
  }
  let audio;
  let sound;
  try {
    audio = new AudioContext({ sampleRate, latencyHint: 'interactive' });
    sound = await createSoundOutput(audio);
    await audio.resume();
  } catch (error) {
    console.error(error);
    say(`No sound, so no game clock: ${error.message}`);
    return;
  }
  startButton.hidden = true;
  canvas.focus();

  const pacer = createPacer(audio.currentTime, { framesAhead, mostAtOnce });
  let request = 0;
  function tick() {
    const frames = pacer.framesNow(audio.currentTime);
    for (let i = 0; i < frames; i++) {
      core.run(1, controls.read(), i === frames - 1);
      sound.push(core.audio());
    }
    if (frames > 0) screen.show(core.video());
    request = requestAnimationFrame(tick);
  }

  // The game pauses while the tab is hidden; the audio clock stops with it.
  document.addEventListener('visibilitychange', () => {
    cancelAnimationFrame(request);
    if (document.hidden) {
      audio.suspend();
    } else {
      audio.resume().then(() => {
        cancelAnimationFrame(request);
        request = requestAnimationFrame(tick);
      });
    }
  });
  request = requestAnimationFrame(tick);
}
