// The page's own keys (hotkeys), and when a key is not the page's or the
// game's at all: while the player types in a text field or a list, or works
// a dialog, no hotkey acts and no robot moves.

// What each hotkey does, as a sentence's predicate ("P pauses the game").
export const hotkeys = Object.freeze({ KeyP: 'pauses the game', Escape: 'pauses the game', KeyM: 'mutes the sound' });

const notTyped = new Set(['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'file', 'image', 'color']);

// Whether `event` (a key event) happens while the player types or works a dialog.
export function typing(event) {
  const target = event.target;
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement && !notTyped.has(target.type)) return true;
  return target.closest('dialog[open], [role="dialog"]') !== null;
}

// A key's name as a player reads it: KeyW "W", Digit1 "1", ArrowUp "↑".
export function keyName(code) {
  const arrows = { ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→', Escape: 'Esc' };
  if (code in arrows) return arrows[code];
  return code.replace(/^(Key|Digit)/, '');
}
