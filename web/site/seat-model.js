// Who plays each of the four seats, as the page knows it. The core's seats
// (driveCore below), the page's seats panel and the room's (seats.js), the
// controls (which device plays which port) and the test interface all read
// this one table, and hear of its changes through subscribe().
//
// Each seat is a frozen record { kind, relayed, ... }, by kind:
//   'device'  a device of this page: `device` ('keys1', 'keys2', 'pad0'…,
//             'touch') and `label` ("Keyboard: arrows, X/Z", "Pad: …")
//   'human'   a human no device here plays (the test interface sets one)
//   'peer'    a page of the online room: its `id`, `name` (the name its
//             player gave, with "(you)" for this page; 'You' or 'Player'
//             without one), `you`, `host` (the room's host), `rtt`
//             (its round trip in ms, or null when not measured or this page),
//             `path` (the link to it: 'direct', 'relayed' through a relay
//             server, or null) and `rollbacks` (those its pads caused a
//             second, or null)
//   'away'    a peer's seat set aside while its player is away: the peer's
//             fields, and `pad` (the RetroPad bitmask the seat holds meanwhile)
//   'bot'     the core's bot
//   'nobody'  no one: the robot stands
// `relayed`: the room's mark that the seat's pads reach the pages through
// the host alone (room.relayed); never set outside a room.
//
// Outside a room the table is the page's own: a device takes the first seat
// no human holds (take), and a seat without a human is a bot's or nobody's.
// In a room the table is the room's (followRoom, with roomSeats() of the
// room); the devices here then hold seats of a table of their own, all
// playing this page's seat, and go back to the page's table when the room
// ends (leaveRoom). Nothing here touches the page's document: node imports it.
export const seatCount = 4;
export const playerColours = Object.freeze(['#e05050', '#4a7ce0', '#e8b830', '#a060e0']); // P1-P4 as the views show them
// Who plays a seat as the core takes it (core.setSeat), in the order the web
// frontend numbers them (web/seat_record.h).
export const coreKinds = Object.freeze(['nobody', 'bot', 'human']);

const seat = (kind, fields = {}) => Object.freeze({ kind, relayed: false, ...fields });
const peerKinds = ['peer', 'away'];

// 'nobody', 'bot' or 'human': what the core plays the seat as.
export const coreKind = (record) => (record.kind === 'bot' || record.kind === 'nobody' ? record.kind : 'human');

// 'you', 'player', 'bot' or 'away': the seat as a room's page tells it.
export function roomKind(record) {
  if (record.kind === 'away') return 'away';
  if (record.kind === 'peer') return record.you ? 'you' : 'player';
  return record.kind;
}

// Who plays the seat, as a panel's row says it.
export function whoText(record) {
  let text;
  if (record.kind === 'device') text = record.label;
  else if (peerKinds.includes(record.kind)) {
    text = `${record.name}${record.host ? ' (host)' : ''}${record.rtt !== null ? ` · ${Math.round(record.rtt)} ms` : ''}`;
    if (record.path) text += ` · ${record.path === 'relayed' ? 'via relay server' : 'direct'}`;
    const rollbacks = record.rollbacks?.toFixed(1) ?? '0.0'; // a link that costs none says nothing of it
    if (rollbacks !== '0.0') text += ` · ${rollbacks} rollbacks/s`;
    if (record.kind === 'away') text += ' · away';
  } else text = { human: 'Human', bot: 'Bot', nobody: 'Nobody' }[record.kind];
  return record.relayed ? `${text} · relayed` : text;
}

