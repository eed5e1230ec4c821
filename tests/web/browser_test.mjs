// The web player in headless chromium, through its real page: the golden
// match frame by frame, keyboard and gamepads, the canvas, the AudioWorklet,
// save and load, and the live page started by a click.
//   node browser_test.mjs CASE   (tests/web/CMakeLists.txt names the cases)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { button } from '../../web/site/retropad.js';
import { accessibilityProblems, fromMenu, goldenMatch, hostFrames, matchIn, runCase, savestateLayout, setting, withPage } from './harness.mjs';

// RetroPad bits, as the test interface takes them.
const { b: B, up: UP, down: DOWN, left: LEFT, right: RIGHT, a: A } = button;

const width = 480;
const height = 320;

// Loads the fingerprint helpers into the page: window.fingerprintNow() and
// larkspin-host's line, window.fingerprintLine().
async function addFingerprints(page) {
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
async function playGolden(page, frames) {
  const { pads } = goldenMatch();
  await page.evaluate((pads) => {
    for (const p of pads) window.larkspin.step(1, p);
  }, pads.slice(0, frames));
}

// From the match saved in `base`: the state after `frames` frames with `pads`
// (or, with pads undefined, with the page's own controls read once).
async function stateAfter(page, base, frames, pads) {
  return page.evaluate(
    async (base, frames, pads) => {
      if (!(await window.larkspin.loadState(new Uint8Array(base)))) throw new Error('the base state was refused');
      window.larkspin.step(frames, pads ?? undefined);
      return window.fingerprint(window.larkspin.saveState());
    },
    base,
    frames,
    pads ?? null,
  );
}

// Fake gamepads for the page, put in place before it loads (evaluateOnNewDocument):
// window.fakePads.connect(index, id), set(index, pressed buttons, axes), disconnect(index).
const fakePads = () => {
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
function liveMatch(page) {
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

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const statusOf = (page) => page.$eval('#status', (element) => element.textContent);

const saveBase = (page) => page.evaluate(() => Array.from(window.larkspin.saveState()));

// Plays 12 frames of the match (walking and shooting: sound) through the
// page's AudioWorklet, rendered by an OfflineAudioContext at 48 kHz, at the
// volume `volume` ('full', or 'stored': the page's stored setting). Returns
// the gain played at, the first render offset from which the output is the
// core's samples times the gain with silence around them (-1 when there is
// none), and how many of the samples were not 0.
function renderThroughWorklet(page, { volume }) {
  return page.evaluate(async (volume) => {
    const { createSoundOutput } = await import('./sound.js');
    const { gainOf, storedVolume } = await import('./volume.js');
    const gain = volume === 'stored' ? gainOf(storedVolume()) : 1;
    const frames = 12;
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: 800 * (frames + 6), sampleRate: 48000 });
    const sound = await createSoundOutput(context);
    sound.setGain(gain);
    const sent = [];
    for (let i = 0; i < frames; i++) {
      window.larkspin.step(1, [0x1ff, 0x1ff, 0, 0]);
      sent.push(...window.larkspin.audio());
      sound.push(window.larkspin.audio());
    }
    const rendered = await context.startRendering();
    const [left, right] = [rendered.getChannelData(0), rendered.getChannelData(1)];
    const matchesFrom = (offset) => {
      for (let i = 0; i < sent.length / 2; i++) {
        if (left[offset + i] * 32768 !== sent[2 * i] * gain || right[offset + i] * 32768 !== sent[2 * i + 1] * gain) return false;
      }
      for (let i = offset + sent.length / 2; i < left.length; i++) if (left[i] !== 0 || right[i] !== 0) return false;
      for (let i = 0; i < offset; i++) if (left[i] !== 0 || right[i] !== 0) return false;
      return true;
    };
    // The first messages may reach the audio thread a render quantum or more late.
    let offset = -1;
    for (let o = 0; o <= 800 * 4 && offset < 0; o += 128) if (matchesFrom(o)) offset = o;
    return { gain, offset, nonZero: sent.filter((s) => s !== 0).length, samples: sent.length };
  }, volume);
}

// Records the page's AudioContexts and GainNodes and counts the messages
// posted on MessagePorts (the sound goes to its worklet that way) in
// window.soundSeen; for evaluateOnNewDocument.
const watchSound = () => {
  const seen = { contexts: [], gains: [], posts: 0 };
  window.soundSeen = seen;
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...args) {
      super(...args);
      seen.contexts.push(this);
    }
  };
  const Gain = window.GainNode;
  window.GainNode = class extends Gain {
    constructor(...args) {
      super(...args);
      seen.gains.push(this);
    }
  };
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (...args) {
    seen.posts++;
    return post.apply(this, args);
  };
};

// Tells the page it is hidden or shown (a headless browser has no tabs to hide behind).
const setHidden = (page, hidden) =>
  page.evaluate((hidden) => {
    Object.defineProperty(document, 'hidden', { value: hidden, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: hidden ? 'hidden' : 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);

// Opens the live page (no test interface) and clicks "Click to play".
async function startLive(page) {
  await page.waitForFunction(() => !document.getElementById('start').disabled);
  await page.click('#start');
  await page.waitForFunction(() => document.getElementById('start').hidden);
}

// The page's controls as a player sees them, each as "tag#id label": every
// shown button, input or element made to look like one, that is not disabled.
const shownControls = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('button, input, select, textarea, a[href], .button, [role="button"]'))
      .filter((control) => control.getClientRects().length > 0 && !control.disabled)
      .map((control) => `${control.localName}#${control.id} ${control.getAttribute('aria-label') ?? control.textContent.trim().slice(0, 40)}`),
  );
const focusedControl = (page) =>
  page.evaluate(() => {
    const control = document.activeElement;
    return `${control.localName}#${control.id} ${control.getAttribute('aria-label') ?? control.textContent.trim().slice(0, 40)}`;
  });

// Presses Tab until the focus is on the element `selector` finds; fails when
// a whole round of the page's controls goes by without it.
async function tabTo(page, selector) {
  for (let presses = 0; presses < 40; presses++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((selector) => document.activeElement === document.querySelector(selector), selector)) return;
  }
  throw new Error(`Tab never reaches ${selector}`);
}

// The page once the site's service worker controls it with every file kept:
// the paths kept, by cache name.
async function keptOffline(page) {
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { polling: 100 });
  return page.evaluate(async () => {
    const kept = {};
    for (const name of await caches.keys()) {
      kept[name] = (await (await caches.open(name)).keys()).map((request) => new URL(request.url).pathname);
    }
    return kept;
  });
}

