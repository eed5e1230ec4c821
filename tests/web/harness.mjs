// What the web player's tests share: the built site served on 127.0.0.1,
// Debian's chromium driven headless through puppeteer-core, the golden
// match's files, and a table-driven runner (one ctest test per case).
//
// Environment, set by tests/web/CMakeLists.txt:
//   LARKSPIN_WEB_SITE      the built site (build-web/site)
//   LARKSPIN_NODE_MODULES  the folder holding node_modules/puppeteer-core
//   LARKSPIN_GOLDEN        the golden match's files, without .script / .hashes
//   LARKSPIN_HOST          larkspin-host, which reads the golden match's script
//   LARKSPIN_CHROMIUM      the browser (default /usr/bin/chromium)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from '../../web/node/serve.mjs';
import { scriptPads } from '../../web/node/script_pads.mjs';


export function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the tests run under ctest)`);
  return value;
}

// The golden match: larkspin-host's per-frame lines ("frame N video X audio Y
// state Z"), its final running line, and the pads of every frame.
export function goldenMatch() {
  const base = setting('LARKSPIN_GOLDEN');
  const lines = readFileSync(`${base}.hashes`, 'utf8').split('\n');
  const frames = lines.filter((line) => line.startsWith('frame '));
  const running = lines.find((line) => line.startsWith('running '));
  frames.forEach((line, i) => {
    if (!line.startsWith(`frame ${i + 1} `)) throw new Error(`${base}.hashes: line "${line}" out of order`);
  });
  const pads = scriptPads(setting('LARKSPIN_HOST'), `${base}.script`, frames.length);
  return { frames, running, pads };
}

// The savestate's sizes and byte offsets as the core lays it out, from
// larkspin-host --print-layout: savestate_size, header_size, magic, version,
// body_size, frame_offset and the offsets of the header's words.
export function savestateLayout() {
  return JSON.parse(execFileSync(setting('LARKSPIN_HOST'), ['--print-layout'], { encoding: 'utf8' }));
}

// larkspin-host's per-frame fingerprint lines for a run with these options
// (e.g. ['--bots', '2,3,4', '--frames', '6000']).
export function hostFrames(options) {
  const out = execFileSync(setting('LARKSPIN_HOST'), [...options, '--hash'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  return out.split('\n').filter((line) => line.startsWith('frame '));
}

// larkspin-host playing a BSV movie (`movie`, its bytes) with --replay: the
// state fingerprint of each frame it ran, as a Map from the frame's number.
export function hostMovieStates(movie) {
  const dir = mkdtempSync(join(tmpdir(), 'larkspin-movie-'));
  try {
    const file = join(dir, 'movie.bsv');
    writeFileSync(file, movie);
    return new Map(hostFrames(['--replay', file]).map((line) => {
      const [, frame, state] = line.match(/^frame (\d+) .* state ([0-9a-f]+)$/);
      return [Number(frame), state];
    }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// What a savestate says of the match: each robot's position in sub-pixels
// and gems carried, whether a round is over (`layout`: savestateLayout()).
export function matchIn(bytes, layout) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const robots = [0, 1, 2, 3].map((p) => {
    const at = layout.robots_offset + p * layout.robot_size;
    return {
      x: view.getInt32(at + layout.robot_x, true),
      y: view.getInt32(at + layout.robot_y, true),
      gems: view.getInt32(at + layout.robot_gems, true),
    };
  });
  return { frame: view.getUint32(layout.frame_offset, true), roundOver: bytes[layout.round_over_offset] !== 0, robots };
}

export function puppeteer() {
  const require = createRequire(join(setting('LARKSPIN_NODE_MODULES'), 'package.json'));
  return require('puppeteer-core');
}

// Opens the site in a fresh headless chromium (its own temporary profile)
// and hands `body` the page. With `test` the address carries ?test and the
// page is ready (window.larkspin.ready) before `body` runs. `beforeLoad`
// runs on the page before the site loads. `host` is the name the page is
// opened at (chromium resolves it to 127.0.0.1; any other name than that
// makes the page not a secure one). `site` is the folder served (the built
// site unless given). Errors in the page's console or thrown by it fail the
// test unless `expectErrors`, when `body` looks at them itself in `errors`;
// `messages` holds every console line. `server` is the running server, for
// a test to stop.
export async function withPage(
  { test = true, beforeLoad, host = '127.0.0.1', viewport = { width: 1000, height: 760 }, site, expectErrors = false },
  body,
) {
  const server = await serve(site ?? setting('LARKSPIN_WEB_SITE'), 0);
  const args = ['--no-sandbox', '--force-color-profile=srgb', '--mute-audio'];
  if (host !== '127.0.0.1') args.push(`--host-resolver-rules=MAP ${host} 127.0.0.1`);
  const browser = await puppeteer().launch({
    executablePath: process.env.LARKSPIN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    pipe: true,
    args,
  });
  const messages = [];
  const errors = [];
  try {
    const page = await browser.newPage();
    await page.setViewport({ ...viewport, deviceScaleFactor: 1 });
    page.on('console', (message) => {
      messages.push(`${message.type()}: ${message.text()}`);
      if (message.type() === 'error') errors.push(message.text());
    });
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('response', (response) => {
      if (response.status() >= 400) errors.push(`HTTP ${response.status()} for ${response.url()}`);
    });
    if (beforeLoad) await beforeLoad(page);
    const url = `http://${host}:${server.address().port}/${test ? '?test' : ''}`;
    const response = await page.goto(url, { waitUntil: 'load' });
    if (!response.ok()) throw new Error(`${url}: HTTP ${response.status()}`);
    if (test) {
      // The test interface is a module of its own, fetched after the page's.
      await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
      await page.evaluate(() => window.larkspin.ready);
    }
    await body(page, { messages, url, server, errors });
    if (errors.length > 0 && !expectErrors) throw new Error(`errors in the page:\n  ${errors.join('\n  ')}`);
  } finally {
    await browser.close();
    server.close();
    server.closeAllConnections();
  }
}