// The four seats of an online room as its table stands: room.seats (peer
// id or null for a bot), room.held (the pad a seat set aside holds, or -1),
// room.relayed (absent: none), room.hostId, room.gone (a host this page
// lost, whose seats are told as bots' before the table frees them), room.transport.id
// (this page's id), room.name (this page's player's name, or null) and room.names (a Map
// from peer id to the name that page gave; absent: none). `rtt`: a Map from
// peer id to its last round trip in ms; `paths`: a Map from peer id to its
// link's path; `rollbacks`: seat by seat, those its pads caused a second
// (online/meter.js's), null where not measured.
export function roomSeats(room, rtt = new Map(), { paths = new Map(), rollbacks = [] } = {}) {
  const you = room.transport.id;
  const nameOf = (id) => {
    if (id !== you) return room.names?.get(id) ?? 'Player';
    return room.name ? `${room.name} (you)` : 'You';
  };
  return room.seats.map((id, port) => {
    const relayed = room.relayed?.[port] === true;
    if (id === null || id === room.gone) return seat('bot', { relayed });
    const other = id !== you;
    const peer = { id, name: nameOf(id), you: id === you, host: id === room.hostId,
      rtt: other && rtt.has(id) ? rtt.get(id) : null, path: other ? paths.get(id) ?? null : null,
      rollbacks: other ? rollbacks[port] ?? null : null, relayed };
    return room.held[port] >= 0 ? seat('away', { ...peer, pad: room.held[port] }) : seat('peer', peer);
  });
}

// What changed between two of a room's tables (roomSeats()), as sentences
// for its players, in seat order: who joined, left, went away or came back,
// and who hosts now. `before` null: the room just opened here (no news).
// This page's own comings and goings are told elsewhere.
export function roomNews(before, after) {
  if (before === null) return [];
  const who = (record, port) => `${record.name} (P${port + 1})`;
  const isPeer = (record) => peerKinds.includes(record.kind);
  const news = [];
  after.forEach((now, port) => {
    const then = before[port];
    const samePage = isPeer(then) && isPeer(now) && then.id === now.id;
    if (isPeer(then) && !samePage && !then.you) {
      news.push(now.kind === 'bot' ? `${who(then, port)} left: a bot plays P${port + 1}.` : `${who(then, port)} left.`);
    }
    if (isPeer(now) && !samePage && !now.you) news.push(`${who(now, port)} joined.`);
    if (samePage && then.kind === 'peer' && now.kind === 'away') {
      news.push(`${who(now, port)} is away (their page stopped): P${port + 1} holds its last move.`);
    }
    if (samePage && then.kind === 'away' && now.kind === 'peer') news.push(`${who(now, port)} is back.`);
  });
  const hostOf = (table) => table.findIndex((record) => isPeer(record) && record.host);
  const host = hostOf(after);
  if (host >= 0 && (hostOf(before) < 0 || before[hostOf(before)].id !== after[host].id)) {
    news.push(`${after[host].you ? 'You host' : `${who(after[host], host)} hosts`} the room now.`);
  }
  return news;
}

const sameSeats = (a, b) => a.length === b.length &&
  a.every((record, port) => {
    const keys = Object.keys(record);
    return keys.length === Object.keys(b[port]).length && keys.every((key) => record[key] === b[port][key]);
  });

