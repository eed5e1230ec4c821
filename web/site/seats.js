// The seats panels: the page's own (who plays each robot, with a button to
// add or remove a free seat's bot, and a seated device's Keys… and Leave)
// and, while the page is in an online room, the room's in its place. Both
// show the seat model (seat-model.js) row by row, redrawn on its every change.
import { playerColours, whoText } from './seat-model.js';

function button(text, label, action) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = text;
  element.setAttribute('aria-label', label);
  element.addEventListener('click', action);
  return element;
}

// One seat as a panel's row: the player's colour, P1-P4, who plays it and
// `buttons` ({ text, label, action } each).
export function seatRow(port, record, buttons = []) {
  const row = document.createElement('li');
  row.style.setProperty('--player', playerColours[port]);
  const name = document.createElement('span');
  name.className = 'player';
  name.textContent = `P${port + 1}`;
  const who = document.createElement('span');
  who.className = 'who';
  who.textContent = whoText(record);
  row.append(name, who, ...buttons.map(({ text, label, action }) => button(text, label, action)));
  return row;
}

// `model`: the seat model. `own`, `room`: the two panels' lists.
// `onRebind(device)`: a keyboard seat's "Keys…" button.
export function showSeats(model, { own, room, onRebind = () => {} }) {
  // The page's own seats have buttons; the room's are as the room gives them.
  function buttonsOf(port, record) {
    if (record.kind === 'device') {
      const leave = { text: 'Leave', label: `Player ${port + 1} leaves the seat`, action: () => model.release(record.device) };
      if (!record.device.startsWith('keys')) return [leave];
      return [{ text: 'Keys…', label: `Change player ${port + 1}'s keys`, action: () => onRebind(record.device) }, leave];
    }
    const other = record.kind === 'bot' ? 'nobody' : 'bot';
    const text = other === 'bot' ? 'Add bot' : 'Remove bot';
    return [{ text, label: `Seat ${port + 1}: ${text.toLowerCase()}`, action: () => model.setKind(port, other) }];
  }

  function draw() {
    const inRoom = model.inRoom;
    own.hidden = inRoom;
    room.hidden = !inRoom;
    const panel = inRoom ? room : own;
    // The button the keyboard was on keeps its place in the panel.
    const buttons = () => Array.from(panel.querySelectorAll('button'));
    const focused = buttons().indexOf(document.activeElement);
    panel.replaceChildren(...model.seats().map((record, port) => seatRow(port, record, inRoom ? [] : buttonsOf(port, record))));
    if (focused >= 0) buttons()[Math.min(focused, buttons().length - 1)].focus();
  }

  draw();
  return model.subscribe(draw);
}
