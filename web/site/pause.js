// Pause and the menu over the picture. The P and Esc keys, a gamepad's Start
// (button 9 of the standard mapping), the bar's Pause button and the Menu
// button on the picture pause the match and open the menu; the same, or the
// menu's Resume, close it and go on. The match also pauses itself when the
// window loses focus or the page is hidden (never merely because it started
// without focus), and stays paused until asked to go on. In an online room
// nobody pauses a shared match alone: the same keys and buttons open and
// close the menu while the match runs on behind it. Before `start()` (the
// live loop not running yet) the menu opens and closes, and nothing pauses.
import { typing } from './page-keys.js';

const startButtonIndex = 9;
const dialogBlurWithin = 1000; // ms after the page's own dialog when a blur is taken as its

// `button`: the bar's Pause. `menu`: { panel, opener, resume, title, game }:
// the menu's section, the Menu button on the picture, the menu's Resume,
// its heading, and what takes the focus back when the menu closes (the picture).
export function createPause(button, menu) {
  let onChange = null;
  let running = false;
  let paused = false;
  let open = false; // the menu is shown
  let startHeld = true; // a Start held when the loop starts is not a press
  let dialogOpen = false; // the page's own dialog took the focus: not the player leaving

  let held = false; // an online room: nobody pauses a shared match alone

  function show() {
    menu.panel.hidden = !open;
    menu.opener.setAttribute('aria-expanded', String(open));
    // Before the match runs, and in a room, the bar's button is the menu's.
    button.textContent = held || !running ? (open ? 'Close menu' : 'Menu') : paused ? 'Resume' : 'Pause';
    menu.title.textContent = paused ? 'Paused' : 'Menu';
    menu.resume.textContent = paused ? 'Resume' : 'Close menu';
  }

  // Opens or closes the menu, pausing or going on unless held; `focus`:
  // the player asked, so the keyboard follows (to Resume, or back to the picture).
  function set(value, { focus = false } = {}) {
    if (value === open) return;
    const wasInMenu = menu.panel.contains(document.activeElement);
    open = value;
    const pausing = running && !held && paused !== value;
    if (pausing) paused = value;
    show();
    if (open && focus) menu.resume.focus();
    if (!open && (focus || wasInMenu)) menu.game.focus();
    if (pausing) onChange(paused);
  }
  const toggle = () => set(!open, { focus: true });

  button.addEventListener('click', toggle);
  menu.opener.addEventListener('click', toggle);
  menu.resume.addEventListener('click', () => set(false, { focus: true }));
  window.addEventListener('keydown', (event) => {
    if (event.code !== 'KeyP' && event.code !== 'Escape') return;
    if (event.repeat || event.ctrlKey || event.altKey || event.metaKey || typing(event)) return;
    event.preventDefault();
    toggle();
  });
  // The player leaving pauses (and shows the menu), but not in a room.
  const leaving = () => {
    if (running && !held) set(true);
  };
  window.addEventListener('blur', () => {
    if (!dialogOpen) leaving();
  });
  window.addEventListener('focus', () => {
    dialogOpen = false;
  });
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) leaving();
  });
  show();

  return {
    get paused() {
      return paused;
    },
    // From now on the match pauses; `changed(paused)` runs at every change.
    start(changed) {
      onChange = changed;
      running = true;
      open = false;
      show();
    },
    // While `on`, nothing pauses (a match shared online), not even losing
    // focus; the menu still opens, and a paused match goes on behind it.
    hold(on) {
      held = on;
      if (on && paused) {
        paused = false;
        onChange(paused);
      }
      show();
    },
    // The loop has ended for good: nothing pauses or resumes any more.
    stop() {
      running = false;
      open = false;
      show();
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
    // Closes the menu and goes on (a menu item that starts something new).
    close() {
      set(false, { focus: true });
    },
    // Looks at the gamepads' Start buttons: a new press of any opens or closes the menu.
    poll() {
      const pads = navigator.getGamepads ? Array.from(navigator.getGamepads()) : [];
      const held = pads.some((pad) => pad?.connected && pad.buttons[startButtonIndex]?.pressed);
      if (held && !startHeld) toggle();
      startHeld = held;
    },
  };
}
