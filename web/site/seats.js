// The four seats: who plays each port. A seat is held by a human (a
// keyboard layout or a gamepad, taken when it first presses a button), or
// else played by a bot or by nobody; the page's panel lists them in the
// players' colours and switches a free seat between bot and nobody. The web
// frontend keeps the seats' kinds (core.setSeat) and plays the bots itself;
// this module knows which device holds which seat.
export const playerColours = Object.freeze(['#e05050', '#4a7ce0', '#e8b830', '#a060e0']); // P1-P4 as the views show them

// `core`: setSeat(port, kind) and seats() as in core.js. `emptySeat`: what a
// seat without a human plays ('bot' on the live page). `panel`: the element
// listing the seats. `onRebind(device)`: a keyboard seat's "Keys…" button.
export function createSeats(realCore, { emptySeat = 'bot', panel = null, onRebind = () => {} } = {}) {
  const holders = [null, null, null, null]; // { device, label } of each seat's human
  for (let port = 0; port < 4; port++) realCore.setSeat(port, emptySeat);
  // In an online room the room gives the core's seats; the devices here keep
  // theirs on a table of their own, so that nothing here changes the match.
  const away = { kinds: ['nobody', 'nobody', 'nobody', 'nobody'], setSeat(port, kind) { this.kinds[port] = kind; },
    seats() { return [...this.kinds]; } };
  let core = realCore;

  function show() {
    if (!panel) return;
    const kinds = core.seats();
    // The button the keyboard was on keeps its place in the panel.
    const buttons = () => Array.from(panel.querySelectorAll('button'));
    const focused = buttons().indexOf(document.activeElement);
    panel.replaceChildren(
      ...kinds.map((kind, port) => {
        const row = document.createElement('li');
        row.style.setProperty('--player', playerColours[port]);
        const name = document.createElement('span');
        name.className = 'player';
        name.textContent = `P${port + 1}`;
        const who = document.createElement('span');
        who.className = 'who';
        const holder = holders[port];
        who.textContent = holder ? holder.label : kind === 'bot' ? 'Bot' : kind === 'nobody' ? 'Nobody' : 'Human';
        row.append(name, who);
        if (holder?.device.startsWith('keys')) {
          row.append(button('Keys…', `Change player ${port + 1}'s keys`, () => onRebind(holder.device)));
        }
        if (holder) {
          row.append(button('Leave', `Player ${port + 1} leaves the seat`, () => release(holder.device)));
        } else {
          const other = kind === 'bot' ? 'nobody' : 'bot';
          const text = other === 'bot' ? 'Add bot' : 'Remove bot';
          row.append(button(text, `Seat ${port + 1}: ${text.toLowerCase()}`, () => setKind(port, other)));
        }
        return row;
      }),
    );
    if (focused >= 0) buttons()[Math.min(focused, buttons().length - 1)].focus();
  }

  function button(text, label, action) {
    const element = document.createElement('button');
    element.type = 'button';
    element.textContent = text;
    element.setAttribute('aria-label', label);
    element.addEventListener('click', action);
    return element;
  }

  const portOf = (device) => holders.findIndex((holder) => holder?.device === device);

  // A seat without a human becomes a bot's or nobody's.
  function setKind(port, kind) {
    if (holders[port]) return;
    core.setSeat(port, kind);
    show();
  }

  // `device` takes the first seat no human holds; its port, or -1.
  function take(device, label) {
    const held = portOf(device);
    if (held >= 0) return held;
    const kinds = core.seats();
    const port = holders.findIndex((holder, p) => !holder && kinds[p] !== 'human');
    if (port < 0) return -1;
    holders[port] = { device, label };
    core.setSeat(port, 'human');
    show();
    return port;
  }

  function release(device) {
    const port = portOf(device);
    if (port < 0) return;
    holders[port] = null;
    core.setSeat(port, emptySeat);
    show();
  }

  show();
  return {
    take,
    release,
    portOf,
    setKind,
    show,
    relabel(device, label) {
      const port = portOf(device);
      if (port >= 0) holders[port].label = label;
      show();
    },
    // The devices holding seats, port by port (null for none).
    devices: () => holders.map((holder) => holder?.device ?? null),
    // An online room takes over the core's seats (and the panel) until
    // `leaveRoom(seat)`; meanwhile devices take seats of this page's alone.
    // When the room ends the player here goes on with the robot they played
    // in it (`seat`, null for a page that watched), and the match with a
    // bot in every seat no device here holds, whatever an empty seat plays
    // otherwise.
    enterRoom() {
      core = away;
      away.kinds = holders.map((holder) => (holder ? 'human' : 'nobody'));
      if (panel) panel.hidden = true;
    },
    leaveRoom(seat = null) {
      core = realCore;
      const mine = holders.findIndex(Boolean);
      if (seat !== null && mine >= 0 && mine !== seat) [holders[seat], holders[mine]] = [holders[mine], holders[seat]];
      holders.forEach((holder, port) => {
        if (!holder) realCore.setSeat(port, 'bot');
      });
      if (panel) panel.hidden = false;
      this.sync();
    },
    // After a load brought back the saved seats: the humans here keep their
    // seats; a seat saved as a human's that no one here holds plays as an
    // empty seat.
    sync() {
      const kinds = core.seats();
      holders.forEach((holder, port) => {
        if (holder) core.setSeat(port, 'human');
        else if (kinds[port] === 'human') core.setSeat(port, emptySeat);
      });
      show();
    },
  };
}
