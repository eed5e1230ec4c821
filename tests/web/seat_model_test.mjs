// The page's seat model (web/site/seat-model.js) step by step: devices
// taking and leaving seats, a load, an online room's table as it changes
// (players joining, away, back, relayed, leaving) and the room's end; after
// each step the four seats, the kinds the core is given, the room's words
// for them, and whether the model told its listeners. Then the text a
// panel's row shows for each kind of seat, what a room's players are told
// as its table changes, and the names a page takes.
//   node seat_model_test.mjs CASE
import assert from 'node:assert/strict';
import { checkName } from '../../web/site/online/messages.js';
import { createSeatModel, driveCore, roomNews, roomSeats, whoText } from '../../web/site/seat-model.js';
import { runCase } from './harness.mjs';

// A seat in a few words: a device as device:label, a room's page as its
// room kind and id, then what else the record says.
function brief(record) {
  let who = record.kind;
  if (record.kind === 'device') who = `${record.device}:${record.label}`;
  if (record.kind === 'peer') who = `${record.you ? 'you' : 'player'} ${record.id}`;
  if (record.kind === 'away') who = `away ${record.id} pad ${record.pad}`;
  if (record.host) who += ' host';
  if (record.rtt !== undefined && record.rtt !== null) who += ` ${record.rtt} ms`;
  return record.relayed ? `${who} relayed` : who;
}
const kindOf = (seen) => (['bot', 'nobody'].includes(seen) ? seen : 'human');
const roomWord = (seen) => (['bot', 'nobody'].includes(seen) ? seen : seen.split(' ')[0]);

// A core's seats as core.js keeps them, counting every change.
function fakeCore() {
  return {
    kinds: ['bot', 'bot', 'bot', 'bot'],
    changes: 0,
    setSeat(port, kind) {
      this.kinds[port] = kind;
      this.changes++;
    },
    seats() {
      return [...this.kinds];
    },
  };
}

// This page is G in a room H hosts; P and Q are other pages.
const notHeld = () => [-1, -1, -1, -1];