const cases = {
  // A recorded match through step() gives larkspin-host's fingerprints, frame by frame.
  async golden_match_frame_by_frame() {
    const golden = goldenMatch();
    assert.ok(golden.frames.length >= 3000, `the golden match has only ${golden.frames.length} frames`);
    await withPage({}, async (page, { messages }) => {
      await addFingerprints(page);
      const lines = await page.evaluate((pads) => {
        const lines = [];
        pads.forEach((p, i) => {
          window.larkspin.step(1, p);
          const f = window.fingerprintNow();
          lines.push(window.fingerprintLine(`frame ${i + 1}`, f));
        });
        return lines;
      }, golden.pads);
      const first = lines.findIndex((line, i) => line !== golden.frames[i]);
      assert.equal(first, -1, `frame ${first + 1} differs:\n  page: ${lines[first]}\n  host: ${golden.frames[first]}`);
      assert.deepEqual(messages, [], 'the page wrote to the console');
    });
  },

  // Arrows and X/Z play port 1, WASD and F/G port 2: the same match as those pads.
  async keyboard_plays_ports_1_and_2() {
    const table = [
      { keys: ['ArrowRight', 'KeyX'], pads: [RIGHT | A, 0, 0, 0] },
      { keys: ['ArrowUp', 'ArrowLeft', 'KeyZ'], pads: [UP | LEFT | B, 0, 0, 0] },
      { keys: ['KeyD', 'KeyF'], pads: [0, RIGHT | A, 0, 0] },
      { keys: ['KeyW', 'KeyA', 'KeyG'], pads: [0, UP | LEFT | B, 0, 0] },
      { keys: ['ArrowDown', 'KeyS', 'KeyX', 'KeyG'], pads: [DOWN | A, DOWN | B, 0, 0] },
    ];
    await withPage({}, async (page) => {
      await addFingerprints(page);
      await playGolden(page, 600);
      const base = await saveBase(page);
      const idle = await stateAfter(page, base, 40, [0, 0, 0, 0]);
      await page.click('#screen');
      for (const { keys, pads } of table) {
        for (const key of keys) await page.keyboard.down(key);
        const played = await stateAfter(page, base, 40);
        for (const key of keys) await page.keyboard.up(key);
        const expected = await stateAfter(page, base, 40, pads);
        assert.notEqual(expected, idle, `${keys}: these pads change nothing`);
        assert.equal(played, expected, `${keys} did not play as ${pads}`);
        assert.equal(await stateAfter(page, base, 40), idle, `${keys}: still held after release`);
      }
    });
  },

  // The seat rule: a gamepad or a keyboard layout takes the first free seat
  // when it presses a button, plays it, and is listed on it; a pad that
  // leaves frees its seat. A seat no human holds switches between nobody and bot.
  async pads_and_keys_take_free_seats() {
    // Each row: what happens, the keys held, then the pads the core must see
    // and what the seats panel says.
    const table = [
      {
        act: () => {
          window.fakePads.connect(2, 'Alpha pad (STANDARD GAMEPAD Vendor: 045e Product: 028e)');
          window.fakePads.connect(0, 'Beta pad');
          window.fakePads.set(2, [], [0.3, -0.2]); // connected, the stick not past half-way: no seat
        },
        keys: [],
        pads: [0, 0, 0, 0],
        seats: ['Nobody', 'Nobody', 'Nobody', 'Nobody'],
      },
      {
        act: () => window.fakePads.set(0, [1], [0.8, 0.1]), // east, stick right: Beta takes seat 1
        keys: [],
        pads: [RIGHT | A, 0, 0, 0],
        seats: ['Pad: Beta pad', 'Nobody', 'Nobody', 'Nobody'],
      },
      {
        act: () => window.fakePads.set(2, [12, 0], [0, 0]), // d-pad up, south: Alpha takes seat 2
        keys: [],
        pads: [RIGHT | A, UP | B, 0, 0],
        seats: ['Pad: Beta pad', 'Pad: Alpha pad', 'Nobody', 'Nobody'],
      },
      {
        act: () => {},
        keys: ['ArrowDown'], // the arrows take seat 3
        pads: [RIGHT | A, UP | B, DOWN, 0],
        seats: ['Pad: Beta pad', 'Pad: Alpha pad', 'Keyboard: arrows, X/Z', 'Nobody'],
      },
      {
        act: () => window.fakePads.disconnect(2), // seat 2 is free again: W A S D take it
        keys: ['ArrowLeft', 'KeyW', 'KeyG'],
        pads: [RIGHT | A, UP | B, LEFT, 0],
        seats: ['Pad: Beta pad', 'Keyboard: W A S D, F/G', 'Keyboard: arrows, X/Z', 'Nobody'],
      },
      {
        act: () => {
          window.fakePads.connect(2, 'Epsilon pad'); // takes the last free seat
          window.fakePads.set(2, [14], [0, 0]);
        },
        keys: ['KeyD'],
        pads: [RIGHT | A, RIGHT, 0, LEFT],
        seats: ['Pad: Beta pad', 'Keyboard: W A S D, F/G', 'Keyboard: arrows, X/Z', 'Pad: Epsilon pad'],
      },
    ];
    const shownSeats = (page) => page.$$eval('#seats li .who', (items) => items.map((item) => item.textContent));
    await withPage({ beforeLoad: (page) => page.evaluateOnNewDocument(fakePads) }, async (page) => {
      await addFingerprints(page);
      await playGolden(page, 600);
      const base = await saveBase(page);
      await page.click('#screen');
      for (const [row, { act, keys, pads, seats }] of table.entries()) {
        await page.evaluate(act);
        for (const key of keys) await page.keyboard.down(key);
        const played = await stateAfter(page, base, 40);
        for (const key of keys) await page.keyboard.up(key);
        assert.equal(played, await stateAfter(page, base, 40, pads), `row ${row}: the core did not see ${pads}`);
        assert.deepEqual(await shownSeats(page), seats, `row ${row}: the seats panel is wrong`);
        const kinds = seats.map((who) => (who === 'Nobody' ? 'nobody' : 'human'));
        assert.deepEqual(await page.evaluate(() => window.larkspin.seats()), kinds, `row ${row}: the seats' kinds`);
      }

      // A pad that leaves frees its seat; a free seat switches between nobody and bot.
      await page.evaluate(() => window.fakePads.disconnect(0));
      await page.evaluate(() => window.larkspin.step(1));
      assert.deepEqual((await shownSeats(page))[0], 'Nobody');
      await page.click('#seats li:first-child button');
      assert.deepEqual(await page.evaluate(() => window.larkspin.seats()), ['bot', 'human', 'human', 'human']);
      assert.equal((await shownSeats(page))[0], 'Bot');
      await page.click('#seats li:first-child button');
      assert.deepEqual(await page.evaluate(() => window.larkspin.seats()), ['nobody', 'human', 'human', 'human']);
      const colours = await page.$$eval('#seats li .player', (items) => items.map((item) => [item.textContent, getComputedStyle(item).color]));
      assert.deepEqual(colours, [
        ['P1', 'rgb(224, 80, 80)'],
        ['P2', 'rgb(74, 124, 224)'],
        ['P3', 'rgb(232, 184, 48)'],
        ['P4', 'rgb(160, 96, 224)'],
      ]);
    });
  },

  // A keyboard seat's keys are chosen one press per button, kept in the
  // browser's storage, and played.
  async keyboard_seat_keys_rebound() {
    await withPage({}, async (page) => {
      await addFingerprints(page);
      await playGolden(page, 600);
      const base = await saveBase(page);
      // The menu's Keys… needs a keyboard player.
      await fromMenu(page, '#keys');
      assert.match(await statusOf(page), /^Keys…: take a seat with the keyboard first/);
      await page.click('#resume');
      await page.click('#screen');
      await page.keyboard.press('KeyS'); // W A S D take seat 1
      await page.click('#seats li:first-child button'); // "Keys…"
      for (const key of ['KeyI', 'KeyK', 'KeyJ', 'KeyL', 'KeyO', 'KeyU']) await page.keyboard.press(key);
      const label = () => page.$eval('#seats li:first-child .who', (item) => item.textContent);
      assert.equal(await label(), 'Keyboard: I J K L, O/U');
      for (const key of ['KeyL', 'KeyU']) await page.keyboard.down(key);
      const played = await stateAfter(page, base, 40);
      for (const key of ['KeyL', 'KeyU']) await page.keyboard.up(key);
      assert.equal(played, await stateAfter(page, base, 40, [RIGHT | B, 0, 0, 0]), 'the new keys do not play');
      await page.keyboard.down('KeyD');
      assert.equal(await stateAfter(page, base, 40), await stateAfter(page, base, 40, [0, 0, 0, 0]), 'the old key still plays');
      await page.keyboard.up('KeyD');
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('larkspin.keys')));
      assert.deepEqual(stored[1], { up: 'KeyI', down: 'KeyK', left: 'KeyJ', right: 'KeyL', a: 'KeyO', b: 'KeyU' });
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
      await page.evaluate(() => window.larkspin.ready);
      await page.click('#screen');
      await page.keyboard.press('KeyJ');
      assert.equal(await label(), 'Keyboard: I J K L, O/U', 'the keys were not kept');
      // The menu's Keys… rebinds the keyboard player's keys too.
      await fromMenu(page, '#keys');
      for (const key of ['KeyW', 'KeyS', 'KeyA', 'KeyD', 'KeyF', 'KeyG']) await page.keyboard.press(key);
      assert.equal(await label(), 'Keyboard: W A S D, F/G');
    });
  },

  // Choosing keys refuses a key the page or another player uses, each with
  // its sentence; Esc leaves the keys as they were; Reset keys gives back
  // both layouts as they first were.
  async rebinding_refuses_keys_in_use() {
    await withPage({}, async (page) => {
      await page.click('#screen');
      await page.keyboard.press('KeyS'); // W A S D take seat 1
      const label = () => page.$eval('#seats li:first-child .who', (item) => item.textContent);
      const chosen = async (keys) => {
        for (const key of keys) await page.keyboard.press(key);
        return statusOf(page);
      };
      await page.click('#seats li:first-child button'); // "Keys…"
      const refusals = [
        ['KeyP', 'P pauses the game: choose another key for up.'],
        ['KeyM', 'M mutes the sound: choose another key for up.'],
        ['ArrowUp', "↑ is the other keyboard player's up: choose another key for up."],
        ['KeyX', "X is the other keyboard player's a: choose another key for up."],
      ];
      for (const [key, sentence] of refusals) assert.equal(await chosen([key]), sentence, key);
      assert.equal(await chosen(['KeyI']), 'Player 1: press the key for down.');
      assert.equal(await chosen(['KeyI']), "I is already this player's up: choose another key for down.");
      assert.equal(await chosen(['Escape']), "Player 1's keys are unchanged.");
      assert.equal(await label(), 'Keyboard: W A S D, F/G');
      // The arrows player sits down: now their keys are Player 2's.
      await page.keyboard.press('ArrowDown');
      await page.click('#seats li:first-child button');
      assert.equal(await chosen(['ArrowLeft']), "← is Player 2's left: choose another key for up.");
      assert.equal(await chosen(['KeyI', 'KeyK', 'KeyJ', 'KeyL', 'KeyO', 'KeyU']), 'New keys: Keyboard: I J K L, O/U.');
      assert.equal(await label(), 'Keyboard: I J K L, O/U');
      assert.equal(await page.$eval('#reset-keys', (button) => button.hidden), false, 'no Reset keys for new keys');
      await fromMenu(page, '#reset-keys');
      assert.equal(await page.$eval('#reset-keys', (button) => button.hidden), true, 'Reset keys with nothing to reset');
      assert.equal(await label(), 'Keyboard: W A S D, F/G');
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('larkspin.keys')));
      assert.deepEqual(stored[1], { up: 'KeyW', down: 'KeyS', left: 'KeyA', right: 'KeyD', a: 'KeyF', b: 'KeyG' });
    });
  },

  // Typing never steers: a room code full of the page's hotkeys goes into
  // its field whole, and the match neither pauses, nor mutes, nor gets a
  // player from the letters.
  async typing_never_steers() {
    await withPage({ test: false }, async (page) => {
      await liveMatch(page).start();
      await startLive(page);
      // A plain web host offers no online play: the panel is opened here
      // for its field alone, in the menu.
      assert.equal(await page.$eval('#online-open', (button) => button.hidden), true, 'Play online offered without a server');
      await page.click('#pause');
      await page.evaluate(() => {
        document.getElementById('online').hidden = false;
      });
      await page.focus('#online-join-code');
      const code = 'abcpqmxz23456789';
      await page.keyboard.type(code.slice(0, 8));
      await page.keyboard.press('Escape');
      await page.keyboard.type(code.slice(8));
      assert.equal(await page.$eval('#online-join-code', (field) => field.value), code);
      assert.equal(await page.$eval('#menu', (menu) => menu.hidden), false, 'typing closed the menu');
      assert.equal(await page.$eval('#pause', (button) => button.textContent), 'Resume', 'typing went on with the match');
      assert.equal(await page.$eval('#mute', (button) => button.getAttribute('aria-pressed')), 'false', 'typing muted');
      assert.ok(!(await page.$eval('#seats', (panel) => panel.textContent)).includes('Keyboard'), 'typing took a seat');
      await page.click('#resume');
      // Out of the field, the same keys are the page's again.
      await page.click('#screen');
      await page.keyboard.press('KeyM');
      assert.equal(await page.$eval('#mute', (button) => button.getAttribute('aria-pressed')), 'true');
    });
  },

  // Alone against the bots on seats 2-4: the page plays larkspin-host's
  // --bots 2,3,4 frame by frame.
  async solo_against_bots_frame_by_frame() {
    const frames = 6000;
    const host = hostFrames(['--bots', '2,3,4', '--frames', String(frames)]);
    await withPage({}, async (page) => {
      await addFingerprints(page);
      const lines = await page.evaluate((frames) => {
        for (const port of [1, 2, 3]) window.larkspin.setSeat(port, 'bot');
        const lines = [];
        for (let i = 0; i < frames; i++) {
          window.larkspin.step(1, [0, 0, 0, 0]);
          lines.push(window.fingerprintLine(`frame ${i + 1}`, window.fingerprintNow()));
        }
        return lines;
      }, frames);
      const first = lines.findIndex((line, i) => line !== host[i]);
      assert.equal(first, -1, `frame ${first + 1} differs:\n  page: ${lines[first]}\n  host: ${host[first]}`);
      assert.equal(lines.length, host.length);
    });
  },

  // The page's own Save keeps the bots' memories and the seats with the
  // match: save, play on, load, play on gives the same frames, and the record
  // comes back byte for byte. The savestate alone (a file) starts the bots afresh.
  async bot_memory_travels_with_save() {
    await withPage({}, async (page) => {
      await addFingerprints(page);
      const playOn = () =>
        page.evaluate(() => {
          const states = [];
          for (let i = 0; i < 400; i++) {
            window.larkspin.step(1, [0, 0, 0, 0]);
            states.push(window.fingerprintNow().state);
          }
          return states;
        });
      await page.evaluate(() => {
        for (const port of [1, 2, 3]) window.larkspin.setSeat(port, 'bot');
        window.larkspin.step(1500, [0, 0, 0, 0]);
      });
      // What Save keeps in storage: the savestate, then the seat record
      // (web/seat_record.h: each seat's BotMemory from byte 16 on, 20 bytes each).
      const stored = () => page.evaluate(() => Array.from(atob(localStorage.getItem('larkspin.savestate')), (c) => c.charCodeAt(0)));
      const memories = (bytes) => bytes.slice(bytes.length - 80);
      const saved = await page.evaluate(() => Array.from(window.larkspin.saveState()));
      await fromMenu(page, '#save');
      assert.equal(await page.$eval('#status', (element) => element.textContent), 'Saved in this browser.');
      const kept = await stored();
      assert.equal(kept.length, saved.length + 96, 'storage holds the savestate and the seat record');
      assert.deepEqual(kept.slice(0, saved.length), saved, 'storage holds another savestate');
      assert.ok(memories(kept).some((byte) => byte !== 0), 'the bots remember nothing');
      const first = await playOn();
      await page.evaluate(() => window.larkspin.setSeat(3, 'nobody'));
      await fromMenu(page, '#load');
      assert.deepEqual(await page.evaluate(() => window.larkspin.seats()), ['nobody', 'bot', 'bot', 'bot'], 'the seats were not loaded');
      assert.deepEqual(await playOn(), first, 'loading gave another continuation');
      // Everything came back byte for byte: saved again at once, the same record.
      await fromMenu(page, '#load');
      await fromMenu(page, '#save');
      assert.deepEqual(await stored(), kept, 'the seat record did not come back as it was saved');
      // The core's savestate alone (a file): the same match, the bots without their memory.
      assert.ok(await page.evaluate((bytes) => window.larkspin.loadState(new Uint8Array(bytes)), saved));
      await fromMenu(page, '#save');
      const fresh = await stored();
      assert.deepEqual(fresh.slice(0, saved.length), saved, 'the loaded match differs');
      assert.ok(memories(fresh).every((byte) => byte === 0), 'the bots kept their memory over a loaded file');
    });
  },

  // The live page with nobody at the controls: every seat is a bot's, and
  // robots 2-4 move within 300 frames.
  async live_page_bots_move() {
    const layout = savestateLayout();
    await withPage({ test: false }, async (page) => {
      await page.waitForFunction(() => !document.getElementById('start').disabled);
      const shown = await page.$$eval('#seats li .who', (items) => items.map((item) => item.textContent));
      assert.deepEqual(shown, ['Bot', 'Bot', 'Bot', 'Bot']);
      const saved = () =>
        page.evaluate(() => {
          document.getElementById('save').click();
          return Array.from(atob(localStorage.getItem('larkspin.savestate')), (c) => c.charCodeAt(0));
        });
      const start = matchIn(Uint8Array.from(await saved()), layout);
      await page.click('#start');
      const firstMoved = [null, null, null, null];
      for (let i = 0; i < 200 && firstMoved.slice(1).includes(null); i++) {
        const now = matchIn(Uint8Array.from(await saved()), layout);
        now.robots.forEach((robot, p) => {
          if (firstMoved[p] === null && (robot.x !== start.robots[p].x || robot.y !== start.robots[p].y)) firstMoved[p] = now.frame;
        });
        await new Promise((done) => setTimeout(done, 50));
      }
      for (const p of [1, 2, 3]) {
        assert.ok(firstMoved[p] !== null && firstMoved[p] <= 300, `robot ${p + 1} first seen moved at frame ${firstMoved[p]}`);
      }
    });
  },

  // The canvas holds the core's frame; on the page it is scaled by a whole
  // factor with crisp pixels.
  async canvas_shows_the_frame_scaled() {
    await withPage({ viewport: { width: 1100, height: 900 } }, async (page) => {
      await playGolden(page, 900);
      const drawn = await page.evaluate(() => {
        const frame = window.larkspin.frame();
        const canvas = document.getElementById('screen');
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let wrong = 0;
        const colours = new Set();
        for (let i = 0; i < frame.length / 4; i++) {
          const [b, g, r] = frame.subarray(i * 4, i * 4 + 3);
          colours.add((r << 16) | (g << 8) | b);
          if (pixels[i * 4] !== r || pixels[i * 4 + 1] !== g || pixels[i * 4 + 2] !== b || pixels[i * 4 + 3] !== 255) wrong++;
        }
        return { wrong, colours: colours.size, size: [canvas.clientWidth, canvas.clientHeight] };
      });
      assert.ok(drawn.colours > 20, `a frame of only ${drawn.colours} colours`);
      assert.equal(drawn.wrong, 0, 'canvas pixels differ from the frame');
      assert.deepEqual(drawn.size, [width * 2, height * 2], 'not scaled by 2 in a 1100 x 900 window');

      // What the browser shows: every game pixel a 2 x 2 square of its colour.
      const shot = await (await page.$('#screen')).screenshot({ encoding: 'base64' });
      const wrongOnScreen = await page.evaluate(async (png, width) => {
        // Decoded here, not fetched: the page's policy lets it connect only to its own site.
        const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0);
        const shown = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        const frame = window.larkspin.frame();
        let wrong = 0;
        for (let y = 0; y < bitmap.height; y++) {
          for (let x = 0; x < bitmap.width; x++) {
            const at = (y * bitmap.width + x) * 4;
            const from = ((y >> 1) * width + (x >> 1)) * 4;
            if (shown[at] !== frame[from + 2] || shown[at + 1] !== frame[from + 1] || shown[at + 2] !== frame[from]) wrong++;
          }
        }
        return { wrong, size: [bitmap.width, bitmap.height] };
      }, shot, width);
      assert.deepEqual(wrongOnScreen, { wrong: 0, size: [width * 2, height * 2] });

      // The page fits the picture when the window's resize reaches it: wait
      // for that (a busy machine may take a while), then look.
      await page.setViewport({ width: 700, height: 600, deviceScaleFactor: 1 });
      await page.waitForFunction(([w, h]) => {
        const canvas = document.getElementById('screen');
        return canvas.clientWidth === w && canvas.clientHeight === h;
      }, { polling: 50, timeout: 5000 }, [width, height]).catch(() => {});
      const small = await page.$eval('#screen', (canvas) => [canvas.clientWidth, canvas.clientHeight]);
      assert.deepEqual(small, [width, height], 'not at its own size in a 700 x 600 window');
    });
  },

  // The page's AudioWorklet plays the core's samples unchanged, in order
  // (rendered by an OfflineAudioContext at 48 kHz).
  async audio_worklet_plays_the_samples_unchanged() {
    await withPage({}, async (page) => {
      await playGolden(page, 700);
      const result = await renderThroughWorklet(page, { volume: 'full' });
      assert.equal(result.samples, 12 * 1600);
      assert.ok(result.nonZero > 1000, `only ${result.nonZero} samples of sound`);
      assert.ok(result.offset >= 0, 'the rendered sound is not the core\'s samples after silence');
    });
  },

  // Save, play on, load: the same continuation, from storage and from the
  // file Download gives (the core's savestate byte for byte; Save downloads
  // nothing). Files the core refuses leave the match as it was.
  async save_and_load() {
    const downloads = mkdtempSync(join(tmpdir(), 'larkspin-downloads-'));
    try {
      await withPage({}, async (page, { messages }) => {
        await addFingerprints(page);
        const cdp = await page.createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
        const pads = [RIGHT | A, LEFT, UP | B, DOWN | A];
        const status = () => page.$eval('#status', (element) => element.textContent);
        const playOn = () => page.evaluate((pads) => window.larkspin.step(300, pads) || window.fingerprintNow(), pads);

        await fromMenu(page, '#load');
        assert.match(await status(), /^Nothing saved in this browser yet\./);

        await playGolden(page, 1200);
        const saved = await page.evaluate(() => Array.from(window.larkspin.saveState()));
        await fromMenu(page, '#save');
        assert.match(await status(), /^Saved in this browser\./);
        await fromMenu(page, '#download');
        assert.match(await status(), /^Downloaded as larkspin\.state\./);
        const after = await playOn();

        await fromMenu(page, '#load');
        assert.match(await status(), /^Loaded the match saved in this browser\./);
        assert.deepEqual(await playOn(), after, 'loading from storage gave another continuation');

        let file = '';
        for (let i = 0; i < 100 && !file; i++) {
          file = readdirSync(downloads).find((name) => name === 'larkspin.state') ?? '';
          if (!file) await new Promise((done) => setTimeout(done, 50));
        }
        assert.ok(file, 'no larkspin.state downloaded');
        assert.deepEqual(readdirSync(downloads), ['larkspin.state'], 'Save downloaded something too');
        const downloaded = readFileSync(join(downloads, file));
        assert.deepEqual(Array.from(downloaded), saved, 'the download is not the savestate');
        const input = await page.$('#load-file');
        await input.uploadFile(join(downloads, file));
        await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Loaded larkspin.state'));
        assert.deepEqual(await playOn(), after, 'loading the file gave another continuation');

        const layout = savestateLayout();
        const header = downloaded.subarray(0, layout.header_size);
        const version = layout.version_offset;
        const refused = [
          ['noise.state', Buffer.from(Array.from({ length: downloaded.length }, (_, i) => (i * 97 + 13) & 0xff))],
          ['short.state', downloaded.subarray(0, downloaded.length - 1)],
          ['empty.state', Buffer.alloc(0)],
          ['damaged.state', Buffer.concat([header, Buffer.alloc(downloaded.length - layout.header_size, 0xff)])],
          ['version2.state', Buffer.concat([downloaded.subarray(0, version), Buffer.from([2, 0, 0, 0]), downloaded.subarray(version + 4)])],
        ];
        for (const [name, bytes] of refused) {
          const before = await page.evaluate(() => window.fingerprintNow().state);
          writeFileSync(join(downloads, name), bytes);
          await input.uploadFile(join(downloads, name));
          await page.waitForFunction((name) => document.getElementById('status').textContent.startsWith(`Could not load ${name}:`), {}, name);
          assert.equal(
            await status(),
            `Could not load ${name}: it is not a savestate of this larkspin. The match goes on as it was.`,
          );
          assert.equal(await page.evaluate(() => window.fingerprintNow().state), before, `${name} changed the match`);
        }
        // Storage that something else wrote to.
        for (const stored of ['%%% not base64', btoa(layout.magic)]) {
          const before = await page.evaluate(() => window.fingerprintNow().state);
          await page.evaluate((stored) => localStorage.setItem('larkspin.savestate', stored), stored);
          await fromMenu(page, '#load');
          assert.equal(
            await status(),
            'Could not load the match saved in this browser: it is not a savestate of this larkspin. The match goes on as it was.',
          );
          assert.equal(await page.evaluate(() => window.fingerprintNow().state), before, `"${stored}" changed the match`);
        }
        assert.ok(messages.includes('warn: [larkspin] not a savestate of this larkspin'), 'the core gave no warning');
      });
    } finally {
      rmSync(downloads, { recursive: true, force: true });
    }
  },

  // The page as a player sees it: no test interface, a click starts the
  // match on the audio clock and the picture moves. With LARKSPIN_SCREENSHOT
  // set, a screenshot of the page playing is written there. Hidden, it waits.
  async click_to_play_runs_the_match() {
    const fetched = [];
    const watchFetches = (page) => page.on('request', (request) => fetched.push(new URL(request.url()).pathname));
    const options = { test: false, beforeLoad: watchFetches, viewport: { width: 1100, height: 900 } };
    await withPage(options, async (page) => {
      assert.equal(await page.evaluate(() => window.larkspin), undefined, 'the test interface is there without ?test');
      await page.waitForFunction(() => !document.getElementById('start').disabled);
      assert.equal(await page.$eval('#start', (button) => button.textContent), 'Click to play');
      const picture = () =>
        page.$eval('#screen', (canvas) => {
          const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          let sum = 0;
          for (let i = 0; i < pixels.length; i += 7) sum = (sum * 31 + pixels[i]) >>> 0;
          return sum;
        });
      // The match's frame counter, from a savestate the Save button keeps,
      // and the page's clock at the same moment.
      const match = liveMatch(page);
      await match.start();
      const frameAndTime = match.now;
      const frameNow = match.frame;

      const blank = await picture();
      await page.click('#start');
      await page.waitForFunction(() => document.getElementById('start').hidden);
      await page.keyboard.down('ArrowRight');
      await sleep(500);
      const first = { picture: await picture(), ...(await frameAndTime()) };
      await sleep(1500);
      const second = { picture: await picture(), ...(await frameAndTime()) };
      await page.keyboard.up('ArrowRight');
      assert.notEqual(first.picture, blank, 'nothing drawn after the click');
      assert.notEqual(second.picture, first.picture, 'the picture stands still');
      const seconds = (second.time - first.time) / 1000;
      const frames = second.frame - first.frame;
      console.log(`live: ${frames} frames in ${seconds.toFixed(3)} s (${(frames / seconds).toFixed(1)} per second)`);
      // Paced by the sound card: not ahead of 60 per second. The audio clock
      // moves in steps of the device's buffer: 100 ms of slack.
      assert.ok(frames > 0 && frames <= seconds * 60 + 6, `${frames} frames in ${seconds} s`);
      assert.match(await page.$eval('#status', (element) => element.textContent), /^Saved/);
      if (process.env.LARKSPIN_SCREENSHOT) await page.screenshot({ path: process.env.LARKSPIN_SCREENSHOT });

      // While the tab is hidden the match waits; shown again it stays paused
      // until the player goes on. (A headless browser has no tabs to hide
      // behind: the page is told so.)
      await setHidden(page, true);
      await sleep(200);
      const paused = await frameNow();
      await sleep(1000);
      assert.equal(await frameNow(), paused, 'the match went on while hidden');
      await setHidden(page, false);
      await sleep(500);
      assert.equal(await frameNow(), paused, 'the match went on by itself when shown again');
      await page.click('#pause');
      await sleep(1000);
      assert.ok((await frameNow()) > paused, 'the match did not go on when resumed');

      // A player's page never fetches the test interface (the page's other modules, yes).
      assert.ok(fetched.includes('/controls.js'), `the fetches seen: ${fetched.join(' ')}`);
      assert.ok(!fetched.includes('/test-interface.js'), "the player's page fetched the test interface");
    });
  },
  // Pause and resume on the live page, every way: while paused the match
  // stands still to the byte, the sound card is suspended and the worklet
  // gets no samples; resumed, the match goes on from there. New match's
  // question does not pause it; the volume reaches the live sound.
  async pause_and_resume() {
    const beforeLoad = async (page) => {
      await page.evaluateOnNewDocument(fakePads);
      await page.evaluateOnNewDocument(watchSound);
    };
    await withPage({ test: false, beforeLoad }, async (page) => {
      const match = liveMatch(page);
      await match.start();
      await page.evaluate(() => window.fakePads.connect(0, 'Start pad'));
      await startLive(page);
      const pressStart = async () => {
        await page.evaluate(() => window.fakePads.set(0, [9], [0, 0]));
        await sleep(150);
        await page.evaluate(() => window.fakePads.set(0, [], [0, 0]));
        await sleep(150);
      };
      const ways = {
        'the P key': () => page.keyboard.press('KeyP'),
        'the Esc key': () => page.keyboard.press('Escape'),
        'the button': () => page.click('#pause'),
        "a pad's Start": pressStart,
        'the window losing focus': () => page.evaluate(() => window.dispatchEvent(new Event('blur'))),
        'the page hidden, then shown': async () => {
          await setHidden(page, true);
          await sleep(100);
          await setHidden(page, false);
        },
      };
      // How it pauses, how it goes on.
      const table = [
        ['the P key', 'the P key'],
        ['the Esc key', 'the Esc key'],
        ['the button', 'the button'],
        ["a pad's Start", "a pad's Start"],
        ['the window losing focus', 'the P key'],
        ['the page hidden, then shown', 'the button'],
      ];
      const sound = () =>
        page.evaluate(() => ({ state: window.soundSeen.contexts[0].state, posts: window.soundSeen.posts }));
      const pauseButton = () => page.$eval('#pause', (button) => button.textContent);
      for (const [pauseBy, resumeBy] of table) {
        const label = `paused by ${pauseBy}, resumed by ${resumeBy}`;
        await page.waitForFunction(() => window.soundSeen.contexts[0].state === 'running');
        await sleep(300);
        await ways[pauseBy]();
        await page.waitForFunction(() => window.soundSeen.contexts[0].state === 'suspended');
        assert.equal(await pauseButton(), 'Resume', label);
        assert.match(await statusOf(page), /^Paused: /, label);
        assert.deepEqual(await page.$eval('#menu', (menu) => [menu.hidden, menu.querySelector('h2').textContent]), [false, 'Paused'],
          `${label}: the picture does not show the pause`);
        const paused = { ...(await match.now()), ...(await sound()) };
        await sleep(500);
        const later = { ...(await match.now()), ...(await sound()) };
        assert.ok(paused.frame > 0, `${label}: nothing played before the pause`);
        assert.equal(later.frame, paused.frame, `${label}: frames ran while paused`);
        assert.equal(later.state, paused.state, `${label}: the match changed while paused`);
        assert.equal(later.posts, paused.posts, `${label}: sound was sent while paused`);
        await ways[resumeBy]();
        await page.waitForFunction(() => window.soundSeen.contexts[0].state === 'running');
        await sleep(500);
        const resumed = { ...(await match.now()), ...(await sound()) };
        assert.equal(await pauseButton(), 'Pause', label);
        assert.equal(await page.$eval('#menu', (menu) => menu.hidden), true, `${label}: the menu stayed over the picture`);
        assert.ok(resumed.frame > paused.frame, `${label}: the match did not go on`);
        assert.ok(resumed.posts > paused.posts, `${label}: no sound after resuming`);
      }

      // "New match" asks in a dialog, which takes the window's focus for a
      // moment: the new match plays on, not paused by that.
      const questions = [];
      page.on('dialog', (dialog) => {
        questions.push(dialog.message());
        return dialog.accept();
      });
      const old = await match.frame();
      await fromMenu(page, '#new-match');
      await sleep(500);
      assert.equal(questions.length, 1, 'New match did not ask');
      assert.equal(await pauseButton(), 'Pause', 'the question paused the match');
      const renewed = await match.frame();
      assert.ok(renewed > 0 && renewed < old, `frame ${renewed} after New match at frame ${old}`);

      // The volume reaches the live sound: M mutes, the slider sets the gain.
      const gain = () => page.evaluate(() => window.soundSeen.gains.map((node) => node.gain.value));
      assert.deepEqual(await gain(), [1]);
      await page.keyboard.press('KeyM');
      assert.deepEqual(await gain(), [0], 'M did not mute the live sound');
      await page.$eval('#volume', (slider) => {
        slider.value = '25';
        slider.dispatchEvent(new Event('input'));
      });
      assert.deepEqual(await gain(), [0.25], 'the slider did not set the live gain');
    });
  },

  // "New match" restarts: asked first when the match has begun, then the
  // state is the one the page started with and the golden match plays again.
  async new_match_restarts() {
    const golden = goldenMatch();
    await withPage({}, async (page) => {
      await addFingerprints(page);
      let answer = true;
      const questions = [];
      page.on('dialog', (dialog) => {
        questions.push(dialog.message());
        return answer ? dialog.accept() : dialog.dismiss();
      });
      const stateNow = () => page.evaluate(() => window.fingerprint(window.larkspin.saveState()));
      const first = await stateNow();
      // Frames played first, the answer to the question, whether it is asked, whether the match restarts.
      const table = [
        { frames: 0, answer: true, asked: false, restarts: true },
        { frames: 300, answer: false, asked: true, restarts: false },
        { frames: 300, answer: true, asked: true, restarts: true },
      ];
      for (const row of table) {
        const label = JSON.stringify(row);
        await playGolden(page, row.frames);
        const before = await stateNow();
        answer = row.answer;
        questions.length = 0;
        await fromMenu(page, '#new-match');
        assert.equal(questions.length, row.asked ? 1 : 0, `${label}: ${questions.length} questions`);
        if (row.asked) assert.match(questions[0], /^Start a new match\?/, label);
        assert.equal(await stateNow(), row.restarts ? first : before, label);
        if (row.restarts) assert.equal(await statusOf(page), 'A new match.', label);
      }
      const lines = await page.evaluate((pads) => {
        return pads.map((p, i) => {
          window.larkspin.step(1, p);
          return window.fingerprintLine(`frame ${i + 1}`, window.fingerprintNow());
        });
      }, golden.pads.slice(0, 120));
      assert.deepEqual(lines, golden.frames.slice(0, 120), 'the new match is not the golden match from its start');
    });
  },

  // The volume slider and Mute (the button or M): the worklet's output is the
  // core's samples times the volume, silent when muted, and the setting
  // outlasts a reload.
  async volume_and_mute() {
    await withPage({}, async (page) => {
      const control = () =>
        page.evaluate(() => ({
          level: Number(document.getElementById('volume').value),
          muted: document.getElementById('mute').getAttribute('aria-pressed') === 'true',
        }));
      const setLevel = (level) =>
        page.$eval(
          '#volume',
          (slider, level) => {
            slider.value = String(level);
            slider.dispatchEvent(new Event('input'));
          },
          level,
        );
      // What is done, then the control and the gain the sound plays at.
      const table = [
        ['nothing (the default)', async () => {}, { level: 100, muted: false }, 1],
        ['M', () => page.keyboard.press('KeyM'), { level: 100, muted: true }, 0],
        ['the slider to 50', () => setLevel(50), { level: 50, muted: false }, 0.5],
        ['M', () => page.keyboard.press('KeyM'), { level: 50, muted: true }, 0],
        ['the Mute button', () => page.click('#mute'), { level: 50, muted: false }, 0.5],
        ['the Mute button', () => page.click('#mute'), { level: 50, muted: true }, 0],
      ];
      await playGolden(page, 700);
      const base = await saveBase(page); // each row's sound is played from here
      for (const [what, act, expected, gain] of table) {
        await act();
        assert.deepEqual(await control(), expected, what);
        await page.evaluate((base) => window.larkspin.loadState(new Uint8Array(base)), base);
        const result = await renderThroughWorklet(page, { volume: 'stored' });
        assert.equal(result.gain, gain, `${what}: the stored volume`);
        assert.ok(result.nonZero > 1000, `${what}: only ${result.nonZero} samples of sound`);
        assert.ok(result.offset >= 0, `${what}: the output is not the samples times ${gain}`);
      }
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
      assert.deepEqual(await control(), table.at(-1)[2], 'the setting did not outlast a reload');
    });
  },

  // A page on a name other than localhost over plain http is not a secure
  // one: no sound, so it runs on the display's clock, not faster than 60
  // frames a second, and says so in one line. It pauses as the page with
  // sound does, and the line is back when it goes on.
  async insecure_page_runs_silently() {
    await withPage({ test: false, host: 'larkspin.test' }, async (page) => {
      assert.equal(await page.evaluate(() => window.isSecureContext), false, 'the page is a secure one');
      const match = liveMatch(page);
      await match.start();
      await startLive(page);
      const noSound =
        "No sound (browsers give sound workers only to secure pages, HTTPS or localhost), so the game runs silently on the display's clock at 60 frames a second.";
      assert.equal(await statusOf(page), noSound);
      await sleep(300);
      await page.keyboard.press('KeyP');
      assert.match(await statusOf(page), /^Paused: /);
      await page.keyboard.press('KeyP');
      assert.equal(await statusOf(page), noSound, 'the line did not come back after the pause');
      await page.keyboard.press('KeyP');
      await sleep(100);
      const paused = await match.now();
      await sleep(400);
      assert.equal((await match.now()).state, paused.state, 'the match changed while paused');
      await page.keyboard.press('KeyP');
      await sleep(300);
      const first = await match.now();
      await sleep(2000);
      const second = await match.now();
      const seconds = (second.time - first.time) / 1000;
      const frames = second.frame - first.frame;
      console.log(`without sound: ${frames} frames in ${seconds.toFixed(3)} s`);
      assert.ok(frames > 0, 'no frames without sound');
      // Each reading is the match as the last display frame left it, and a
      // frame runs from half a frame before its time: on a busy machine the
      // first reading can trail its own clock by two late display frames, the
      // second lead it by half a frame, hence the 4 frames of slack.
      assert.ok(frames <= seconds * 60 + 4, `${frames} frames in ${seconds} s: faster than 60 a second`);
    });
  },

  // Tab reaches every control the page shows, and Enter or Space works it.
  async keyboard_reaches_and_works_every_control() {
    await withPage({ test: false, viewport: { width: 1100, height: 900 } }, async (page) => {
      const match = liveMatch(page);
      await match.start(); // no downloads
      page.on('dialog', (dialog) => dialog.accept());
      await page.waitForFunction(() => !document.getElementById('start').disabled);

      // Once round the page from its start, and again with the menu open:
      // nothing shown left out.
      const roundThePage = async (when) => {
        await page.evaluate(() => document.activeElement?.blur());
        const reached = [];
        for (let presses = 0; presses < 60; presses++) {
          await page.keyboard.press('Tab');
          const control = await focusedControl(page);
          if (control === reached[0]) break;
          reached.push(control);
        }
        const shown = await shownControls(page);
        assert.ok(shown.length >= 8, `${when}: the controls shown: ${shown.join(', ')}`);
        assert.deepEqual(shown.filter((control) => !reached.includes(control)), [], `${when}: Tab reached only ${reached.join(', ')}`);
      };
      await roundThePage('the menu closed');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('menu').hidden);
      await roundThePage('the menu open');
      await page.keyboard.press('Escape');

      const status = () => statusOf(page);
      const text = (selector) => page.$eval(selector, (element) => element.textContent);
      const attribute = (selector, name) => page.$eval(selector, (element, name) => element.getAttribute(name), name);
      const noise = join(mkdtempSync(join(tmpdir(), 'larkspin-keys-')), 'noise.state');
      writeFileSync(noise, Buffer.alloc(200, 7));
      // Each control, reached by Tab, worked by a key, and what it does then.
      const menuOpen = () => page.$eval('#menu', (menu) => !menu.hidden);
      const table = [
        ['#start', 'Enter', async () => {
          await page.waitForFunction(() => document.getElementById('start').hidden);
          assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the game did not take the focus');
        }],
        // The bar's Pause opens the menu, with the keyboard on Resume.
        ['#pause', 'Enter', async (pressed) => {
          await pressed();
          assert.equal(await text('#pause'), 'Resume');
          assert.ok(await menuOpen(), 'the menu did not open');
          assert.equal(await page.evaluate(() => document.activeElement.id), 'resume');
        }],
        ['#save', 'Space', async () => assert.equal(await status(), 'Saved in this browser.')],
        ['#download', 'Space', async () => assert.equal(await status(), 'Downloaded as larkspin.state.')],
        [
          '#load-file-button',
          'Enter',
          async (pressed) => {
            // The browser's file chooser, caught before the key goes down.
            const cdp = await page.createCDPSession();
            await cdp.send('Page.enable');
            await cdp.send('Page.setInterceptFileChooserDialog', { enabled: true });
            const opened = new Promise((done) => cdp.once('Page.fileChooserOpened', done));
            await pressed();
            const { backendNodeId } = await opened;
            await cdp.send('DOM.setFileInputFiles', { files: [noise], backendNodeId });
            await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Could not load'));
            assert.equal(await status(), 'Could not load noise.state: it is not a savestate of this larkspin. The match goes on as it was.');
          },
        ],
        [
          '#fullscreen',
          'Enter',
          async (pressed) => {
            await pressed();
            await page.waitForFunction(() => document.fullscreenElement !== null);
            await page.evaluate(() => document.exitFullscreen()); // Esc, for a player
          },
        ],
        ['#volume', 'ArrowLeft', async () => assert.equal(await page.$eval('#volume', (slider) => slider.value), '99')],
        // Resume closes the menu and gives the keyboard back to the game.
        ['#resume', 'Enter', async (pressed) => {
          await pressed();
          assert.equal(await text('#pause'), 'Pause');
          assert.ok(!(await menuOpen()), 'the menu stayed open');
          assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
        }],
        [
          '#seats li:first-child button',
          'Space',
          async () => {
            assert.equal(await text('#seats li:first-child button'), 'Add bot');
            assert.equal(await focusedControl(page), 'button# Seat 1: add bot', 'the seat lost the focus');
          },
        ],
        ['#mute', 'Space', async () => assert.equal(await attribute('#mute', 'aria-pressed'), 'true')],
        ['#pause', 'Space', async (pressed) => {
          await pressed();
          assert.ok(await menuOpen(), 'Space did not open the menu');
        }],
        ['#load', 'Enter', async () => {
          assert.equal(await status(), 'Loaded the match saved in this browser.');
          assert.ok(!(await menuOpen()), 'the menu stayed open over the loaded match');
        }],
        ['#pause', 'Enter', async (pressed) => {
          await pressed();
          assert.ok(await menuOpen());
        }],
        ['#new-match', 'Enter', async () => {
          assert.equal(await status(), 'A new match.');
          assert.equal(await text('#pause'), 'Pause', 'the new match did not go on');
        }],
      ];
      // From the picture, the page's first stop, so that Tab never leaves the
      // page (the window's losing focus would pause the match).
      for (const [selector, key, check] of table) {
        await page.focus('#screen');
        await tabTo(page, selector);
        const pressed = () => page.keyboard.press(key);
        if (check.length === 0) await pressed();
        await check(pressed);
      }
      // The arrows on the slider were the slider's: no keyboard took a seat.
      assert.ok(!(await page.$eval('#seats', (panel) => panel.textContent)).includes('Keyboard'), 'the arrows took a seat');
    });
  },

  // Without its WebAssembly file the page says in a sentence that the game
  // could not start, and the loader's words go to the console only.
  async missing_webassembly_is_told_plainly() {
    const withoutWasm = async (page) => {
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        if (request.url().endsWith('.wasm')) request.respond({ status: 404, contentType: 'text/plain', body: 'not found\n' });
        else request.continue();
      });
    };
    await withPage({ test: false, beforeLoad: withoutWasm, expectErrors: true }, async (page, { errors }) => {
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      assert.equal(await statusOf(page), 'The game could not start: its WebAssembly file did not load.');
      assert.equal(await page.$eval('#start', (button) => button.hidden), true, 'the start button is still shown');
      const shown = await page.evaluate(() => document.body.innerText);
      assert.ok(!shown.includes('Loading') && !shown.includes('Aborted'), `the page shows: ${shown}`);
      assert.ok(errors.some((error) => error.includes('WebAssembly file did not load')), `the console: ${errors.join(' | ')}`);
    });
  },

  // An exception inside the frame loop stops the match and the page says so.
  async error_in_the_loop_is_shown() {
    await withPage({ test: false, expectErrors: true }, async (page, { errors }) => {
      const match = liveMatch(page);
      await match.start();
      await startLive(page);
      const before = await match.frame();
      await sleep(300);
      assert.ok((await match.frame()) > before, 'the match does not run');
      // The loop asks for the gamepads every frame: now that fails.
      await page.evaluate(() => {
        navigator.getGamepads = () => {
          throw new Error('the gamepads broke');
        };
      });
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('The game stopped'));
      const said = 'The game stopped on an error (the gamepads broke): reload the page to play again.';
      assert.equal(await statusOf(page), said);
      await page.keyboard.press('KeyP');
      assert.equal(await statusOf(page), said, 'P paused a stopped game');
      assert.ok(errors.some((error) => error.includes('the gamepads broke')), `the console: ${errors.join(' | ')}`);
      const stopped = await match.frame();
      await sleep(500);
      assert.equal(await match.frame(), stopped, 'the match went on after the error');
    });
  },

  // After one visit the page installs as an app and, with the server gone,
  // a reload still plays.
  async plays_offline_after_one_visit() {
    await withPage({ test: false }, async (page, { server, url }) => {
      const [kept, ...others] = Object.values(await keptOffline(page));
      assert.deepEqual(others, [], 'more than one version kept');
      for (const path of ['/', '/main.js', '/larkspin-core.js', '/larkspin-core.wasm', '/sound-worklet.js', '/manifest.webmanifest']) {
        assert.ok(kept.includes(path), `${path} is not kept: ${kept.join(' ')}`);
      }
      assert.ok(!kept.includes('/test-interface.js'), 'the test interface is kept');
      const cdp = await page.createCDPSession();
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, [], 'the page does not install as an app');

      server.close();
      server.closeAllConnections();
      await assert.rejects(fetch(url), 'the server still answers');
      await page.reload({ waitUntil: 'load' });
      const match = liveMatch(page);
      await match.start();
      await startLive(page);
      const first = await match.frame();
      await sleep(500);
      assert.ok((await match.frame()) > first, 'the match does not run offline');
    });
  },

  // A new version of the site (a new sw.js) replaces the kept one: the visit
  // after it shows the new page, and the old version's files are gone.
  async new_version_replaces_the_kept_one() {
    const site = mkdtempSync(join(tmpdir(), 'larkspin-site-'));
    try {
      cpSync(process.env.LARKSPIN_WEB_SITE, site, { recursive: true });
      await withPage({ test: false, site }, async (page) => {
        const [oldName] = Object.keys(await keptOffline(page));
        const index = readFileSync(join(site, 'index.html'), 'utf8');
        writeFileSync(join(site, 'index.html'), index.replace('<title>', '<meta name="larkspin-version" content="2">\n<title>'));
        const worker = readFileSync(join(site, 'sw.js'), 'utf8');
        writeFileSync(join(site, 'sw.js'), worker.replace(/const version = '([0-9a-f]+)'/, "const version = '$1-2'"));
        const newVersion = () => page.$('meta[name="larkspin-version"]');

        await page.reload({ waitUntil: 'load' });
        assert.equal(await newVersion(), null, 'the new version came before its service worker');
        await page.waitForFunction((oldName) => caches.keys().then((names) => names.length === 1 && names[0] !== oldName), { polling: 100 }, oldName);
        await page.reload({ waitUntil: 'load' });
        assert.notEqual(await newVersion(), null, 'the next visit still shows the old version');
        await page.waitForFunction(() => !document.getElementById('start').disabled);
      });
    } finally {
      rmSync(site, { recursive: true, force: true });
    }
  },

  // The touch controls at a phone's size, upright and on its side: "Walk"
  // walks player 1 in each of the eight directions, "Shoot" fires, both at
  // once do both (two fingers); the picture takes the screen's width or
  // height, the controls beside or below it and never over it. Screenshots
  // of both go next to LARKSPIN_SCREENSHOT's.
  async touch_plays_port_1() {
    const orientations = [
      { name: 'portrait', width: 390, height: 844, picture: { width: 390, height: 260 } },
      { name: 'landscape', width: 844, height: 390, picture: { width: 585, height: 390 } },
    ];
    // The direction's name, where on the d-pad the finger goes (as parts of its
    // radius), the pad it must play.
    const directions = [
      ['right', 1, 0, RIGHT],
      ['down and right', 0.7, 0.7, DOWN | RIGHT],
      ['down', 0, 1, DOWN],
      ['down and left', -0.7, 0.7, DOWN | LEFT],
      ['left', -1, 0, LEFT],
      ['up and left', -0.7, -0.7, UP | LEFT],
      ['up', 0, -1, UP],
      ['up and right', 0.7, -0.7, UP | RIGHT],
    ];
    const layout = savestateLayout();
    for (const { name, width, height, picture } of orientations) {
      await withPage({ viewport: { width, height, isMobile: true, hasTouch: true } }, async (page) => {
        await addFingerprints(page);
        await playGolden(page, 600);
        const base = await saveBase(page);
        const idle = await stateAfter(page, base, 40, [0, 0, 0, 0]);
        const player1 = async () =>
          matchIn(Uint8Array.from(await page.evaluate(() => Array.from(window.larkspin.saveState()))), layout).robots[0];
        const start = matchIn(Uint8Array.from(base), layout).robots[0];

        // The layout: found by their accessible names, the controls are in the
        // window, large enough for thumbs and off the picture, which fills the
        // screen's width (portrait) or height (landscape).
        const walk = await (await page.$('::-p-aria(Walk)')).boundingBox();
        const shoot = await (await page.$('::-p-aria(Shoot)')).boundingBox();
        const screen = await (await page.$('#screen')).boundingBox();
        assert.deepEqual({ width: screen.width, height: screen.height }, picture, `${name}: the picture's size`);
        assert.ok(name === 'portrait' ? screen.x === 0 : screen.y === 0, `${name}: the picture is not at the window's edge`);
        for (const [what, box] of [['Walk', walk], ['Shoot', shoot]]) {
          const label = `${name}: ${what} at ${JSON.stringify(box)}, the picture at ${JSON.stringify(screen)}`;
          assert.ok(box.width >= 80 && box.height >= 80, `${label}: too small for a thumb`);
          assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height, `${label}: out of the window`);
          const apart = box.x + box.width <= screen.x || box.x >= screen.x + screen.width ||
            box.y + box.height <= screen.y || box.y >= screen.y + screen.height;
          assert.ok(apart, `${label}: over the picture`);
        }
        assert.ok(walk.x < shoot.x, `${name}: Walk is not on the left`);

        const cdp = await page.createCDPSession();
        const touch = (type, points) =>
          cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
        const centre = (box) => [box.x + box.width / 2, box.y + box.height / 2];
        const onWalk = (dx, dy) => [centre(walk)[0] + dx * 0.4 * walk.width, centre(walk)[1] + dy * 0.4 * walk.height];

        // Each row: what is touched, the pads that must play.
        const table = [
          ...directions.map(([what, dx, dy, pad]) => [`Walk ${what}`, [onWalk(dx, dy)], pad, [dx, dy]]),
          ['Shoot', [centre(shoot)], A, null],
          ['Walk right and Shoot at once', [onWalk(1, 0), centre(shoot)], RIGHT | A, [1, 0]],
          ['Walk up and left and Shoot at once', [onWalk(-0.7, -0.7), centre(shoot)], UP | LEFT | A, [-1, -1]],
        ];
        for (const [what, points, pad, way] of table) {
          const label = `${name}: ${what}`;
          await touch('touchStart', points);
          const played = await stateAfter(page, base, 40);
          const at = await player1();
          if (what.startsWith('Walk right and Shoot') && process.env.LARKSPIN_SCREENSHOT) {
            await page.screenshot({ path: join(dirname(process.env.LARKSPIN_SCREENSHOT), `touch-${name}.png`) });
          }
          await touch('touchEnd', []);
          const expected = await stateAfter(page, base, 40, [pad, 0, 0, 0]);
          assert.notEqual(expected, idle, `${label}: these pads change nothing`);
          assert.equal(played, expected, `${label} did not play as ${pad}`);
          if (way) {
            assert.deepEqual([Math.sign(at.x - start.x), Math.sign(at.y - start.y)], way.map(Math.sign), `${label}: player 1 went from ${start.x},${start.y} to ${at.x},${at.y}`);
          }
          assert.equal(await stateAfter(page, base, 40), idle, `${label}: still held after the finger lifted`);
        }
        assert.deepEqual(await page.$$eval('#seats li .who', (items) => items.map((item) => item.textContent)),
          ['Touch', 'Nobody', 'Nobody', 'Nobody'], `${name}: the touch player is not on seat 1`);
      });
    }
  },

  // Four pads with long names on their seats: nothing leaves the window
  // sideways, and on a desktop the whole page stays in it, the picture refitted
  // (a smaller whole factor) when the seats take more room.
  // The theatre: on every screen the picture is as large as it fits beside
  // or above the bar, and nothing needed to play lies outside the window.
  // Desktops get the largest whole scale with the bar below or beside,
  // whichever is larger; phones the room the touch controls leave, with
  // every control at least 44 px square, "Tap to play", no keyboard help and
  // the menu a tap away on the picture. axe-core finds nothing serious,
  // playing or paused. The screenshots go beside the test's others.
  async every_screen_fits_the_game() {
    const screens = [
      // name, window, touch, the scale and the bar's place expected
      ['laptop', 1280, 800, false, 2, 'below'],
      ['laptop-wide', 1366, 768, false, 2, null],
      ['laptop-short', 1366, 657, false, 2, 'beside'],
      ['desktop', 1920, 1080, false, 3, 'below'],
      ['phone-upright', 390, 844, true, 390 / 480, 'touch-portrait'],
      ['phone-on-its-side', 844, 390, true, 390 / 320, 'touch-landscape'],
    ];
    const shots = process.env.LARKSPIN_SCREENSHOT;
    const problems = [];
    for (const [name, width, height, touch, scale, place] of screens) {
      await withPage({ test: false, viewport: { width, height, isMobile: touch, hasTouch: touch } }, async (page) => {
        const label = `${name} (${width} x ${height})`;
        await page.waitForFunction(() => !document.getElementById('start').disabled);
        const shown = (selector) => page.$eval(selector, (element) => element.checkVisibility());
        assert.equal(await page.$eval('#start', (button) => button.textContent), touch ? 'Tap to play' : 'Click to play', label);
        assert.equal(await shown('.keys-only'), !touch, `${label}: the keyboard's help`);
        if (touch) await page.tap('#start');
        else await page.click('#start');
        await page.waitForFunction(() => document.getElementById('start').hidden);
        await sleep(500);

        const layout = await page.evaluate(() => {
          const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
          const root = document.documentElement;
          return {
            place: root.dataset.layout, scale: Number(root.dataset.scale), picture: box('screen'), bar: box('bar'),
            gap: parseFloat(getComputedStyle(document.querySelector('main')).rowGap) || 0,
            scrolls: root.scrollHeight > innerHeight || root.scrollWidth > innerWidth,
          };
        });
        if (place) assert.equal(layout.place, place, `${label}: the bar's place`);
        assert.ok(Math.abs(layout.scale - scale) < 1e-9, `${label}: the picture at ${layout.scale}x, not ${scale}x`);
        assert.equal(layout.scrolls, false, `${label}: the page scrolls`);
        const inWindow = ({ x, y, width: w, height: h }) => x >= 0 && y >= 0 && x + w <= width + 0.5 && y + h <= height + 0.5;
        assert.ok(inWindow(layout.picture), `${label}: the picture ${JSON.stringify(layout.picture)} is not all in the window`);
        if (!touch) {
          // The largest whole scale the bar leaves room for, measured from the
          // bar as laid out: one more would not fit.
          const room = layout.place === 'below'
            ? [width, height - layout.bar.height - layout.gap]
            : [width - layout.bar.width - layout.gap, height];
          assert.equal(Math.floor(Math.min(room[0] / 480, room[1] / 320)), layout.scale, `${label}: the bar leaves room for another scale`);
          assert.ok(inWindow(layout.bar), `${label}: the bar ${JSON.stringify(layout.bar)} is not all in the window`);
        }
        // Every control shown is in the window; on a phone, large enough for a finger.
        const controls = () => page.evaluate(() =>
          Array.from(document.querySelectorAll('button, input, select, a[href], [role="button"]'))
            .filter((control) => control.checkVisibility())
            .map((control) => ({ id: control.id || control.textContent.trim(), ...control.getBoundingClientRect().toJSON() })));
        const checkControls = async (when) => {
          for (const control of await controls()) {
            assert.ok(inWindow(control), `${label}, ${when}: ${control.id} at ${JSON.stringify(control)} is outside the window`);
            if (touch) {
              assert.ok(control.width >= 44 && control.height >= 44,
                `${label}, ${when}: ${control.id} is ${control.width} x ${control.height}, too small for a finger`);
            }
          }
        };
        await checkControls('playing');
        if (shots) await page.screenshot({ path: shots.replace(/\.png$/, `-${name}.png`) });
        problems.push(...(await accessibilityProblems(page)).map((problem) => `${label}, playing: ${problem}`));

        // The menu over the picture: from the Menu button on a phone, the bar's Pause elsewhere.
        if (touch) await page.tap('#menu-button');
        else await page.click('#pause');
        await page.waitForFunction(() => !document.getElementById('menu').hidden);
        assert.equal(await page.$eval('#menu-title', (title) => title.textContent), 'Paused', label);
        const menu = await page.$eval('#menu', (element) => element.getBoundingClientRect().toJSON());
        assert.ok(menu.x >= layout.picture.x - 0.5 && menu.right <= layout.picture.right + 0.5 || touch, `${label}: the menu is not over the picture`);
        if (shots) await page.screenshot({ path: shots.replace(/\.png$/, `-${name}-menu.png`) });
        if (touch) {
          // What the menu holds is reached by scrolling the menu, never the page.
          for (const control of await controls()) {
            assert.ok(control.width >= 44 && control.height >= 44, `${label}, the menu: ${control.id} is ${control.width} x ${control.height}`);
          }
        } else {
          await checkControls('the menu open');
        }
        problems.push(...(await accessibilityProblems(page)).map((problem) => `${label}, paused: ${problem}`));
        if (touch) await page.tap('#resume');
        else await page.click('#resume');
        assert.equal(await shown('#menu'), false, `${label}: Resume left the menu open`);
      });
    }
    assert.deepEqual(problems, []);
  },

  // A screen reader hears the match: the live region tells the round's
  // winner and the player's own gems and hearts, never twice within a
  // second, and the picture's label follows.
  async a_screen_reader_hears_the_match() {
    await withPage({}, async (page) => {
      // The arrows' player takes P1; bots play the rest.
      await page.click('#screen');
      await page.keyboard.press('KeyX');
      await page.evaluate(() => {
        for (const port of [1, 2, 3]) window.larkspin.setSeat(port, 'bot');
        window.told = [];
        new MutationObserver(() => window.told.push([performance.now(), document.getElementById('announce').textContent]))
          .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
      });
      assert.equal(await page.$eval('#announce', (region) => region.getAttribute('aria-live')), 'polite');
      // Frames in steps of a tenth of a second, as a player would see them go by, to the first round's end.
      let summary = null;
      for (let step = 0; step < 400 && !summary?.roundOver; step++) {
        summary = await page.evaluate(() => {
          window.larkspin.step(60, [0, 0, 0, 0]);
          return window.larkspin.summary();
        });
        await sleep(100);
      }
      assert.ok(summary.roundOver, 'no round was won');
      await sleep(1100);
      await page.evaluate(() => window.larkspin.step(1, [0, 0, 0, 0]));
      const told = await page.evaluate(() => window.told);
      const texts = told.map(([, text]) => text);
      assert.ok(texts.includes(`P${summary.winner + 1} wins round 1.`) ||
        texts.at(-1).startsWith(`P${summary.winner + 1} wins round 1.`), `the win was not told: ${JSON.stringify(texts)}`);
      assert.ok(texts.some((text) => /You, P1: \d+ gems?, \d+ hearts?\./.test(text)), `P1's gems and hearts were not told: ${JSON.stringify(texts)}`);
      told.slice(1).forEach(([at], i) => assert.ok(at - told[i][0] >= 999, `told twice within ${at - told[i][0]} ms`));
      assert.match(await page.$eval('#screen', (canvas) => canvas.getAttribute('aria-label')), /^The match, round 1: P1 \d+ gems \d+ hearts, /);
    });
  },

  async layout_holds_long_pad_names() {
    const names = [
      'Northwind Wireless Controller for Windows and Android Gen II',
      'Kestrel Arcade Fightstick Tournament Edition Dual Mode Black',
      'Generic USB Joystick With Twin Analogue Sticks And Vibration',
      'Harbour Labs Retro Gamepad Bluetooth Low Energy Rev. 4 Blue!',
    ];
    assert.ok(names.every((padName) => padName.length === 60));
    const table = [
      { viewport: { width: 1280, height: 800 }, desktop: true, scales: null },
      // The long names make the bar taller (below) or take its width
      // (beside): the picture keeps its 2x either way.
      { viewport: { width: 1280, height: 870 }, desktop: true, scales: [2, 2] },
      { viewport: { width: 390, height: 844, isMobile: true, hasTouch: true }, desktop: false, scales: null },
    ];
    for (const { viewport, desktop, scales } of table) {
      const label = `${viewport.width} x ${viewport.height}`;
      await withPage({ viewport, beforeLoad: (page) => page.evaluateOnNewDocument(fakePads) }, async (page) => {
        const afterLayout = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        const scale = () => page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().width / canvas.width);
        await afterLayout();
        const before = await scale();
        await page.evaluate((names) => {
          names.forEach((padName, index) => {
            window.fakePads.connect(index, padName);
            window.fakePads.set(index, [0], [0, 0]);
          });
          window.larkspin.step(1);
        }, names);
        await afterLayout();
        assert.deepEqual(await page.$$eval('#seats li .who', (items) => items.map((item) => item.textContent)),
          names.map((padName) => `Pad: ${padName}`), label);
        const after = await scale();
        if (scales) assert.deepEqual([before, after], scales, `${label}: the picture's scale before and after`);
        const out = await page.evaluate((desktop) => {
          const { clientWidth, clientHeight } = document.documentElement;
          const outside = [];
          for (const element of document.querySelectorAll('main, main *')) {
            const box = element.getBoundingClientRect();
            if (box.width === 0 && box.height === 0) continue;
            if (box.left < 0 || box.right > clientWidth || (desktop && (box.top < 0 || box.bottom > clientHeight))) {
              outside.push(`${element.tagName}#${element.id}.${element.className} at ${box.left},${box.top} to ${box.right},${box.bottom}`);
            }
          }
          const { scrollWidth } = document.documentElement;
          if (scrollWidth > clientWidth) outside.push(`the page is ${scrollWidth} px wide in ${clientWidth}`);
          return outside;
        }, desktop);
        assert.deepEqual(out, [], `${label}: out of the window`);
        const touchControls = await page.$$eval('.touch-control', (controls) => controls.map((control) => control.getClientRects().length > 0));
        assert.deepEqual(touchControls, [!desktop, !desktop], `${label}: the touch controls shown only on the touch screen`);
        if (desktop) assert.ok(Number.isInteger(after), `${label}: scaled by ${after}`);
      });
    }
  },

  // The Fullscreen button where the browser offers fullscreen, prefixed or
  // not; without it the button is hidden and nothing throws.
  async fullscreen_only_where_offered() {
    const table = [
      { what: 'the standard API', remove: [], shown: true },
      { what: 'only the prefixed API', remove: ['requestFullscreen'], shown: true },
      { what: 'no API', remove: ['requestFullscreen', 'webkitRequestFullscreen', 'webkitRequestFullScreen'], shown: false },
    ];
    for (const { what, remove, shown } of table) {
      const beforeLoad = (page) =>
        page.evaluateOnNewDocument((remove) => {
          for (const name of remove) delete Element.prototype[name];
        }, remove);
      await withPage({ beforeLoad }, async (page) => {
        // In the menu, with the other items.
        assert.equal(await page.$eval('#fullscreen', (button) => !button.hidden), shown, `${what}: the button shown`);
        if (!shown) {
          await page.evaluate(() => document.getElementById('fullscreen').click());
          return;
        }
        await fromMenu(page, '#fullscreen');
        await page.waitForFunction(() => document.fullscreenElement === document.getElementById('stage'));
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        const [screen, window] = await page.evaluate(() => [
          document.getElementById('screen').getBoundingClientRect().toJSON(),
          [window.innerWidth, window.innerHeight],
        ]);
        assert.ok(screen.width <= window[0] && screen.height <= window[1], `${what}: the picture is larger than the screen`);
        assert.ok(screen.width * 2 > window[0] || screen.height * 2 > window[1], `${what}: the picture does not fill the screen`);
        assert.equal(await statusOf(page), '', `${what}: the page said something`);
      });
    }
  },
  // "My view": the quarter of the picture of the touch player, or of the one
  // human, enlarged to the picture's room; with two humans and no touch
  // player, the whole picture.
  async my_view_shows_ones_quarter() {
    const table = [
      // Seats held before, how the player takes a seat, the port it takes, the
      // picture's size on the page in my view (a whole factor on a desktop:
      // 4 for the quarter; 1 for the whole picture once a second keyboard
      // player's seat has made the bar taller) and without. A touch player
      // alone among the page's devices gets their view by themselves.
      { viewport: { width: 844, height: 390, isMobile: true, hasTouch: true }, held: [0], take: 'touch', port: 1, mine: [585, 390], whole: [585, 390] },
      { viewport: { width: 1000, height: 760 }, held: [0, 1], take: 'KeyD', port: 2, mine: [960, 640], whole: [480, 320] },
    ];
    // The canvas against the last frame's quarter of `port` (or the whole for null).
    const canvasShows = (page, port) =>
      page.evaluate((port) => {
        const canvas = document.getElementById('screen');
        const [width, height] = port === null ? [480, 320] : [240, 160];
        if (canvas.width !== width || canvas.height !== height) return `the canvas is ${canvas.width} x ${canvas.height}`;
        const shown = canvas.getContext('2d').getImageData(0, 0, width, height).data;
        const frame = new DataView(window.larkspin.frame().buffer);
        const [x0, y0] = port === null ? [0, 0] : [(port % 2) * width, Math.floor(port / 2) * height];
        for (let y = 0; y < height; y++) {
          for (let x = 0; x < width; x++) {
            const word = frame.getUint32(((y0 + y) * 480 + x0 + x) * 4, true);
            const at = (y * width + x) * 4;
            if (shown[at] !== ((word >>> 16) & 0xff) || shown[at + 1] !== ((word >>> 8) & 0xff) || shown[at + 2] !== (word & 0xff)) {
              return `pixel ${x},${y} differs`;
            }
          }
        }
        return 'the same';
      }, port);
    for (const { viewport, held, take, port, mine, whole } of table) {
      const label = `${viewport.width} x ${viewport.height}, ${take}`;
      await withPage({ viewport }, async (page) => {
        await playGolden(page, 600);
        await page.evaluate((held) => held.forEach((p) => window.larkspin.setSeat(p, 'human')), held);
        if (take === 'touch') {
          const shoot = await (await page.$('::-p-aria(Shoot)')).boundingBox();
          await page.touchscreen.tap(shoot.x + shoot.width / 2, shoot.y + shoot.height / 2);
        } else {
          await page.click('#screen');
          await page.keyboard.press(take);
          await fromMenu(page, '#my-view');
        }
        await page.evaluate(() => window.larkspin.step(1, [0, 0, 0, 0]));
        assert.equal(await canvasShows(page, port), 'the same', `${label}: my view`);
        const size = await page.$eval('#screen', (canvas) => [canvas.getBoundingClientRect().width, canvas.getBoundingClientRect().height]);
        assert.deepEqual(size, mine, `${label}: my view's size on the page`);
        if (take !== 'touch') {
          await page.keyboard.press('ArrowUp'); // a second human: no one's view to show
          await page.evaluate(() => window.larkspin.step(1, [0, 0, 0, 0]));
          assert.equal(await canvasShows(page, null), 'the same', `${label}: two humans`);
        }
        await fromMenu(page, '#my-view');
        await page.evaluate(() => window.larkspin.step(1, [0, 0, 0, 0]));
        assert.equal(await canvasShows(page, null), 'the same', `${label}: my view off`);
        assert.deepEqual(await page.$eval('#screen', (canvas) => [canvas.getBoundingClientRect().width, canvas.getBoundingClientRect().height]),
          whole, `${label}: the whole picture's size on the page`);
      });
    }
  },

  // Vibration: the touch player's robot (seat 1, golden match) lost two
  // hearts and then a third, its knock-down (larkspin-host --events): a
  // short pulse for each hit and the longer pattern for the knock-down, on
  // the frames shown, from the browser's navigator.vibrate (a fake one
  // here). The Vibration switch stops it and is remembered; where the
  // browser has no navigator.vibrate the switch is not there.
  async vibration_follows_the_touch_players_hits() {
    const { hitPulse, knockDownPattern } = await import('../../web/site/vibration.js');
    const knockedDown = Number(execFileSync(setting('LARKSPIN_HOST'),
      ['--script', `${setting('LARKSPIN_GOLDEN')}.script`, '--frames', '1000', '--events'], { encoding: 'utf8' })
      .match(/^frame (\d+): P1 knocked down/m)[1]);
    const fakeVibrate = () => {
      window.vibrations = [];
      Object.defineProperty(Navigator.prototype, 'vibrate', {
        configurable: true,
        value: (pattern) => window.vibrations.push(pattern) > 0,
      });
    };
    const viewport = { width: 390, height: 844, isMobile: true, hasTouch: true };
    const { pads } = goldenMatch();
    // Plays the golden match from its start (`base`) to the knock-down frame
    // by frame: [frame, pattern] of each vibration.
    const play = (page, base) => page.evaluate(async (pads, base) => {
      if (!(await window.larkspin.loadState(new Uint8Array(base)))) throw new Error('the start was refused');
      window.vibrations.length = 0;
      const felt = [];
      pads.forEach((p, i) => {
        window.larkspin.step(1, p);
        for (const pattern of window.vibrations.splice(0)) felt.push([i + 1, pattern]);
      });
      return felt;
    }, pads.slice(0, knockedDown), base);
    await withPage({ viewport, beforeLoad: (page) => page.evaluateOnNewDocument(fakeVibrate) }, async (page) => {
      const base = await page.evaluate(() => Array.from(window.larkspin.saveState()));
      // The switch is in the menu: offered (not hidden) and on or off.
      const switchState = () => page.$eval('#vibration', (b) => [!b.hidden, b.getAttribute('aria-pressed')]);
      assert.deepEqual(await switchState(), [true, 'true'], 'the switch is not shown, on');
      const shoot = await (await page.$('::-p-aria(Shoot)')).boundingBox();
      await page.touchscreen.tap(shoot.x + shoot.width / 2, shoot.y + shoot.height / 2);
      assert.deepEqual(await page.evaluate(() => window.larkspin.seats()), ['human', 'nobody', 'nobody', 'nobody']);
      const felt = await play(page, base);
      assert.deepEqual(felt.map(([, pattern]) => pattern), [hitPulse, hitPulse, knockDownPattern], JSON.stringify(felt));
      assert.equal(felt.at(-1)[0], knockedDown, 'the knock-down is felt on another frame');
      await fromMenu(page, '#vibration');
      assert.deepEqual(await switchState(), [true, 'false']);
      assert.deepEqual(await play(page, base), [], 'the switch is off, and the phone vibrated');
      await page.reload({ waitUntil: 'load' });
      await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
      assert.deepEqual(await switchState(), [true, 'false'], 'the switch came back on after a reload');
    });
    const noVibrate = () => {
      delete Navigator.prototype.vibrate;
    };
    await withPage({ viewport, beforeLoad: (page) => page.evaluateOnNewDocument(noVibrate) }, async (page) => {
      assert.equal(await page.$eval('#vibration', (b) => b.hidden), true, 'a switch that cannot vibrate');
    });
  },
};

await runCase(cases);
