// Rooms in node: hosts and guests (host.js, guest.js), each with its own
// WebAssembly core, over a simulated network of pages (pages_network.mjs).
// A page can be stopped: hidden (no frames run, but what it is sent is read,
// as in a hidden tab) or frozen (nothing is read either), then started again.
//   node online_room_test.mjs CASE   (LARKSPIN_WEB_SITE, LARKSPIN_HOST: see harness.mjs)
import assert from 'node:assert/strict';
import { loadSiteCore } from '../../web/node/load_core.mjs';
import { pagesNetwork } from '../../web/node/pages_network.mjs';
import { fingerprint } from './fingerprint.mjs';
import { hostMovieStates, matchIn, random, runCase, savestateLayout, setting } from './harness.mjs';

const site = setting('LARKSPIN_WEB_SITE');
const layout = savestateLayout();
const { hostRoom } = await import(`${site}/online/host.js`);
const { joinRoom } = await import(`${site}/online/guest.js`);
const { goneTicks, mostConnecting } = await import(`${site}/online/room.js`);
const { delayBounds, delayFor, downMarginMs, LinkMeter, nextDelay } = await import(`${site}/online/meter.js`);
const { roomNews, roomSeats } = await import(`${site}/seat-model.js`);
const { decodeInput, encodeInput, maxFrame, maxPeersListed, noSeat, snapshotMessage } =
  await import(`${site}/online/messages.js`);

// A room over `net`: its host on seat 0 and pages that join. Each player
// changes their pad now and then; `given` keeps each page's pad of each frame.
async function openRoom({ net, rand, name }) {
  const buttons = [1 << 4, 1 << 5, 1 << 6, 1 << 7, 1 << 8, 1 << 0];
  const pages = [];
  const page = async (room, core) => ({ room, core, pad: 0, given: new Map() });
  const hostCore = await loadSiteCore(site);
  const code = 'testroomcode0001';
  const secret = 'testroomsecret01'; // what its pages would register the code with
  const host = await page(hostRoom({ transport: net.open(code), core: hostCore, fingerprint, secret, name }), hostCore);
  pages.push(host);
  let stoppedPages = new Set();
  // A page registers the room's code as the signalling server would let it:
  // while no page holds it.
  const claimCode = async (id) => {
    if (net.holds(id)) throw new Error(`${id} is held`);
    return net.open(id);
  };
  const tick = () => {
    net.tick();
    for (const p of pages) {
      while (p.room?.next) p.room = p.room.next; // this page hosts now
      if (!p.room || stoppedPages.has(p) || p.room.ended) continue;
      if (rand() < 0.1) p.pad = rand() < 0.2 ? 0 : buttons[Math.floor(rand() * buttons.length)];
      const own = [0, 0, 0, 0];
      if (p.room.seat !== null) own[p.room.seat] = p.pad;
      const next = p.room.match.localNext;
      p.room.tick(own, false);
      for (let f = next; f < p.room.match.localNext; f++) p.given.set(f, p.pad);
    }
    api.onTick();
  };
  const ticksUntil = async (done, most = 2000) => {
    for (let t = 0; t < most; t++) {
      if (done()) return t;
      tick();
      await null;
    }
    throw new Error(`still waiting after ${most} ticks`);
  };
  // A page opening the room's link (`options` as net.open takes them): it
  // plays along from its welcome on; `p.joined` is true then, or the error.
  let joiners = 0;
  const startJoin = async ({ id = `guest${++joiners}`, name, token, ...options } = {}) => {
    const core = await loadSiteCore(site);
    const p = await page(null, core);
    p.joined = null;
    joinRoom({ transport: net.open(id, options), core, fingerprint, hostId: code, name, token, claimCode }).then((room) => {
      p.room = room;
      p.joined = true;
      pages.push(p);
    }, (error) => { p.joined = error; });
    return p;
  };
  const join = async (options) => {
    const p = await startJoin(options);
    await ticksUntil(() => p.joined !== null);
    if (p.joined instanceof Error) throw p.joined;
    return p;
  };
  const api = {
    onTick() {},
    host, pages, tick, ticksUntil, join, startJoin,
    stop(p, { frozen }) {
      stoppedPages.add(p);
      if (frozen) net.stop(p.room.transport.id);
    },
    start(p) {
      stoppedPages.delete(p);
      net.start(p.room.transport.id);
    },
  };
  return api;
}

const settled = (p) => p.room.match.printed;

// Every page's settled frames from `from` on agree with the host's.
function assertSettledAlike(pages, from) {
  const hostPrints = new Map(pages[0].room.match.confirmedPrints());
  for (const [i, p] of pages.entries()) {
    const shared = p.room.match.confirmedPrints().filter(([f]) => f >= from && hostPrints.has(f));
    assert.ok(shared.length >= 200, `page ${i + 1} shares only ${shared.length} frames with the host`);
    const apart = shared.find(([f, print]) => hostPrints.get(f) !== print);
    assert.equal(apart, undefined, `page ${i + 1} settles frame ${apart?.[0]} unlike the host`);
  }
}


// The host page's replay, settled frames and all, is the match larkspin-host
// plays: every frame the host settled from `from` on.
function assertHostReplayPlays(host, from) {
  const states = hostMovieStates(host.core.replay());
  const prints = host.room.match.confirmedPrints().filter(([f]) => f >= from);
  assert.ok(prints.length > 0, 'the host settled nothing');
  for (const [f, print] of prints) assert.equal(states.get(f), print, `frame ${f}: larkspin-host differs`);
}

