// The humans' RetroPads, from the page's controls: two keyboard layouts, the
// touch controls (touch.js) and any gamepads (Gamepad API, standard mapping).
// Each takes the first free seat (seat-model.js) when it first presses one
// of its buttons, and plays that seat's port until it leaves (a gamepad also
// by disconnecting). The keyboard layouts can be rebound; the keys are kept in
// the browser's storage.
import { hotkeys, keyName, typing } from './page-keys.js';
import { button } from './retropad.js';
import { touchDevice } from './touch.js';

const keysStorage = 'larkspin.keys';
export const layoutButtons = Object.freeze(['up', 'down', 'left', 'right', 'a', 'b']);
export const defaultLayouts = Object.freeze([
  Object.freeze({ up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight', a: 'KeyX', b: 'KeyZ' }),
  Object.freeze({ up: 'KeyW', down: 'KeyS', left: 'KeyA', right: 'KeyD', a: 'KeyF', b: 'KeyG' }),
]);

// Standard mapping: d-pad buttons 12-15; south (0) and east (1) shoot.
const padButtons = [
  [12, button.up],
  [13, button.down],
  [14, button.left],
  [15, button.right],
  [0, button.b],
  [1, button.a],
];
const stickThreshold = 0.5; // the left stick past half-way counts as the d-pad

export function padMask(gamepad) {
  let mask = 0;
  for (const [index, bit] of padButtons) {
    if (gamepad.buttons[index]?.pressed) mask |= bit;
  }
  const [x = 0, y = 0] = gamepad.axes;
  if (x < -stickThreshold) mask |= button.left;
  if (x > stickThreshold) mask |= button.right;
  if (y < -stickThreshold) mask |= button.up;
  if (y > stickThreshold) mask |= button.down;
  return mask;
}

// "Keyboard: arrows, X/Z", "Keyboard: W A S D, F/G".
export function layoutLabel(layout) {
  const walk = ['up', 'left', 'down', 'right'].map((name) => layout[name]);
  const arrows = walk.join() === 'ArrowUp,ArrowLeft,ArrowDown,ArrowRight';
  return `Keyboard: ${arrows ? 'arrows' : walk.map(keyName).join(' ')}, ${keyName(layout.a)}/${keyName(layout.b)}`;
}

// A pad's id without what browsers add in brackets ("(STANDARD GAMEPAD Vendor: …)").
export const shortPadName = (id) => id.replace(/\s*\(.*$/, '').trim() || id;

function storedLayouts() {
  try {
    const stored = JSON.parse(localStorage.getItem(keysStorage) ?? 'null');
    if (Array.isArray(stored) && stored.length === defaultLayouts.length &&
      stored.every((layout) => layoutButtons.every((name) => typeof layout?.[name] === 'string'))) {
      return stored;
    }
  } catch {
    // storage turned off or holding something else: the default keys
  }
  return defaultLayouts.map((layout) => ({ ...layout }));
}

// `seats`: the seat model (seat-model.js). `say(text)` tells the player what to press while rebinding.
// `touch`: the touch controls (createTouch), whose player holds the seat of `touchDevice`.
export function createControls(target, seats, say = () => {}, touch = null) {
  const layouts = storedLayouts();
  const held = layouts.map(() => 0); // each layout's held buttons
  let rebinding = null; // { layout, next, codes } while keys are being chosen
  const keysDevice = (n) => `keys${n + 1}`;
  const padDevice = (index) => `pad${index}`;

  const gamepads = () => (navigator.getGamepads ? Array.from(navigator.getGamepads()) : []);

  function save() {
    try {
      localStorage.setItem(keysStorage, JSON.stringify(layouts));
    } catch {
      // kept for this visit only
    }
    api.onKeysChanged();
  }

  const playerOf = (n) => {
    const port = seats.portOf(keysDevice(n));
    return port < 0 ? 'the other keyboard player' : `Player ${port + 1}`;
  };

  // Why `code` cannot be the key for the button being chosen, or null.
  function conflict(code) {
    const { layout, codes } = rebinding;
    const name = keyName(code);
    if (code in hotkeys) return `${name} ${hotkeys[code]}`;
    const mine = codes.indexOf(code);
    if (mine >= 0) return `${name} is already this player's ${layoutButtons[mine]}`;
    for (const [n, other] of layouts.entries()) {
      const taken = layoutButtons.find((b) => other[b] === code);
      if (n !== layout && taken !== undefined) return `${name} is ${playerOf(n)}'s ${taken}`;
    }
    return null;
  }

  // A key while keys are being chosen: the next button's, unless it is
  // taken (said so); Esc leaves the keys as they were.
  function choose(event) {
    event.preventDefault();
    event.stopImmediatePropagation(); // no hotkey acts meanwhile
    const { layout, next, codes } = rebinding;
    const who = `Player ${seats.portOf(keysDevice(layout)) + 1}`;
    if (event.code === 'Escape') {
      rebinding = null;
      say(`${who}'s keys are unchanged.`);
      return;
    }
    const why = conflict(event.code);
    if (why !== null) {
      say(`${why}: choose another key for ${layoutButtons[next]}.`);
      return;
    }
    codes.push(event.code);
    rebinding.next++;
    if (rebinding.next < layoutButtons.length) {
      say(`${who}: press the key for ${layoutButtons[rebinding.next]}.`);
      return;
    }
    rebinding = null;
    layoutButtons.forEach((name, i) => {
      layouts[layout][name] = codes[i];
    });
    save();
    seats.relabel(keysDevice(layout), layoutLabel(layouts[layout]));
    say(`New keys: ${layoutLabel(layouts[layout])}.`);
  }

  function key(event, down) {
    if (rebinding) {
      if (down) choose(event);
      return;
    }
    // Typing (and the arrows on a focused slider, the volume) is not playing;
    // a key let go still lets go.
    if (down && (typing(event) || event.target instanceof HTMLInputElement)) return;
    layouts.forEach((layout, n) => {
      const name = layoutButtons.find((b) => layout[b] === event.code);
      if (name === undefined) return;
      event.preventDefault();
      if (down && seats.portOf(keysDevice(n)) < 0) seats.take(keysDevice(n), layoutLabel(layout));
      held[n] = down ? held[n] | button[name] : held[n] & ~button[name];
    });
  }

  // Before the page's hotkeys (pause, mute) hear of a key, so that choosing
  // keys can keep it from them.
  target.addEventListener('keydown', (event) => key(event, true), { capture: true });
  target.addEventListener('keyup', (event) => key(event, false), { capture: true });
  target.addEventListener('blur', () => held.fill(0));
  target.addEventListener('gamepaddisconnected', (event) => seats.release(padDevice(event.gamepad.index)));

  const api = {
    // Runs after the keys change (chosen or reset).
    onKeysChanged() {},
    // Whether either layout's keys differ from the ones it first had.
    customised: () => layouts.some((layout, n) => layoutButtons.some((b) => layout[b] !== defaultLayouts[n][b])),
    // Asks for the keys of a keyboard seat ('keys1' or 'keys2'), one press per button.
    rebind(device) {
      const layout = Number(device.replace('keys', '')) - 1;
      if (!(layout >= 0 && layout < layouts.length)) return;
      held[layout] = 0;
      rebinding = { layout, next: 0, codes: [] };
      say(`Player ${seats.portOf(device) + 1}: press the key for ${layoutButtons[0]}.`);
    },
    // Both keyboard layouts as they first were, here and in the browser's storage.
    resetKeys() {
      rebinding = null;
      defaultLayouts.forEach((layout, n) => {
        Object.assign(layouts[n], layout);
        held[n] = 0;
        seats.relabel(keysDevice(n), layoutLabel(layouts[n]));
      });
      save();
      say(`The keys are as they first were: ${layouts.map(layoutLabel).join('; ')}.`);
    },
    // The four masks for this moment (0 for a seat no human holds).
    read() {
      const present = new Map();
      for (const pad of gamepads()) {
        if (pad && pad.connected) present.set(pad.index, pad);
      }
      const devices = seats.devices();
      for (const device of devices) {
        if (device?.startsWith('pad') && !present.has(Number(device.slice(3)))) seats.release(device);
      }
      // A pad pressing a button takes a seat, the lowest index first.
      for (const index of [...present.keys()].sort((a, b) => a - b)) {
        const pad = present.get(index);
        if (seats.portOf(padDevice(index)) < 0 && (padMask(pad) !== 0 || pad.buttons.some((b) => b.pressed))) {
          seats.take(padDevice(index), `Pad: ${shortPadName(pad.id)}`);
        }
      }
      return seats.devices().map((device) => {
        if (device === null) return 0;
        if (device.startsWith('pad')) return padMask(present.get(Number(device.slice(3))));
        if (device === touchDevice) return touch?.read() ?? 0;
        return held[Number(device.slice(4)) - 1];
      });
    },
  };
  return api;
}
