// The four RetroPads, from the page's controls. Gamepads (Gamepad API,
// standard mapping) take ports 1 to 4 in the order they connect; the
// keyboard plays port 1 and port 2 while no gamepad holds that port.
import { button } from './retropad.js';

const keyboardLayouts = [
  { ArrowUp: button.up, ArrowDown: button.down, ArrowLeft: button.left, ArrowRight: button.right, KeyX: button.a, KeyZ: button.b },
  { KeyW: button.up, KeyS: button.down, KeyA: button.left, KeyD: button.right, KeyF: button.a, KeyG: button.b },
];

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

// `list`: the element listing the pads ("Pad 2: <its id>").
export function createControls(target, list) {
  const held = [0, 0]; // keyboard masks for ports 1 and 2
  const ports = [null, null, null, null]; // the Gamepad API index holding each port

  const gamepads = () => (navigator.getGamepads ? Array.from(navigator.getGamepads()) : []);

  function showPads() {
    const byIndex = new Map(gamepads().filter(Boolean).map((pad) => [pad.index, pad]));
    list.replaceChildren(
      ...ports.flatMap((index, port) => {
        if (index === null) return [];
        const item = document.createElement('li');
        item.textContent = `Pad ${port + 1}: ${byIndex.get(index)?.id ?? '?'}`;
        return [item];
      }),
    );
  }

  function connect(index) {
    if (ports.includes(index)) return;
    const port = ports.indexOf(null);
    if (port < 0) return; // four pads already play
    ports[port] = index;
    showPads();
  }

  function disconnect(index) {
    const port = ports.indexOf(index);
    if (port < 0) return;
    ports[port] = null;
    showPads();
  }

  function key(event, down) {
    for (let port = 0; port < keyboardLayouts.length; port++) {
      const bit = keyboardLayouts[port][event.code];
      if (bit === undefined) continue;
      held[port] = down ? held[port] | bit : held[port] & ~bit;
      event.preventDefault();
    }
  }

  target.addEventListener('keydown', (event) => key(event, true));
  target.addEventListener('keyup', (event) => key(event, false));
  target.addEventListener('blur', () => held.fill(0));
  target.addEventListener('gamepadconnected', (event) => connect(event.gamepad.index));
  target.addEventListener('gamepaddisconnected', (event) => disconnect(event.gamepad.index));

  return {
    // The four masks for this moment.
    read() {
      const present = new Map();
      for (const pad of gamepads()) {
        if (pad && pad.connected) present.set(pad.index, pad);
      }
      // A pad that was there before the page listened connects when first seen.
      for (const index of [...present.keys()].sort((a, b) => a - b)) connect(index);
      for (const index of ports) {
        if (index !== null && !present.has(index)) disconnect(index);
      }
      return ports.map((index, port) => {
        if (index !== null) return padMask(present.get(index));
        return held[port] ?? 0;
      });
    },
  };
}