// Page `p`'s settled match and its seats now, as a snapshot goes on the
// wire; `change(record)` may alter the seat record first.
function snapshotOf(p, change = () => {}) {
  const { frame, state, record } = p.room.match.snapshot();
  change(record);
  const { seats, held, relayed } = p.room;
  return snapshotMessage({ frame, state, record, seats, held, relayed, changes: [], version: p.room.version });
}

// Sends `message` from `p`'s transport as its room would (counted nowhere).
const sendRaw = (p, to, message) => p.room.transport.sendControl(to, message);

// Wraps `p`'s pads messages: `change(to, message)` gives what is sent instead
// (decoded), and may send more.
function rewritePads(p, change) {
  const transport = p.room.transport;
  const send = transport.sendInputs.bind(transport);
  transport.sendInputs = (to, bytes) => {
    const message = change(to, decodeInput(bytes), (m) => send(to, encodeInput(m)));
    if (message) send(to, encodeInput(message));
  };
}

// Counts the control messages `p` sends, by kind.
function countSent(p) {
  const counts = {};
  const transport = p.room.transport;
  const send = transport.sendControl.bind(transport);
  transport.sendControl = (to, data) => {
    counts[data.kind] = (counts[data.kind] ?? 0) + 1;
    send(to, data);
  };
  return counts;
}

const windowTicks = 1200;