// Each scenario: a model of a page (`emptySeat`), then steps: what happens
// (`act(model, room, rtt)`, its result `returns` when given), the four seats
// after it, `quiet` when nothing shown changed (no listener told), and
// `view` when "My view"'s seat is checked (the touch player's, else the one
// device's, in a room this page's).
const scenarios = [
  {
    name: 'a page under test, then a room it plays in',
    emptySeat: 'nobody',
    steps: [
      { what: 'the start', act: () => {}, seats: ['nobody', 'nobody', 'nobody', 'nobody'], quiet: true, view: null },
      { what: 'keys2 takes the first free seat', act: (m) => m.take('keys2', 'K2'), returns: 0,
        seats: ['keys2:K2', 'nobody', 'nobody', 'nobody'], view: 0 },
      { what: 'pad0 takes the next', act: (m) => m.take('pad0', 'P0'), returns: 1,
        seats: ['keys2:K2', 'pad0:P0', 'nobody', 'nobody'], view: null },
      { what: 'keys2 again keeps its seat', act: (m) => m.take('keys2', 'K2'), returns: 0,
        seats: ['keys2:K2', 'pad0:P0', 'nobody', 'nobody'], quiet: true },
      { what: 'a bot on P3', act: (m) => m.setKind(2, 'bot'), seats: ['keys2:K2', 'pad0:P0', 'bot', 'nobody'] },
      { what: 'a human no device here plays on P4', act: (m) => m.setKind(3, 'human'),
        seats: ['keys2:K2', 'pad0:P0', 'bot', 'human'] },
      { what: 'touch takes the bot\'s seat, the first no human holds', act: (m) => m.take('touch', 'T'), returns: 2,
        seats: ['keys2:K2', 'pad0:P0', 'touch:T', 'human'], view: 2 },
      { what: 'keys1 finds no seat', act: (m) => m.take('keys1', 'K1'), returns: -1,
        seats: ['keys2:K2', 'pad0:P0', 'touch:T', 'human'], quiet: true },
      { what: 'keys2 leaves', act: (m) => m.release('keys2'), seats: ['nobody', 'pad0:P0', 'touch:T', 'human'] },
      { what: 'a device that holds no seat leaves', act: (m) => m.release('keys2'),
        seats: ['nobody', 'pad0:P0', 'touch:T', 'human'], quiet: true },
      { what: 'pad0 relabelled', act: (m) => m.relabel('pad0', 'P0 again'),
        seats: ['nobody', 'pad0:P0 again', 'touch:T', 'human'] },
      {
        what: 'a load: the devices here keep their seats, a saved human no device holds is an empty seat',
        act: (m) => m.loaded(['bot', 'nobody', 'bot', 'human']),
        seats: ['bot', 'pad0:P0 again', 'touch:T', 'nobody'],
      },
      { what: 'the seat of a device set to a bot: the device leaves', act: (m) => m.setKind(1, 'bot'),
        seats: ['bot', 'bot', 'touch:T', 'nobody'], view: 2 },
      {
        what: 'the page enters the room on P2',
        act: (m, room, rtt) => {
          Object.assign(room, { seats: ['H', 'G', null, null], held: notHeld() });
          m.followRoom(roomSeats(room, rtt));
        },
        seats: ['player H host', 'you G', 'bot', 'bot'],
        view: 1,
      },
      { what: 'keys1 takes a seat of the page\'s own: the room\'s stay', act: (m) => m.take('keys1', 'K1'), returns: 0,
        seats: ['player H host', 'you G', 'bot', 'bot'], quiet: true, view: 1 },
      {
        what: 'P joins on P3; the host\'s round trip is measured',
        act: (m, room, rtt) => {
          room.seats = ['H', 'G', 'P', null];
          rtt.set('H', 41.6);
          m.followRoom(roomSeats(room, rtt));
        },
        seats: ['player H host 41.6 ms', 'you G', 'player P', 'bot'],
      },
      { what: 'the same table again', act: (m, room, rtt) => m.followRoom(roomSeats(room, rtt)),
        seats: ['player H host 41.6 ms', 'you G', 'player P', 'bot'], quiet: true },
      {
        what: 'P is away: its seat set aside holds its pad',
        act: (m, room, rtt) => {
          room.held = [-1, -1, 16, -1];
          m.followRoom(roomSeats(room, rtt));
        },
        seats: ['player H host 41.6 ms', 'you G', 'away P pad 16', 'bot'],
      },
      {
        what: 'P is back',
        act: (m, room, rtt) => {
          room.held = notHeld();
          m.followRoom(roomSeats(room, rtt));
        },
        seats: ['player H host 41.6 ms', 'you G', 'player P', 'bot'],
      },
      {
        what: 'the host relays P\'s pads',
        act: (m, room, rtt) => {
          room.relayed = [false, false, true, false];
          m.followRoom(roomSeats(room, rtt));
        },
        seats: ['player H host 41.6 ms', 'you G', 'player P relayed', 'bot'],
      },
      {
        what: 'this page is set aside',
        act: (m, room, rtt) => {
          room.held = [-1, 0, -1, -1];
          m.followRoom(roomSeats(room, rtt));
        },
        seats: ['player H host 41.6 ms', 'away G pad 0', 'player P relayed', 'bot'],
        view: 1,
      },
      {
        what: 'this page is back, P leaves: a bot, no longer relayed',
        act: (m, room, rtt) => {
          Object.assign(room, { seats: ['H', 'G', null, null], held: notHeld(), relayed: [false, false, false, false] });
          m.followRoom(roomSeats(room, rtt));
        },
        seats: ['player H host 41.6 ms', 'you G', 'bot', 'bot'],
      },
      {
        what: 'the room ends: keys1, the first device here, keeps P2; every other seat no device holds is a bot',
        act: (m) => m.leaveRoom(1),
        seats: ['bot', 'keys1:K1', 'touch:T', 'bot'],
        view: 2,
      },
      { what: 'keys1 leaves: an empty seat is nobody\'s again', act: (m) => m.release('keys1'),
        seats: ['bot', 'nobody', 'touch:T', 'bot'] },
    ],
  },
  {
    name: 'a live page that watches a room (its seats all taken)',
    emptySeat: 'bot',
    steps: [
      { what: 'the start', act: () => {}, seats: ['bot', 'bot', 'bot', 'bot'], quiet: true },
      { what: 'Remove bot on P1', act: (m) => m.setKind(0, 'nobody'), seats: ['nobody', 'bot', 'bot', 'bot'] },
      { what: 'pad1 takes P1', act: (m) => m.take('pad1', 'P1'), returns: 0, seats: ['pad1:P1', 'bot', 'bot', 'bot'] },
      {
        what: 'the page watches a room, which marks nothing relayed yet',
        act: (m, room, rtt) => {
          Object.assign(room, { seats: ['H', 'P', 'Q', 'R'], held: notHeld(), relayed: undefined });
          m.followRoom(roomSeats(room, rtt));
        },
        seats: ['player H host', 'player P', 'player Q', 'player R'],
        view: null,
      },
      { what: 'pad1 leaves the page\'s own seat', act: (m) => m.release('pad1'),
        seats: ['player H host', 'player P', 'player Q', 'player R'], quiet: true },
      { what: 'keys2 takes the page\'s first seat', act: (m) => m.take('keys2', 'K2'), returns: 0,
        seats: ['player H host', 'player P', 'player Q', 'player R'], quiet: true },
      { what: 'the room ends: the watcher\'s device keeps its seat, bots elsewhere', act: (m) => m.leaveRoom(null),
        seats: ['keys2:K2', 'bot', 'bot', 'bot'], view: 0 },
      { what: 'a room that ended ends no more', act: (m) => m.leaveRoom(1), seats: ['keys2:K2', 'bot', 'bot', 'bot'],
        quiet: true },
    ],
  },
];

