// Pause and resume: the P and Esc keys, a gamepad's Start (button 9 of the
// standard mapping) and the Pause / Resume button. The match also pauses
// itself when the window loses focus or the page is hidden (never merely
// because it started without focus), and stays paused until asked to go on.
// Nothing pauses before `start()`: the live loop is not running yet.
const startButtonIndex = 9;

// `onChange(paused)` runs at every change.
export function createPause(button, onChange) {
  let running = false;
  let paused = false;
  let startHeld = true; // a Start held when the loop starts is not a press

  function set(value) {
    if (!running || value === paused) return;
    paused = value;
    button.textContent = paused ? 'Resume' : 'Pause';
    onChange(paused);
  }

  button.addEventListener('click', () => set(!paused));
  window.addEventListener('keydown', (event) => {
    if (event.code !== 'KeyP' && event.code !== 'Escape') return;
    if (event.repeat || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    set(!paused);
  });
  window.addEventListener('blur', () => set(true));
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) set(true);
  });

  return {
    get paused() {
      return paused;
    },
    start() {
      running = true;
      button.disabled = false;
    },
    // Looks at the gamepads' Start buttons: a new press of any pauses or resumes.
    poll() {
      const pads = navigator.getGamepads ? Array.from(navigator.getGamepads()) : [];
      const held = pads.some((pad) => pad?.connected && pad.buttons[startButtonIndex]?.pressed);
      if (held && !startHeld) set(!paused);
      startHeld = held;
    },
  };
}
