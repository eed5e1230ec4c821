// Pause and resume: the P and Esc keys, a gamepad's Start (button 9 of the
// standard mapping) and the Pause / Resume button. The match also pauses
// itself when the window loses focus or the page is hidden (never merely
// because it started without focus), and stays paused until asked to go on.
// Nothing pauses before `start()`: the live loop is not running yet.
import { typing } from './page-keys.js';

const startButtonIndex = 9;
const dialogBlurWithin = 1000; // ms after the page's own dialog when a blur is taken as its

export function createPause(button) {
  let onChange = null;
  let running = false;
  let paused = false;
  let startHeld = true; // a Start held when the loop starts is not a press
  let dialogOpen = false; // the page's own dialog took the focus: not the player leaving

  let held = false; // an online room: nobody pauses a shared match alone

  function set(value) {
    if (!running || held || value === paused) return;
    paused = value;
    button.textContent = paused ? 'Resume' : 'Pause';
    onChange(paused);
  }

  button.addEventListener('click', () => set(!paused));
  window.addEventListener('keydown', (event) => {
    if (event.code !== 'KeyP' && event.code !== 'Escape') return;
    if (event.repeat || event.ctrlKey || event.altKey || event.metaKey || typing(event)) return;
    event.preventDefault();
    set(!paused);
  });
  window.addEventListener('blur', () => {
    if (!dialogOpen) set(true);
  });
  window.addEventListener('focus', () => {
    dialogOpen = false;
  });
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) set(true);
  });

  return {
    get paused() {
      return paused;
    },
    // From now on the match pauses; `changed(paused)` runs at every change.
    start(changed) {
      onChange = changed;
      running = true;
      button.disabled = held;
    },
    // While `on`, nothing pauses (a match shared online), not even losing focus.
    hold(on) {
      if (on && paused) set(false);
      held = on;
      button.disabled = on || !running;
    },
    // The loop has ended for good: nothing pauses or resumes any more.
    stop() {
      running = false;
      button.disabled = true;
    },
    // Runs `question`, a dialog of the page's own (confirm()), and returns its
    // answer. Browsers take the window's focus for it and give a blur event,
    // before or after it returns: that one does not pause.
    ask(question) {
      dialogOpen = true;
      setTimeout(() => {
        dialogOpen = false;
      }, dialogBlurWithin);
      return question();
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