const cases = {
  async seat_model_transitions() {
    for (const { name, emptySeat, steps } of scenarios) {
      const model = createSeatModel({ emptySeat });
      const core = fakeCore();
      driveCore(model, core);
      let told = 0;
      model.subscribe(() => told++);
      const room = { hostId: 'H', transport: { id: 'G' }, seats: null, held: null };
      const rtt = new Map();
      for (const [i, { what, act, returns, seats, quiet = false, view }] of steps.entries()) {
        const label = `${name}, step ${i} (${what})`;
        const [toldBefore, changesBefore] = [told, core.changes];
        const result = act(model, room, rtt);
        if (returns !== undefined) assert.equal(result, returns, `${label}: what it returned`);
        assert.deepEqual(model.seats().map(brief), seats, `${label}: the seats`);
        assert.deepEqual(model.kinds(), seats.map(kindOf), `${label}: the kinds`);
        assert.equal(told > toldBefore, !quiet, `${label}: the listeners were${quiet ? '' : ' not'} told`);
        if (model.inRoom) {
          assert.deepEqual(model.roomSeats(), seats.map(roomWord), `${label}: the room's words`);
          assert.equal(core.changes, changesBefore, `${label}: the page changed the core's seats in a room`);
        } else {
          assert.equal(model.roomSeats(), null, `${label}: room seats outside a room`);
          assert.deepEqual(core.seats(), model.kinds(), `${label}: the core's seats`);
        }
        if (view !== undefined) assert.equal(model.viewSeat('touch'), view, `${label}: my view`);
      }
    }
  },

  async row_text() {
    const table = [
      [{ kind: 'device', device: 'keys1', label: 'Keyboard: arrows, X/Z', relayed: false }, 'Keyboard: arrows, X/Z'],
      [{ kind: 'human', relayed: false }, 'Human'],
      [{ kind: 'bot', relayed: false }, 'Bot'],
      [{ kind: 'nobody', relayed: false }, 'Nobody'],
      [{ kind: 'bot', relayed: true }, 'Bot · relayed'],
    ];
    const room = { hostId: 'H', transport: { id: 'G' }, seats: ['H', 'G', 'P', 'Q'], held: [-1, -1, 5, -1],
      relayed: [false, false, false, true] };
    const rtt = new Map([['H', 80.4], ['P', 119.5], ['G', 3]]);
    const shown = ['Player (host) · 80 ms', 'You', 'Player · 120 ms · away', 'Player · relayed'];
    roomSeats(room, rtt).forEach((record, port) => table.push([record, shown[port]]));
    // With names: each page's as it gave it, this page's own marked.
    const named = { ...room, name: 'Bea', names: new Map([['H', 'Ana'], ['Q', 'Ana']]) };
    const shownNamed = ['Ana (host) · 80 ms', 'Bea (you)', 'Player · 120 ms · away', 'Ana · relayed'];
    roomSeats(named, rtt).forEach((record, port) => table.push([record, shownNamed[port]]));
    // With each link's path and the rollbacks each seat's pads caused a
    // second (none told under 0.05, nor of this page's own).
    const links = { paths: new Map([['H', 'direct'], ['P', 'relayed'], ['G', 'direct']]), rollbacks: [2.36, 7, 0.01, null] };
    const shownLinks = ['Player (host) · 80 ms · direct · 2.4 rollbacks/s', 'You', 'Player · 120 ms · via relay server · away',
      'Player · relayed'];
    roomSeats(room, rtt, links).forEach((record, port) => table.push([record, shownLinks[port]]));
    for (const [record, text] of table) assert.equal(whoText(record), text, JSON.stringify(record));
  },

  // What the players are told as a room's table changes, in order: joins,
  // leaves, away and back, a new host; two equal names told apart by seat;
  // nothing for this page's own coming.
  async room_news_in_order() {
    const names = new Map([['H', 'Ana'], ['P', 'Cy'], ['Q', 'Ana'], ['R', 'Dee']]);
    const room = (seats, held = [-1, -1, -1, -1], hostId = 'H') =>
      roomSeats({ hostId, transport: { id: 'G' }, seats, held, relayed: [false, false, false, false], name: 'Bea', names });
    const steps = [
      ['the room opens here', room(['H', 'G', null, null]), []],
      ['two join', room(['H', 'G', 'P', 'Q']), ['Cy (P3) joined.', 'Ana (P4) joined.']],
      ['one is set aside', room(['H', 'G', 'P', 'Q'], [-1, -1, 16, -1]), ['Cy (P3) is away (their page stopped): P3 holds its last move.']],
      ['and comes back', room(['H', 'G', 'P', 'Q']), ['Cy (P3) is back.']],
      ['one leaves, another takes the seat', room(['H', 'G', 'R', null]),
        ['Cy (P3) left.', 'Dee (P3) joined.', 'Ana (P4) left: a bot plays P4.']],
      ['the host leaves, another hosts', room([null, 'G', 'R', null], undefined, 'R'),
        ['Ana (P1) left: a bot plays P1.', 'Dee (P3) hosts the room now.']],
      ['this page hosts', room([null, 'G', null, null], undefined, 'G'), ['Dee (P3) left: a bot plays P3.', 'You host the room now.']],
      ['nothing changes', room([null, 'G', null, null], undefined, 'G'), []],
    ];
    let before = null;
    for (const [what, table, news] of steps) {
      assert.deepEqual(roomNews(before, table), news, what);
      before = table;
    }
  },

  // A player's name as every page takes it: normalised and trimmed, at most
  // 16 characters, none that could hide or turn text around.
  async names_are_checked() {
    const table = [
      ['Ana', 'Ana'],
      ['  Ana  ', 'Ana'],
      ['Zoe\u0301', 'Zo\u00e9'], // combined to one character
      ['sixteen letters!', 'sixteen letters!'],
      ['seventeen letters', null],
      ['\u{1F600}'.repeat(16), '\u{1F600}'.repeat(16)], // characters, not UTF-16 units
      ['', null],
      ['   ', null],
      ['A\nB', null],
      ['A\u0000', null],
      ['evil\u202Egnp.exe', null], // right-to-left override
      ['a\u2066b\u2069', null], // an isolate
      ['a\u200Fb', null], // a right-to-left mark
      ['a\u2028b', null], // a line separator
      [42, null],
      [null, null],
      ['x'.repeat(1000), null],
    ];
    for (const [text, name] of table) assert.equal(checkName(text), name, JSON.stringify(text));
  },
};

await runCase(cases);