// `emptySeat`: what a seat of the page's own without a human plays ('bot'
// on the live page, 'nobody' under test).
export function createSeatModel({ emptySeat = 'bot' } = {}) {
  let own = Array.from({ length: seatCount }, () => seat(emptySeat)); // the page's table, and its devices in a room
  let room = null; // the room's table while the page is in one
  const listeners = new Set();

  function set(next) {
    if (sameSeats(next, own)) return;
    own = next;
    // In a room the page's own table is not shown: the room's is.
    if (room === null) for (const listener of [...listeners]) listener();
  }
  const withSeat = (port, record) => own.map((old, p) => (p === port ? record : old));
  const portOf = (device) => own.findIndex((record) => record.kind === 'device' && record.device === device);

  const model = {
    // The four seats shown: the room's in a room, the page's own otherwise.
    seats: () => [...(room ?? own)],
    get inRoom() {
      return room !== null;
    },
    // 'nobody', 'bot' or 'human' each.
    kinds: () => model.seats().map(coreKind),
    // 'you', 'player', 'bot' or 'away' each in a room; null outside one.
    roomSeats: () => room?.map(roomKind) ?? null,
    // `listener()` runs after every change of the seats shown; the call
    // returned stops it.
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    // The port of the page's table `device` holds, or -1.
    portOf,
    // The devices holding seats of the page's table, port by port (null for none).
    devices: () => own.map((record) => (record.kind === 'device' ? record.device : null)),
    // `device` takes the first seat no human holds; its port, or -1.
    take(device, label) {
      const held = portOf(device);
      if (held >= 0) return held;
      const port = own.findIndex((record) => record.kind !== 'device' && record.kind !== 'human');
      if (port >= 0) set(withSeat(port, seat('device', { device, label })));
      return port;
    },
    release(device) {
      const port = portOf(device);
      if (port >= 0) set(withSeat(port, seat(emptySeat)));
    },
    relabel(device, label) {
      const port = portOf(device);
      if (port >= 0) set(withSeat(port, seat('device', { device, label })));
    },
    // Seat `port` of the page's table to 'bot', 'nobody' or 'human' (one no
    // device here plays); a device holding it leaves it.
    setKind(port, kind) {
      if (!coreKinds.includes(kind) || !(port >= 0 && port < seatCount)) throw new RangeError(`no seat ${port} for ${kind}`);
      set(withSeat(port, seat(kind)));
    },
    // After a load brought back the core's saved seats (`kinds`, 'nobody',
    // 'bot' or 'human' each): the humans here keep their seats; a seat saved
    // as a human's that no device here holds plays as an empty seat.
    loaded(kinds) {
      set(own.map((record, port) => {
        if (record.kind === 'device') return record;
        return seat(kinds[port] === 'human' ? emptySeat : kinds[port]);
      }));
    },

    // The room's table from now on (roomSeats() of it): the page enters the
    // room, or its table changed. Its devices keep their seats on the page's
    // table, the others are nobody's there until the room ends.
    followRoom(seats) {
      if (room === null) own = own.map((record) => (record.kind === 'device' ? record : seat('nobody')));
      else if (sameSeats(seats, room)) return;
      room = seats.map((record) => Object.freeze({ ...record }));
      for (const listener of [...listeners]) listener();
    },
    // The room ended. Its player goes on with the robot they played in it
    // (`played`, null for a page that watched): the first device here takes
    // that port; every seat no device here holds is a bot's, whatever an
    // empty seat plays otherwise.
    leaveRoom(played = null) {
      if (room === null) return;
      room = null;
      const mine = own.findIndex((record) => record.kind === 'device');
      const next = [...own];
      if (played !== null && mine >= 0 && mine !== played) [next[played], next[mine]] = [next[mine], next[played]];
      own = next.map((record) => (record.kind === 'device' ? record : seat('bot')));
      for (const listener of [...listeners]) listener();
    },
    // The seat whose view "My view" shows: in a room the one this page
    // plays; otherwise the one `device` (the touch player) holds, else the
    // one seat a device here holds. Null for none, or more than one.
    viewSeat(device) {
      if (room !== null) {
        const mine = room.findIndex((record) => record.you);
        return mine >= 0 ? mine : null;
      }
      const port = portOf(device);
      if (port >= 0) return port;
      const held = own.flatMap((record, p) => (record.kind === 'device' ? [p] : []));
      return held.length === 1 ? held[0] : null;
    },
  };
  return model;
}

// The core's seats follow the model's outside a room (in a room the room
// sets them, frame by frame): a seat is set only when its kind changes, so
// that a bot keeps its memory.
export function driveCore(model, core) {
  const follow = () => {
    if (model.inRoom) return;
    const now = core.seats();
    model.kinds().forEach((kind, port) => {
      if (now[port] !== kind) core.setSeat(port, kind);
    });
  };
  follow();
  return model.subscribe(follow);
}
