// The volume control: a slider from 0 to 100 % and a mute toggle (the Mute
// button or the M key), kept in the browser's storage.
import { typing } from './page-keys.js';

const storageKey = 'larkspin.volume';

// The stored setting ({ level: 0-100, muted }), or the default: full and not muted.
export function storedVolume(storage = localStorage) {
  try {
    const { level, muted } = JSON.parse(storage.getItem(storageKey) ?? '{}');
    if (Number.isInteger(level) && level >= 0 && level <= 100) return { level, muted: muted === true };
  } catch {
    // Not ours: the default.
  }
  return { level: 100, muted: false };
}

export const gainOf = ({ level, muted }) => (muted ? 0 : level / 100);

// Returns { follow(listener) }: `listener` gets the gain to play at (0 when
// muted) at once and at every change.
export function createVolume(slider, muteButton) {
  const setting = storedVolume();
  let listener = () => {};

  function apply() {
    slider.value = String(setting.level);
    muteButton.textContent = setting.muted ? 'Unmute' : 'Mute';
    muteButton.setAttribute('aria-pressed', String(setting.muted));
    try {
      localStorage.setItem(storageKey, JSON.stringify(setting));
    } catch {
      // Storage refused (a private window, say): the setting lasts until the page closes.
    }
    listener(gainOf(setting));
  }

  const toggleMute = () => {
    setting.muted = !setting.muted;
    apply();
  };
  slider.addEventListener('input', () => {
    setting.level = Number(slider.value);
    setting.muted = false;
    apply();
  });
  // Set with the pointer, the slider gives the arrow keys back to the game
  // (the keyboard's arrows move a focused slider, not a player).
  slider.addEventListener('pointerup', () => slider.blur());
  muteButton.addEventListener('click', toggleMute);
  window.addEventListener('keydown', (event) => {
    if (event.code !== 'KeyM' || event.repeat || event.ctrlKey || event.altKey || event.metaKey || typing(event)) return;
    event.preventDefault();
    toggleMute();
  });
  apply();
  return {
    follow(newListener) {
      listener = newListener;
      listener(gainOf(setting));
    },
  };
}