// Hostile and unlucky pages, a row each. A row's `act` does its harm in a
// room of a host and two players who have played a while (and may tick the
// room meanwhile); the room then runs to `windowTicks` ticks from the start
// of the act, and `check` looks at what the row is about. Every row: the
// honest pages settle at least 90 % of the frames they settle with nobody
// bad, alike, as larkspin-host plays the host's replay, and what the host
// keeps of links, owed snapshots and pending changes stays small.
const hostileRows = {
  'nobody bad': { act() {} },

  'an offer whose connection never opens, then a friend joins': {
    async act(room) {
      room.net.open('stranger', { opens: false }).connect(room.code);
      room.friend = await room.join();
    },
    check(room) {
      assert.equal(room.friend.room.seat, 3, 'the friend did not get the free seat');
      assert.equal(room.host.room.dropped.linksTimedOut, 1, 'the link that never opened was not dropped');
      assert.ok(!room.host.room.links.has('stranger'));
    },
  },

  'a burst of offers that never open': {
    async act(room) {
      room.mostConnecting = 0;
      for (let i = 0; i < 40; i++) room.net.open(`stranger${i}`, { opens: false }).connect(room.code);
      room.watch = () => {
        const connecting = [...room.host.room.links.values()].filter((l) => !l.open).length;
        room.mostConnecting = Math.max(room.mostConnecting, connecting);
      };
    },
    check(room) {
      const { dropped } = room.host.room;
      assert.ok(room.mostConnecting <= mostConnecting, `${room.mostConnecting} links connecting at once`);
      assert.equal(dropped.linksRefused + dropped.linksTimedOut, 40, 'not every offer was refused or dropped');
      assert.ok(dropped.linksRefused >= 40 - mostConnecting);
    },
  },

  'a page still connecting while another joins': {
    async act(room) {
      room.slow = await room.startJoin({ connectDelay: 2000 });
      await room.run(20);
      room.friend = await room.join();
      await room.ticksUntil(() => room.slow.joined !== null);
    },
    check(room) {
      assert.equal(room.slow.joined, true, `the slow page did not join: ${room.slow.joined}`);
      assert.deepEqual([room.friend.room.seat, room.slow.room.seat].sort(), [3, null].sort());
      room.honest.push(room.friend, room.slow);
    },
  },

  // Each page tells its own player's name; names that could hide or turn
  // text around are refused by every page that receives them.
  'a named friend joins, and a page sends names no page takes': {
    async act(room) {
      room.friend = await room.join({ name: ' Bea ' });
      const bad = room.guests[1];
      for (const name of ['evil\u202Egnp.exe', 'a\nb', 'x'.repeat(40), 7]) sendRaw(bad, room.code, { kind: 'name', name });
      await room.run(30);
    },
    check(room) {
      const id = room.friend.room.transport.id;
      for (const p of room.honest.filter((q) => q !== room.friend)) {
        assert.equal(p.room.names.get(id), 'Bea', `page ${p.room.transport.id} has not the friend's name`);
        assert.equal(p.room.names.has(room.guests[1].room.transport.id), false, 'a refused name was taken');
      }
      assert.ok(room.host.room.dropped.control >= 4, 'the refused names were not counted');
      room.honest.push(room.friend);
    },
  },

  'a player who says hello again, then leaves': {
    async act(room) {
      const bad = room.guests[1];
      sendRaw(bad, room.code, { kind: 'hello' });
      await room.run(80);
      sendRaw(bad, room.code, { kind: 'hello' });
      await room.run(10);
      assert.deepEqual(room.host.room.seats.filter((id) => id === bad.room.transport.id).length, 1,
        'a page holds two seats');
      room.friend = await room.join();
      assert.equal(room.friend.room.seat, 3, 'the next friend did not get the free seat');
      bad.room.leave();
      room.honest = room.honest.filter((p) => p !== bad);
      await room.run(60);
      room.late = await room.join();
    },
    check(room) {
      assert.equal(room.late.room.seat, 2, 'the leaver\'s seat was not free for the next page');
      assert.ok(room.host.room.held.every((pad) => pad < 0), 'a seat is held after its player left');
      room.honest.push(room.friend, room.late);
    },
  },

  'a watcher that claims a frame far ahead': {
    async act(room) {
      room.friend = await room.join();
      room.watcher = await room.join();
      assert.equal(room.watcher.room.seat, null);
      rewritePads(room.watcher, (to, m) => ({ ...m, frame: maxFrame }));
      room.from = room.host.room.match.frame;
    },
    check(room, ticks) {
      const ran = room.host.room.match.frame - room.from;
      assert.ok(ran <= ticks * 1.02, `the room ran ${ran} frames in ${ticks} ticks`);
      room.honest.push(room.friend, room.watcher);
    },
  },

  'a player who sends pads for another seat': {
    async act(room) {
      const bad = room.guests[0];
      const victim = room.guests[1].room.seat;
      rewritePads(bad, (to, m, also) => {
        if (m.pads.length > 0) also({ ...m, seat: victim, pads: m.pads.map((pad) => pad ^ 0x10) });
        return m;
      });
    },
    check(room) {
      for (const p of [room.host, room.guests[1]]) {
        assert.ok(p.room.stats().dropped.notTheirSeat > 0, 'the forged pads were not dropped');
      }
    },
  },

  'a player who tells one page other pads than the rest': {
    async act(room) {
      const [bad, victim] = room.guests;
      const seat = bad.room.seat;
      rewritePads(bad, (to, m) => (to !== victim.room.transport.id ? m
        : { ...m, pads: m.pads.map((pad, i) => ((m.first + i) % 50 === 0 ? pad ^ 0x80 : pad)) }));
      room.seat = seat;
      room.toldApart = victim;
      await room.ticksUntil(() => room.host.room.relayed[seat] && victim.room.relayed[seat]);
      await room.run(60);
      room.desyncsRelayed = room.honest.map((p) => p.room.stats().desyncs);
    },
    check(room) {
      console.log(`until the seat was relayed the pages saw ${room.desyncsRelayed.join(', ')} desyncs; ` +
        `the page told other pads started again ${room.guests[1].room.resyncs} times`);
      assert.deepEqual(room.honest.map((p) => p.room.stats().desyncs), room.desyncsRelayed, 'desyncs went on past the relay');
      assert.equal(room.host.room.relayed[room.seat], true, 'the seat told apart is not relayed');
      for (const p of room.honest) assert.equal(p.room.relayed[room.seat], true, 'a page does not know the seat is relayed');
      assert.equal(room.guests[0].room.seat, room.seat, 'the relayed player lost their seat');
      assert.ok(room.guests[1].room.resyncs <= 3, `the page lied to started again ${room.guests[1].room.resyncs} times`);
    },
  },

  'a page that lies about another seat\'s pads in its reports': {
    async act(room) {
      const [liar, honest] = room.guests;
      const seat = honest.room.seat;
      rewritePads(liar, (to, m) => (m.check === null ? m
        : { ...m, check: { ...m.check, digests: m.check.digests.map((d, s) => (s === seat ? d ^ 1 : d)) } }));
      room.seat = seat;
    },
    check(room) {
      assert.equal(room.host.room.relayed[room.seat], true);
      assert.equal(room.guests[1].room.seat, room.seat, 'a false report cost a player their seat');
      assert.equal(room.guests[1].room.held[room.seat], -1);
    },
  },

  'a page the room\'s messages reach 400 ms after the pads': {
    async act(room) {
      room.slow = await room.join({ controlDelay: 400 });
      await room.run(120);
      // A seat changes hands twice while the slow page hears of it late:
      // its player leaves, and the friend's pads for it come before the news.
      const leaver = room.guests[1];
      leaver.room.leave();
      room.honest = room.honest.filter((p) => p !== leaver);
      await room.run(60);
      room.friend = await room.join();
    },
    check(room) {
      assert.equal(room.slow.room.seat, 3);
      assert.equal(room.friend.room.seat, 2);
      // A leaver's seat is a bot from the first frame the host lacks their
      // pads for; the slow page may have had one more of them and settled
      // it before the news came: then, and only then, it starts again.
      const { seats = 0, ...others } = room.slow.room.resyncReasons;
      assert.ok(seats <= 1, `the slow page started again ${seats} times for seat changes`);
      assert.deepEqual(others, {}, 'the slow page had to start again');
      room.honest.push(room.slow, room.friend);
    },
  },

  'a flood of resync requests': {
    async act(room) {
      room.sent = countSent(room.host);
      for (let t = 0; t < 100; t++) {
        for (let i = 0; i < 200; i++) sendRaw(room.guests[0], room.code, { kind: 'resync' });
        await room.run(1);
      }
    },
    check(room, ticks) {
      assert.ok(room.sent.snapshot <= ticks / 60 + 1, `${room.sent.snapshot} snapshots sent in ${ticks} ticks`);
      assert.ok(room.host.room.dropped.flood >= 19000, `only ${room.host.room.dropped.flood} requests dropped`);
    },
  },

  'a flood of hellos': {
    async act(room) {
      room.sent = countSent(room.host);
      room.seatsBefore = [...room.host.room.seats];
      for (let t = 0; t < 100; t++) {
        for (let i = 0; i < 200; i++) sendRaw(room.guests[0], room.code, { kind: 'hello' });
        await room.run(1);
      }
    },
    check(room, ticks) {
      assert.ok(room.sent.welcome <= ticks / 60 + 1, `${room.sent.welcome} welcomes sent in ${ticks} ticks`);
      assert.deepEqual(room.host.room.seats, room.seatsBefore);
    },
  },

  'a welcome after joining, naming strangers': {
    async act(room) {
      const strangers = Array.from({ length: maxPeersListed }, (_, i) => `stranger${i}`);
      for (const id of strangers) room.net.open(id);
      sendRaw(room.host, room.guests[0].room.transport.id, { kind: 'welcome', seat: 3, token: 'x', peers: strangers,
        snapshot: snapshotOf(room.host) });
    },
    check(room) {
      const guest = room.guests[0].room;
      assert.ok(guest.dropped.control >= 1, 'the late welcome was not dropped');
      assert.ok(![...guest.links.keys()].some((id) => id.startsWith('stranger')), 'the guest connected to a stranger');
      assert.equal(guest.seat, 1);
    },
  },

  'a snapshot giving a bot memory it could never have': {
    async act(room) {
      // Seat 4 is a bot's: its frames without moving at the most a 32-bit count holds.
      const snapshot = snapshotOf(room.host,
        (record) => new DataView(record.buffer).setInt32(16 + 3 * 20 + 8, 0x7fffffff, true));
      room.before = room.guests[0].room.match.printed;
      sendRaw(room.host, room.guests[0].room.transport.id, { kind: 'snapshot', snapshot });
    },
    check(room) {
      assert.equal(room.guests[0].room.dropped.snapshotRefused, 1, 'the snapshot was taken');
      assert.ok(room.guests[0].room.match.printed > room.before + 600, 'the guest stopped settling frames');
    },
  },

  'room messages from a guest rather than the host': {
    async act(room) {
      const [a, b] = room.guests;
      const snapshot = snapshotOf(a);
      const seats = [a.room.transport.id, a.room.transport.id, null, null];
      sendRaw(a, b.room.transport.id, { kind: 'seats', frame: b.room.match.frame + 5, seats, held: [-1, -1, -1, -1],
        relayed: [false, false, false, false], version: b.room.version + 1 });
      sendRaw(a, b.room.transport.id, { kind: 'snapshot', snapshot });
    },
    check(room) {
      assert.equal(room.guests[1].room.dropped.notFromHost, 2);
      assert.equal(room.guests[1].room.seat, 2);
    },
  },
};

