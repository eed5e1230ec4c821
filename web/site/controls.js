// The humans' RetroPads, from the page's controls: two keyboard layouts, the
// touch controls (touch.js) and any gamepads (Gamepad API, standard mapping).
// Each takes the first free seat (seat-model.js) when it first presses one
// of its buttons, and plays that seat's port until it leaves (a gamepad also
// by disconnecting). The keyboard layouts can be rebound; the keys are kept in
// the browser's storage.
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

// A key's name as a player reads it: KeyW "W", Digit1 "1", ArrowUp "↑".
function keyName(code) {
  const arrows = { ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→' };
  if (code in arrows) return arrows[code];
  return code.replace(/^(Key|Digit)/, '');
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

  function key(event, down) {
    // The arrows on a focused slider (the volume) are the slider's.
    if (event.target instanceof HTMLInputElement && down) return;
    if (rebinding) {
      if (!down) return;
      event.preventDefault();
      rebinding.codes.push(event.code);
      rebinding.next++;
      if (rebinding.next < layoutButtons.length) {
        say(`Player ${seats.portOf(keysDevice(rebinding.layout)) + 1}: press the key for ${layoutButtons[rebinding.next]}.`);
        return;
      }
      const { layout, codes } = rebinding;
      rebinding = null;
      layoutButtons.forEach((name, i) => {
        layouts[layout][name] = codes[i];
      });
      try {
        localStorage.setItem(keysStorage, JSON.stringify(layouts));
      } catch {
        // kept for this visit only
      }
      seats.relabel(keysDevice(layout), layoutLabel(layouts[layout]));
      say(`New keys: ${layoutLabel(layouts[layout])}.`);
      return;
    }
    layouts.forEach((layout, n) => {
      const name = layoutButtons.find((b) => layout[b] === event.code);
      if (name === undefined) return;
      event.preventDefault();
      if (down && seats.portOf(keysDevice(n)) < 0) seats.take(keysDevice(n), layoutLabel(layout));
      held[n] = down ? held[n] | button[name] : held[n] & ~button[name];
    });
  }

  target.addEventListener('keydown', (event) => key(event, true));
  target.addEventListener('keyup', (event) => key(event, false));
  target.addEventListener('blur', () => held.fill(0));
  target.addEventListener('gamepaddisconnected', (event) => seats.release(padDevice(event.gamepad.index)));

  return {
    // Asks for the keys of a keyboard seat ('keys1' or 'keys2'), one press per button.
    rebind(device) {
      const layout = Number(device.replace('keys', '')) - 1;
      if (!(layout >= 0 && layout < layouts.length)) return;
      held[layout] = 0;
      rebinding = { layout, next: 0, codes: [] };
      say(`Player ${seats.portOf(device) + 1}: press the key for ${layoutButtons[0]}.`);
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
}
