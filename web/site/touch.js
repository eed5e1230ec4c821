// The touch player's controls, on touch screens: a d-pad ("Walk") that gives
// eight directions under one thumb and a "Shoot" button under the other,
// both held at once if the player likes (each finger is followed by its
// touch identifier). The touch player takes the first free seat
// (seat-model.js) when they first touch either control. screen.js places the
// controls beside or below the picture, never over it.
import { button } from './retropad.js';

export const touchDevice = 'touch';
const deadZone = 0.2; // of the d-pad's radius: a thumb resting in the middle walks nowhere

// The eight directions, anticlockwise from right, as the screen's angle
// (y down) rounds to them in steps of 45 degrees.
const directions = [
  button.right,
  button.right | button.down,
  button.down,
  button.down | button.left,
  button.left,
  button.left | button.up,
  button.up,
  button.up | button.right,
];

// The d-pad's buttons for a touch at (dx, dy) from its centre, `radius` its size.
export function walkMask(dx, dy, radius) {
  if (Math.hypot(dx, dy) < deadZone * radius) return 0;
  const sector = Math.round(Math.atan2(dy, dx) / (Math.PI / 4));
  return directions[(sector + 8) % 8];
}

// Whether the page is on a touch screen: its main pointer is a finger. (A
// desktop with a touch screen as well gets the touch layout once touched.)
export const touchScreen = () => window.matchMedia('(pointer: coarse)').matches;

// `stage`: the element holding the picture, where the controls go.
// `seats`: the seat model (seat-model.js).
export function createTouch(stage, seats) {
  const walk = document.createElement('div');
  walk.id = 'walk';
  walk.className = 'touch-control';
  walk.setAttribute('role', 'button');
  walk.setAttribute('aria-label', 'Walk');
  const knob = document.createElement('span');
  knob.className = 'knob';
  walk.append(knob);
  const shoot = document.createElement('div');
  shoot.id = 'shoot';
  shoot.className = 'touch-control';
  shoot.setAttribute('role', 'button');
  shoot.textContent = 'Shoot';
  stage.append(walk, shoot);

  const fingers = new Map(); // touch identifier -> 'walk' or 'shoot'
  let walking = 0;

  function walkTo(touch) {
    const box = walk.getBoundingClientRect();
    const radius = box.width / 2;
    const dx = touch.clientX - (box.left + radius);
    const dy = touch.clientY - (box.top + box.height / 2);
    walking = walkMask(dx, dy, radius);
    const reach = Math.min(1, Math.hypot(dx, dy) / radius) * 0.5 * radius;
    const angle = Math.atan2(dy, dx);
    knob.style.transform = walking ? `translate(${Math.cos(angle) * reach}px, ${Math.sin(angle) * reach}px)` : '';
  }

  function shown() {
    walk.classList.toggle('pressed', [...fingers.values()].includes('walk'));
    shoot.classList.toggle('pressed', [...fingers.values()].includes('shoot'));
  }

  function start(event, control) {
    event.preventDefault();
    if (seats.portOf(touchDevice) < 0) seats.take(touchDevice, 'Touch');
    for (const touch of event.changedTouches) {
      fingers.set(touch.identifier, control);
      if (control === 'walk') walkTo(touch);
    }
    shown();
  }

  // Moves and lifts arrive at the element the finger first touched.
  function move(event) {
    event.preventDefault();
    for (const touch of event.changedTouches) {
      if (fingers.get(touch.identifier) === 'walk') walkTo(touch);
    }
  }

  function end(event) {
    event.preventDefault();
    for (const touch of event.changedTouches) {
      if (fingers.get(touch.identifier) === 'walk') {
        walking = 0;
        knob.style.transform = '';
      }
      fingers.delete(touch.identifier);
    }
    shown();
  }

  for (const [element, control] of [[walk, 'walk'], [shoot, 'shoot']]) {
    element.addEventListener('touchstart', (event) => start(event, control), { passive: false });
    element.addEventListener('touchmove', move, { passive: false });
    element.addEventListener('touchend', end, { passive: false });
    element.addEventListener('touchcancel', end, { passive: false });
    element.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  return {
    // The touch player's RetroPad bitmask now.
    read() {
      const shooting = [...fingers.values()].includes('shoot');
      return walking | (shooting ? button.a : 0);
    },
  };
}