// One row of hostileRows in a fresh room; the frames the honest pages
// settled meanwhile.
async function hostileRow(name, { act, check = () => {} }) {
  const rand = random(777);
  const net = pagesNetwork({ rand });
  const room = await openRoom({ net, rand });
  room.net = net;
  room.code = room.host.room.transport.id;
  room.guests = [await room.join(), await room.join()];
  assert.deepEqual(room.guests.map((g) => g.room.secret), ['testroomsecret01', 'testroomsecret01'], 'the welcome told no secret');
  await room.ticksUntil(() => room.pages.every((p) => settled(p) >= 700));
  room.honest = [room.host, ...room.guests];
  let ticks = 0;
  room.onTick = () => {
    room.watch?.();
    ticks++;
  };
  room.run = async (n) => {
    for (let t = 0; t < n; t++) {
      room.tick();
      await null;
    }
  };
  const from = new Map(room.honest.map((p) => [p, settled(p)]));
  const startFrame = room.host.room.match.printed + 1;
  await act(room);
  await room.run(windowTicks - ticks);
  const gained = room.honest.filter((p) => from.has(p)).map((p) => settled(p) - from.get(p));
  check(room, ticks);
  assertSettledAlike(room.honest, startFrame);
  assertHostReplayPlays(room.host, startFrame);
  const host = room.host.room;
  assert.ok(host.links.size <= room.honest.length - 1 + mostConnecting, `the host keeps ${host.links.size} links`);
  assert.ok(host.owed.size <= room.honest.length && host.pendingChanges.length <= 4);
  // (A page told other pads than the rest is out of step, and every page sees
  // it so, until the seat is relayed: that row counts its own.)
  if (!room.toldApart) for (const p of room.honest) assert.equal(p.room.stats().desyncs, 0, 'a page saw a desync');
  console.log(`${name}: the honest pages settled ${gained.join(', ')} frames in ${ticks} ticks`);
  return Math.min(...gained);
}

// Page `p`'s replay, played by larkspin-host, settles every frame `p`
// settled from `from` on alike (a replay begins where the page's match last
// began: its room's start, or a welcome).
function assertReplayPlays(p, from) {
  const states = hostMovieStates(p.core.replay());
  const at = new Map([...states].map(([n, state]) => [state, n]));
  const prints = p.room.match.confirmedPrints().filter(([f]) => f >= from);
  assert.ok(prints.length > 0 && at.has(prints[0][1]), `${p.room.transport.id}'s replay does not hold frame ${prints[0]?.[0]}`);
  const offset = prints[0][0] - at.get(prints[0][1]);
  for (const [f, print] of prints) assert.equal(states.get(f - offset), print, `frame ${f}: larkspin-host differs`);
}

