// Vibration on phones: a short pulse when the touch player's robot is hit, a
// longer pattern when it is knocked down (that hit's pulse gives way to it).
// The Vibration switch turns it off and on; the browser keeps the choice.
// Where the browser cannot vibrate (navigator.vibrate is missing) the switch
// is hidden and nothing happens.

const storageKey = 'larkspin.vibration';
export const hitPulse = 40; // ms
export const knockDownPattern = [120, 60, 120, 60, 240]; // ms on, off, on...

// `button`: the switch (aria-pressed); `touchPort()`: the touch player's seat
// (0-3), or -1 when the touch controls hold none. Returns { feel(events) },
// which vibrates for the events of frames (core.js's events()) as they reach
// the player: shown, or settled in a room.
export function createVibration(button, touchPort, { vibrator = globalThis.navigator, storage = globalThis.localStorage } = {}) {
  const canVibrate = typeof vibrator?.vibrate === 'function';
  let on = true;
  try {
    on = storage.getItem(storageKey) !== 'off';
  } catch {
    // No storage here: on, as at first.
  }
  button.hidden = !canVibrate;
  button.setAttribute('aria-pressed', String(on));
  button.addEventListener('click', () => {
    on = !on;
    button.setAttribute('aria-pressed', String(on));
    try {
      storage.setItem(storageKey, on ? 'on' : 'off');
    } catch {
      // Storage refused: the choice lasts until the page closes.
    }
  });
  return {
    feel(events) {
      const port = touchPort();
      if (!on || !canVibrate || port < 0) return;
      if (events.knockedDown[port]) vibrator.vibrate(knockDownPattern);
      else if (events.hit[port]) vibrator.vibrate(hitPulse);
    },
  };
}