// A small seeded generator (xorshift32) of numbers in [0, 1), so that a
// failure replays.
export function random(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

// Runs the case named on the command line from `cases` ({ name: async () => {} }).
export async function runCase(cases) {
  const name = process.argv[2];
  if (!(name in cases)) {
    console.error(`usage: node ${process.argv[1]} CASE\ncases: ${Object.keys(cases).join(' ')}`);
    process.exit(2);
  }
  try {
    await cases[name]();
    console.log(`${name}: passed`);
  } catch (error) {
    console.error(`${name}: FAILED\n${error.stack ?? error}`);
    process.exit(1);
  }
}

// Clicks `selector`, one of the menu's items: the menu is opened first by
// the bar's button (which pauses a running match) when the item is not shown.
export async function fromMenu(page, selector) {
  if (!(await page.$eval(selector, (element) => element.checkVisibility()))) {
    const opener = await page.$eval('#menu-button', (button) => button.checkVisibility()) ? '#menu-button' : '#pause';
    await page.click(opener);
    await page.waitForFunction(() => !document.getElementById('menu').hidden);
  }
  await page.click(selector);
}

// The serious and critical problems axe-core (as the tests' lockfile pins
// it) finds on the page as it stands, a line each: none is the aim.
export async function accessibilityProblems(page) {
  const axe = readFileSync(createRequire(join(setting('LARKSPIN_NODE_MODULES'), 'package.json')).resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axe);
  const { violations } = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return violations
    .filter(({ impact }) => impact === 'serious' || impact === 'critical')
    .map(({ id, impact, nodes }) => `${id} (${impact}): ${nodes.map(({ target }) => target.join(' ')).join(', ')}`);
}

// The page in chromium as its own tests play it: its controls, screen,
// sound, saves and life (input_test.mjs and the four beside it).

// Loads the fingerprint helpers into the page: window.fingerprintNow() and
// larkspin-host's line, window.fingerprintLine().
export async function addFingerprints(page) {
  await page.evaluate(async () => {
    const { fingerprint, fingerprintLine } = await import('/fingerprint.js');
    window.fingerprint = fingerprint;
    window.fingerprintLine = fingerprintLine;
    window.fingerprintNow = () => {
      const audio = window.larkspin.audio();
      return {
        video: fingerprint(window.larkspin.frame()),
        audio: fingerprint(new Uint8Array(audio.buffer, audio.byteOffset, audio.byteLength)),
        state: fingerprint(window.larkspin.saveState()),
      };
    };
  });
}

// Plays the golden match's first `frames` frames; the match is then at a busy moment.
export async function playGolden(page, frames) {
  const { pads } = goldenMatch();
  await page.evaluate((pads) => {
    for (const p of pads) window.larkspin.step(1, p);
  }, pads.slice(0, frames));
}

// The match's savestate now, as numbers to hand back to the page's loadState.
export const saveBase = (page) => page.evaluate(() => Array.from(window.larkspin.saveState()));

// Fake gamepads for the page, put in place before it loads (evaluateOnNewDocument):
// window.fakePads.connect(index, id), set(index, pressed buttons, axes), disconnect(index).
export const fakePads = () => {
  const slots = [null, null, null, null];
  navigator.getGamepads = () => slots.slice();
  const send = (type, pad) => {
    const event = new Event(type);
    Object.defineProperty(event, 'gamepad', { value: pad });
    window.dispatchEvent(event);
  };
  window.fakePads = {
    connect(index, id) {
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
      slots[index] = { id, index, connected: true, mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0], buttons };
      send('gamepadconnected', slots[index]);
    },
    set(index, buttons, axes) {
      slots[index].buttons.forEach((b, i) => {
        b.pressed = buttons.includes(i);
        b.value = b.pressed ? 1 : 0;
      });
      slots[index].axes = axes;
    },
    disconnect(index) {
      const pad = slots[index];
      pad.connected = false;
      slots[index] = null;
      send('gamepaddisconnected', pad);
    },
  };
};

// The live page's match, read through its Save button (the test interface is
// not there): the whole savestate, the match's frame counter in it, and the
// page's clock at that moment.
export function liveMatch(page) {
  const frameOffset = savestateLayout().frame_offset;
  const now = () =>
    page.evaluate((frameOffset) => {
      document.getElementById('save').click();
      const stored = localStorage.getItem('larkspin.savestate');
      const bytes = Uint8Array.from(atob(stored), (c) => c.charCodeAt(0));
      return { state: stored, frame: new DataView(bytes.buffer).getUint32(frameOffset, true), time: performance.now() };
    }, frameOffset);
  return {
    // Before the first call: downloads refused, so that Save only stores.
    async start() {
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'deny' });
    },
    now,
    frame: async () => (await now()).frame,
  };
}

// Waits `ms` milliseconds.
export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// What the page's status line says.
export const statusOf = (page) => page.$eval('#status', (element) => element.textContent);

// Opens the live page (no test interface) and clicks "Click to play".
export async function startLive(page) {
  await page.waitForFunction(() => !document.getElementById('start').disabled);
  await page.click('#start');
  await page.waitForFunction(() => document.getElementById('start').hidden);
}