// A room whose host goes, a row a way: Ana hosts on P1, Bea and Cy play
// P2 and P3. `act(room)` makes the host go (and whatever else the row
// does) and returns the pages to stay; `check(room)` looks at the room
// once those pages settled 600 frames more. Every page hears the news of
// the seats as roomNews() tells it to its player, in `p.news`.
const handOverRows = {
  'the host closes its page': {
    act(room) {
      room.ana.room.transport.close();
      return [room.bea, room.cy];
    },
    check(room) {
      assert.deepEqual(room.bea.news, ['Ana (P1) left: a bot plays P1.', 'You host the room now.']);
      assert.deepEqual(room.cy.news, ['Ana (P1) left: a bot plays P1.', 'Bea (P2) hosts the room now.']);
    },
  },
  'the host leaves while the next player is away': {
    async act(room) {
      room.stop(room.bea, { frozen: false });
      await room.ticksUntil(() => room.cy.room.held[1] >= 0);
      room.ana.room.transport.close();
      await room.ticksUntil(() => room.cy.room.isHost);
      room.start(room.bea);
      return [room.cy, room.bea];
    },
    check(room) {
      assert.equal(room.bea.room.held[1], -1, 'Bea does not play again');
      assert.equal(room.bea.room.seat, 1);
      assert.deepEqual(room.bea.room.resyncReasons, { away: 1 });
    },
  },
  'the host and a player leave at once, and a friend comes by the link': {
    async act(room) {
      room.ana.room.transport.close();
      room.bea.room.transport.close();
      await room.ticksUntil(() => room.cy.room.isHost);
      room.dee = await room.join({ name: 'Dee' });
      return [room.cy, room.dee];
    },
    check(room) {
      assert.deepEqual(room.dee.room.seats, [room.dee.room.transport.id, null, room.cy.room.transport.id, null],
        'the friend took the first free seat');
      assert.equal(room.dee.room.hostId, room.cy.room.transport.id);
      assert.ok(room.cy.news.includes('Dee (P1) joined.'), `Cy was not told of Dee: ${room.cy.news}`);
    },
  },
  'the host comes back': {
    async act(room) {
      const { token } = room.ana.room;
      room.ana.room.transport.close();
      await room.ticksUntil(() => room.bea.room.isHost);
      room.anaAgain = await room.join({ name: 'Ana', token });
      return [room.bea, room.cy, room.anaAgain];
    },
    check(room) {
      assert.equal(room.anaAgain.room.seat, 0, 'the first host\'s token did not give its seat back');
      assert.equal(room.anaAgain.room.hostId, room.bea.room.transport.id);
      assert.deepEqual(room.cy.news.slice(-1), ['Ana (P1) joined.']);
    },
  },
  'a hidden host is away, not gone': {
    async act(room) {
      room.stop(room.ana, { frozen: false });
      await room.run(600);
      room.start(room.ana);
      return [room.ana, room.bea, room.cy];
    },
    check(room) {
      for (const p of [room.bea, room.cy]) {
        assert.equal(p.room.hostId, room.ana.room.transport.id);
        assert.equal(p.room.stats().dropped.gone, 0, 'a hidden host was taken for gone');
      }
      assert.deepEqual(room.cy.news, []);
    },
  },
  'two pages that cannot reach each other both try to host': {
    async act(room) {
      room.bea.room.transport.drop(room.cy.room.transport.id);
      room.ana.room.transport.close();
      await room.ticksUntil(() => room.bea.room.isHost || room.cy.room.isHost);
      room.claims = [room.bea, room.cy].filter((p) => p.room.isHost).length;
      return [room.bea, room.cy];
    },
    check(room) {
      assert.equal(room.claims, 1, 'both pages host');
      assert.equal(room.cy.room.hostId, room.bea.room.transport.id, 'the loser does not follow the winner');
      assert.deepEqual([room.bea.room.seat, room.cy.room.seat], [1, 2]);
    },
  },
};

async function handOverRow(name, { act, check }) {
  const rand = random(2027);
  const net = pagesNetwork({ rand });
  const room = await openRoom({ net, rand, name: 'Ana' });
  room.ana = room.host;
  room.bea = await room.join({ name: 'Bea' });
  room.cy = await room.join({ name: 'Cy' });
  await room.ticksUntil(() => room.pages.every((p) => settled(p) >= 700));
  room.onTick = () => {
    for (const p of room.pages) {
      if (!p.room || p.room.ended) continue;
      const table = roomSeats(p.room);
      p.news = [...p.news ?? [], ...roomNews(p.table ?? null, table)];
      p.table = table;
    }
  };
  room.tick();
  for (const p of room.pages) p.news = [];
  room.run = async (n) => {
    for (let t = 0; t < n; t++) {
      room.tick();
      await null;
    }
  };
  const before = settled(room.ana);
  const stay = await act(room);
  const hosting = () => stay.find((p) => p.room.isHost && p.room.openLinks().length > 0 &&
    stay.every((q) => q.room.hostId === p.room.transport.id));
  const handOver = await room.ticksUntil(hosting, 1000);
  const host = hosting();
  const from = settled(host) + 1;
  const ticks = await room.ticksUntil(() => stay.every((p) => settled(p) >= from + 600), 4000);
  console.log(`${name}: ${host.room.transport.id} hosts, every page following, ${handOver} ticks on; ` +
    `the pages settled 600 frames more in ${ticks} ticks`);
  for (const p of stay) {
    assert.ok(!p.room.ended, `${p.room.transport.id}'s room ended: ${p.room.ended}`);
    assert.equal(p.room.hostId, host.room.transport.id, `${p.room.transport.id} follows another host`);
    assert.equal(p.room.stats().desyncs, 0, `${p.room.transport.id} saw a desync`);
  }
  assertSettledAlike([host, ...stay.filter((p) => p !== host)], before);
  for (const p of stay) assertReplayPlays(p, before);
  check(room);
}

const happened = (e) => e.roundWon || e.roundBegins || e.hit.some(Boolean) || e.knockedDown.some(Boolean);

// What happened on each frame of the host page's replay, watched frame by
// frame in a core of its own (core.js's events()): frame -> events, for the
// frames that had any, up to `last`.
async function replayEvents(host, last) {
  const core = await loadSiteCore(site);
  assert.ok(core.openMovie(host.core.replay()).frames >= last, 'the host\'s replay is shorter than its settled match');
  const events = new Map();
  for (let f = 1; f <= last; f++) {
    core.watch(1, false);
    const e = core.events();
    if (happened(e)) events.set(f, e);
  }
  return events;
}

// Watches the pads page `p` gives its own seat, frame by frame, into
// `p.own` (frame -> pad): a frame is given a pad once; a tick that gives
// none while the match could take it is the delay coming down a frame, on
// a tick holding the last frame's pad (no press lost); one that gives two
// frames is the delay going up, both frames holding the tick's pad.
function watchOwnPads(p) {
  const { match } = p.room;
  const setLocal = match.setLocal.bind(match);
  Object.assign(p, { own: new Map(), shrunk: 0, grown: 0, delays: [match.delay] });
  match.setLocal = (pads) => {
    const [from, delay, open] = [match.localNext, match.delay, match.localNext <= match.frame + 1 + match.delay];
    const frame = setLocal(pads);
    const pad = pads[p.room.seat];
    for (let f = from; f < match.localNext; f++) {
      assert.ok(!p.own.has(f), `frame ${f} was given a second pad`);
      p.own.set(f, pad);
    }
    const given = match.localNext - from;
    assert.equal(match.delay - delay, open ? given - 1 : 0, `${given} frames given as the delay went ${delay} to ${match.delay}`);
    if (open && given === 0 && p.own.has(from - 1)) assert.equal(pad, p.own.get(from - 1), 'a press was lost');
    if (open && given === 0) p.shrunk++;
    if (given === 2) p.grown++;
    if (match.delay !== p.delays.at(-1)) p.delays.push(match.delay);
    return frame;
  };
}

const cases = {
  // The rule of Auto's input delay, and how it moves: a frame at a time,
  // up as soon as the round trip passes a bound, down only once it is
  // clear of the bound below by the margin.
  async the_auto_delay_rule() {
    const rule = [[0, 1], [40, 1], [80, 1], [81, 2], [100, 2], [150, 2], [151, 3], [200, 3], [220, 3], [221, 4],
      [500, 7], [501, 8], [2000, 8]];
    for (const [ms, frames] of rule) assert.equal(delayFor(ms), frames, `the delay for ${ms} ms`);
    assert.deepEqual(delayBounds.map((bound, i) => [delayFor(bound), delayFor(bound + 1)]),
      delayBounds.map((bound, i) => [i + 1, i + 2]), 'each bound ends its delay');
    const steps = [
      [2, 40, 1], [2, 100, 2], [2, 200, 3], [2, 600, 3], [1, 600, 2], [8, 0, 7], [0, 10, 1], [3, 0, 2],
      [2, 151, 3], [3, 150, 3], [3, 151 - downMarginMs, 3], [3, 150 - downMarginMs, 2], [2, 81 - downMarginMs, 2],
      [2, 80 - downMarginMs, 1], [8, 3000, 8],
    ];
    for (const [from, ms, to] of steps) assert.equal(nextDelay(from, ms), to, `from ${from} frames at ${ms} ms`);
    // A page's meter: the player furthest away counts, each link by the
    // median of its last round trips, so that a lone slow answer moves
    // nothing; watchers and players set aside do not count.
    // Measurement by measurement: P answers slowly once, Q is furthest
    // away and then comes nearer, W watches and A is set aside.
    const rtts = { P: [60, 60, 300, 60, 60, 60, 60, 60, 60], Q: [120, 120, 120, 120, 120, 120, 60, 60, 60], W: 400, A: 900 };
    let measured = 0;
    const delays = [];
    const room = {
      transport: { id: 'G', roundTrip: async (id) => (Array.isArray(rtts[id]) ? rtts[id][measured] : rtts[id]), path: async () => 'direct' },
      seats: ['G', 'P', 'Q', 'A'], held: [-1, -1, -1, 9], delay: 4, match: { stats: { seatRollbacks: [0, 0, 0, 0] } },
      ticks: 0, openLinks: () => ['P', 'Q', 'W', 'A'],
      setDelay(frames) {
        this.delay = frames;
        delays.push(frames);
      },
    };
    const meter = new LinkMeter();
    for (; measured < 6; measured++) await meter.measure(room);
    assert.deepEqual(delays, [3, 2], 'the delay did not follow the furthest player, Q at 120 ms');
    for (; measured < 9; measured++) await meter.measure(room);
    assert.deepEqual(delays, [3, 2, 1], 'the delay did not come down once the median of Q\'s did');
    assert.deepEqual(meter.pathsOf(room), [null, 'direct', 'direct', 'direct']);
  },

  // Pages on Auto over the simulated network at 40, 100 and 200 ms round
  // trip, each measuring its links once a second as the page does: each
  // page's delay goes from the 2 frames it starts with to the rule's, a
  // frame at a time, and stays. Meanwhile every page settles every frame
  // alike, as larkspin-host plays the host's replay; each player's pad of
  // every frame is given once and is the one every page settles; every
  // link is direct, and each seat's rollbacks a second are counted.
  async the_input_delay_follows_the_round_trip() {
    for (const rtt of [40, 100, 200]) {
      const rand = random(rtt);
      const net = pagesNetwork({ rand, delay: rtt / 2, jitter: 5 });
      const room = await openRoom({ net, rand });
      const pages = [room.host, await room.join(), await room.join(), await room.join()];
      assert.deepEqual(pages.map((p) => p.room.seat), [0, 1, 2, 3]);
      // From the first frame every seat is played.
      const from = Math.max(room.host.room.match.printed + 1, room.host.room.history.at(-1).frame);
      let measuring = [];
      let ticks = 0;
      for (const p of pages) {
        p.meter = new LinkMeter();
        watchOwnPads(p);
      }
      room.onTick = () => {
        if (++ticks % 60 === 0) measuring = pages.map((p) => p.meter.measure(p.room));
      };
      // Every page settles each player's pads as their page gave them.
      let checkedTo = Math.max(from, ...pages.map((p) => p.room.match.localNext)) - 1;
      const checkPads = () => {
        const upTo = Math.min(...pages.map(settled));
        for (const p of pages) {
          for (const q of pages) {
            for (let f = checkedTo + 1; f <= upTo; f++) {
              assert.equal(p.room.match.knownPad(f, q.room.seat), q.own.get(f),
                `page ${p.room.seat + 1} settled P${q.room.seat + 1}'s frame ${f} otherwise`);
            }
          }
        }
        checkedTo = Math.max(checkedTo, upTo);
      };
      while (ticks < 1200) {
        room.tick();
        await Promise.all(measuring.splice(0));
        checkPads();
      }
      const wanted = delayFor(rtt);
      const way = (p) => Array.from({ length: Math.abs(wanted - 2) + 1 }, (_, i) => 2 + i * Math.sign(wanted - 2));
      for (const p of pages) {
        assert.deepEqual(p.delays, way(p), `page ${p.room.seat + 1}'s delay went ${p.delays.join(' → ')}`);
        assert.equal(p.room.delay, wanted);
        assert.deepEqual([p.grown, p.shrunk], [Math.max(wanted - 2, 0), Math.max(2 - wanted, 0)]);
        assert.deepEqual(p.meter.pathsOf(p.room), pages.map((q) => (q === p ? null : 'direct')));
        assert.ok(p.meter.rollbacks.every((n, seat) => (seat === p.room.seat ? n === null : n >= 0)),
          `rollbacks a second: ${p.meter.rollbacks}`);
      }
      assertSettledAlike(pages, from);
      assertHostReplayPlays(room.host, from);
      for (const p of pages) assert.equal(p.room.stats().desyncs, 0, 'a page saw a desync');
      const again = pages.map((p) => (p.room.match.stats.framesRunAgain / (p.room.match.stats.framesRun - p.room.match.stats.framesRunAgain)).toFixed(2));
      const perSecond = pages.map((p) => p.meter.rollbacks.filter((n) => n !== null).map((n) => n.toFixed(1)).join('/'));
      console.log(`${rtt} ms: every page's delay went ${pages[0].delays.join(' → ')} frames; frames run again per frame ` +
        `shown ${again.join(', ')}; rollbacks a second by seat, the last second: ${perSecond.join(', ')}`);
    }
  },

  // A room over a slow network: every page feels what its settled frames
  // held, each frame once (the events of the host's replay, watched frame
  // by frame), and never a hit it ran on a guess of another page's pads
  // that a rollback then took back. The room plays on until every page has
  // felt a hit and pages have run a few hits taken back (rare: the robots
  // must meet).
  async settled_events_are_told_once_and_guesses_never() {
    const rand = random(9);
    const net = pagesNetwork({ rand, delay: 100, jitter: 20 });
    const room = await openRoom({ net, rand });
    const { host, ticksUntil } = room;
    const pages = [host, await room.join(), await room.join()];
    for (const p of pages) {
      p.from = p.room.match.printed; // settled before it listened
      p.told = [];
      p.room.onSettledEvents = (events, frame) => p.told.push([frame, events]);
      // Every frame run, guessed or not, with what it held (frames as the
      // match record counts them: the room's, the host's core new).
      p.ran = [];
      const run = p.core.run.bind(p.core);
      p.core.run = (frames, pads, picture) => {
        run(frames, pads, picture);
        const e = p.core.events();
        if (happened(e)) p.ran.push([matchIn(p.core.saveState(), layout).frame, e]);
      };
    }
    // Hits run on frames `p` has settled since, for seats its settled frame did not hit.
    const notSettled = (p, tell) => p.ran.filter(([f, e]) => f > p.from && f <= settled(p) &&
      e.hit.some((hit, seat) => hit && !tell(f)?.hit[seat]));
    const toldAt = (p) => (f) => p.told.find(([t]) => t === f)?.[1];
    await ticksUntil(() => pages.every((p) => settled(p) >= 1200 && p.told.some(([, e]) => e.hit.some(Boolean))) &&
      pages.reduce((n, p) => n + notSettled(p, toldAt(p)).length, 0) >= 2, 20000);
    const last = Math.min(...pages.map(settled));
    const truth = await replayEvents(host, last);
    const hits = [...truth.values()].filter((e) => e.hit.some(Boolean)).length;
    let takenBack = 0;
    for (const [i, p] of pages.entries()) {
      const frames = p.told.map(([f]) => f);
      assert.ok(frames.every((f, k) => k === 0 || f > frames[k - 1]), `page ${i + 1} told a frame twice`);
      const told = p.told.filter(([f]) => f <= last);
      const expected = [...truth].filter(([f]) => f > p.from);
      assert.deepEqual(told, expected, `page ${i + 1} told other events than its settled frames held`);
      takenBack += notSettled(p, (f) => (f <= last ? truth.get(f) : { hit: [true, true, true, true] })).length;
    }
    console.log(`${last} frames settled, ${hits} of them with a hit; ${takenBack} hits run on a guess were taken back`);
    assert.ok(hits > 0 && takenBack > 0, 'no hit, or none run on a guess and taken back');
  },

  // Each row of handOverRows: the room plays on with a bot in the seats of
  // those who left, under one host every page follows, each page settling
  // every frame alike and as larkspin-host plays its replay.
  async the_room_outlives_its_host() {
    for (const [name, row] of Object.entries(handOverRows)) await handOverRow(name, row);
  },

  // Each row of hostileRows, against a room with nobody bad.
  async hostile_and_unlucky_pages() {
    const rows = Object.entries(hostileRows);
    const honest = await hostileRow(...rows[0]);
    for (const [name, row] of rows.slice(1)) {
      const gained = await hostileRow(name, row);
      assert.ok(gained >= 0.9 * honest, `${name}: the honest pages settled ${gained} frames, ${honest} with nobody bad`);
    }
  },

  // A page that stops (its tab hidden) holds the others up for a while;
  // then the host sets its player aside, their seat holding the pad they
  // last gave, on every page, and the others play on: the page still
  // answers, so it is away, not gone. When it runs again it asks back,
  // takes the host's snapshot and plays its seat again. A page that freezes
  // (it reads nothing either) is gone after two seconds: a bot plays its
  // seat; running again, it asks in with its token and has its seat back.
  // Every page settles every frame alike, as larkspin-host plays the host
  // page's replay.
  async a_page_that_stops_is_set_aside_and_comes_back() {
    const rand = random(4242);
    const net = pagesNetwork({ rand });
    const room = await openRoom({ net, rand });
    const { host, tick, ticksUntil } = room;
    const guests = [await room.join(), await room.join(), await room.join()];
    assert.deepEqual(guests.map((g) => g.room.seat), [1, 2, 3]);
    // Long enough after the last player sat down that nobody counts as new.
    await ticksUntil(() => room.pages.every((p) => settled(p) >= 800));

    const sleeper = guests[1];
    room.stop(sleeper, { frozen: false });
    const stoppedAt = host.room.match.frame;
    let longestWait = 0;
    let waiting = 0;
    for (let t = 0; t < 600; t++) {
      const before = host.room.match.frame;
      tick();
      waiting = host.room.match.frame === before ? waiting + 1 : 0;
      longestWait = Math.max(longestWait, waiting);
    }
    const ranWhileAway = host.room.match.frame - stoppedAt;
    console.log(`while one page was hidden for 600 ticks the host ran ${ranWhileAway} frames, ` +
      `waiting at most ${longestWait} ticks`);
    // Held up once, for about two seconds, and never again while it stays away.
    assert.ok(ranWhileAway > 430, `the others stayed held up (${ranWhileAway} frames in 600 ticks)`);
    for (const p of room.pages) {
      assert.deepEqual(p.room.held.map((pad) => pad >= 0), [false, false, true, false], 'seat 3 is not held on every page');
      assert.equal(p.room.seats[2], sleeper.room.transport.id, 'a seat set aside stays its player\'s');
      assert.equal(p.room.stats().dropped.gone, 0, 'a hidden page was taken for gone');
    }
    // The pad held is the last one its player gave before the host stopped hearing them.
    const from = host.room.history.findLast((h) => h.held[2] >= 0).frame;
    assert.equal(host.room.held[2], sleeper.given.get(from - 1), `the held pad is not the one given at frame ${from - 1}`);
    for (let f = from; f < from + 100; f++) assert.equal(host.room.match.padAt(f, 2), host.room.held[2]);

    room.start(sleeper);
    const back = await ticksUntil(() => room.pages.every((p) => p.room.held.every((pad) => pad < 0)));
    console.log(`the hidden page was back ${back} ticks after it ran again`);
    const backFrom = host.room.match.frame + 30;
    // Its player's pads count again.
    await ticksUntil(() => settled(host) >= backFrom);
    const settledNow = settled(host);
    assert.equal(host.room.match.padAt(settledNow, 2), sleeper.given.get(settledNow));
    await ticksUntil(() => room.pages.every((p) => settled(p) >= backFrom + 700));
    assertSettledAlike(room.pages, backFrom);
    assert.deepEqual(sleeper.room.resyncReasons, { away: 1 });

    room.stop(sleeper, { frozen: true });
    const awake = room.pages.filter((p) => p !== sleeper);
    const gone = await ticksUntil(() => awake.every((p) => p.room.seats[2] === null));
    console.log(`the frozen page was gone on every page ${gone} ticks after it froze`);
    assert.ok(gone <= 200, `the frozen page was gone only after ${gone} ticks`);
    room.start(sleeper);
    const rejoined = await ticksUntil(() => room.pages.every((p) => p.room.seats[2] === sleeper.room.transport.id &&
      p.room.held[2] < 0));
    console.log(`the frozen page had its seat back ${rejoined} ticks after it ran again`);
    const rejoinedFrom = host.room.match.frame + 30;
    await ticksUntil(() => room.pages.every((p) => settled(p) >= rejoinedFrom + 700));
    assertSettledAlike(room.pages, rejoinedFrom);
    for (const [i, p] of room.pages.entries()) {
      const stats = p.room.stats();
      assert.equal(stats.desyncs, 0, `page ${i + 1} saw a desync`);
      if (p !== sleeper) assert.equal(stats.resyncs, 0, `page ${i + 1} was resynced`);
    }

    // The host's replay, settled frames and all, is the match larkspin-host plays.
    const states = hostMovieStates(host.core.replay());
    const prints = host.room.match.confirmedPrints().filter(([f]) => states.has(f));
    assert.ok(prints.length > 1000 && prints[0][0] === 1, 'the host settled too little');
    for (const [f, print] of prints) assert.equal(states.get(f), print, `frame ${f}: larkspin-host differs`);
    assert.ok(net.lost > 0, 'the network lost nothing');
  },
};

await runCase(cases);
