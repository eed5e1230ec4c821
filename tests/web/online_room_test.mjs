// Rooms in node: room.js's hosts and guests, each with its own WebAssembly
// core, over a simulated network of pages. Pads go as on the unordered
// channel (delay, jitter, loss); the room's messages arrive in order, as on
// the reliable one, as JSON, as PeerJS sends them. A page can be stopped:
// hidden (no frames run, but what it is sent is read, as in a hidden tab)
// or frozen (nothing is read either), then started again.
//   node online_room_test.mjs CASE   (LARKSPIN_WEB_SITE, LARKSPIN_HOST: see harness.mjs)
import assert from 'node:assert/strict';
import { loadSiteCore } from '../../web/node/load_core.mjs';
import { fingerprint } from './fingerprint.mjs';
import { hostMovieStates, random, runCase, setting } from './harness.mjs';

const site = setting('LARKSPIN_WEB_SITE');
const { Room } = await import(`${site}/online/room.js`);

const msPerTick = 1000 / 60;

function pagesNetwork({ rand, delay = 40, jitter = 10, loss = 0.01 }) {
  let now = 0;
  let order = 0;
  const queue = [];
  const pages = new Map(); // id -> transport
  const stopped = new Set();
  const lastControl = new Map(); // 'from>to' -> when its last message arrives
  const later = (to, at, deliver) => queue.push({ to, at, order: order++, deliver });
  return {
    lost: 0,
    open(id) {
      const net = this;
      const transport = {
        id,
        links: new Map(),
        onOpen() {}, onClose() {}, onControl() {}, onInputs() {},
        connect(other) {
          if (!pages.has(other)) return;
          later(other, now + delay, () => {
            const them = pages.get(other);
            if (!them || !pages.has(id) || them.links.has(id)) return;
            them.links.set(id, {});
            them.onOpen(id);
            later(id, now + delay, () => {
              if (!pages.has(id) || !them.links.has(id)) return;
              transport.links.set(other, {});
              transport.onOpen(other);
            });
          });
        },
        sendInputs(to, bytes) {
          if (!transport.links.has(to)) return;
          if (rand() < loss) {
            net.lost++;
            return;
          }
          const copy = bytes.slice();
          later(to, now + delay + (rand() * 2 - 1) * jitter, () => pages.get(to)?.links.has(id) && pages.get(to).onInputs(id, copy));
        },
        sendControl(to, data) {
          if (!transport.links.has(to)) return;
          const text = JSON.stringify(data);
          const key = `${id}>${to}`;
          const at = Math.max(now + delay + (rand() * 2 - 1) * jitter, lastControl.get(key) ?? 0);
          lastControl.set(key, at);
          later(to, at, () => pages.get(to)?.links.has(id) && pages.get(to).onControl(id, JSON.parse(text)));
        },
        close() {
          pages.delete(id);
          for (const other of transport.links.keys()) {
            later(other, now + delay, () => {
              const them = pages.get(other);
              if (them?.links.delete(id)) them.onClose(id);
            });
          }
          transport.links.clear();
        },
      };
      pages.set(id, transport);
      return transport;
    },
    stop: (id) => stopped.add(id),
    start: (id) => stopped.delete(id),
    // One tick: what is due reaches the pages that run, in order of arrival.
    tick() {
      now += msPerTick;
      const due = queue.filter((m) => m.at <= now && !stopped.has(m.to)).sort((a, b) => a.at - b.at || a.order - b.order);
      for (const m of due) queue.splice(queue.indexOf(m), 1);
      for (const m of due) m.deliver();
    },
  };
}

// A room over `net`: its host on seat 0 and pages that join. Each player
// changes their pad now and then; `given` keeps each page's pad of each frame.
async function openRoom({ net, rand }) {
  const buttons = [1 << 4, 1 << 5, 1 << 6, 1 << 7, 1 << 8, 1 << 0];
  const pages = [];
  const page = async (room, core) => ({ room, core, pad: 0, given: new Map() });
  const hostCore = await loadSiteCore(site);
  const code = 'testroomcode0001';
  const host = await page(Room.host({ transport: net.open(code), core: hostCore, fingerprint }), hostCore);
  pages.push(host);
  let stoppedPages = new Set();
  const tick = () => {
    net.tick();
    for (const p of pages) {
      if (!p.room || stoppedPages.has(p) || p.room.ended) continue;
      if (rand() < 0.1) p.pad = rand() < 0.2 ? 0 : buttons[Math.floor(rand() * buttons.length)];
      const own = [0, 0, 0, 0];
      if (p.room.seat !== null) own[p.room.seat] = p.pad;
      const next = p.room.match.localNext;
      p.room.tick(own, false);
      for (let f = next; f < p.room.match.localNext; f++) p.given.set(f, p.pad);
    }
  };
  const ticksUntil = async (done, most = 2000) => {
    for (let t = 0; t < most; t++) {
      if (done()) return t;
      tick();
      await null;
    }
    throw new Error(`still waiting after ${most} ticks`);
  };
  const join = async () => {
    const core = await loadSiteCore(site);
    const p = await page(null, core);
    pages.push(p);
    const joining = Room.join({ transport: net.open(`guest${pages.length}`), core, fingerprint, hostId: code });
    let joined = null;
    joining.then((room) => { joined = room; }, (error) => { joined = error; });
    await ticksUntil(() => joined !== null);
    if (joined instanceof Error) throw joined;
    p.room = joined;
    return p;
  };
  return {
    host, pages, tick, ticksUntil, join,
    stop(p, { frozen }) {
      stoppedPages.add(p);
      if (frozen) net.stop(p.room.transport.id);
    },
    start(p) {
      stoppedPages.delete(p);
      net.start(p.room.transport.id);
    },
  };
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

await runCase({
  // A page that stops (its tab hidden, then frozen) holds the others up
  // for a while; then the host sets its player aside, their seat holding
  // the pad they last gave, on every page, and the others play on. When the
  // page runs again it asks back, takes the host's snapshot and plays its
  // seat again, and every page settles every frame alike, as larkspin-host
  // plays the host page's replay.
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
    for (const frozen of [false, true]) {
      const how = frozen ? 'frozen' : 'hidden';
      room.stop(sleeper, { frozen });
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
      console.log(`while one page was ${how} for 600 ticks the host ran ${ranWhileAway} frames, ` +
        `waiting at most ${longestWait} ticks`);
      // Held up once, for about two seconds, and never again while it stays away.
      assert.ok(ranWhileAway > 430, `the others stayed held up (${ranWhileAway} frames in 600 ticks)`);
      const awake = [host, guests[0], guests[2], ...(frozen ? [] : [sleeper])];
      for (const p of awake) {
        assert.deepEqual(p.room.held.map((pad) => pad >= 0), [false, false, true, false], 'seat 3 is not held on every page');
        assert.equal(p.room.seats[2], sleeper.room.transport.id, 'a seat set aside stays its player\'s');
      }
      // The pad held is the last one its player gave before the host stopped hearing them.
      const from = host.room.history.findLast((h) => h.held[2] >= 0).frame;
      assert.equal(host.room.held[2], sleeper.given.get(from - 1), `the held pad is not the one given at frame ${from - 1}`);
      for (let f = from; f < from + 100; f++) assert.equal(host.room.match.padAt(f, 2), host.room.held[2]);

      room.start(sleeper);
      const back = await ticksUntil(() => room.pages.every((p) => p.room.held.every((pad) => pad < 0)));
      console.log(`the ${how} page was back ${back} ticks after it ran again`);
      const backFrom = host.room.match.frame + 30;
      // Its player's pads count again.
      await ticksUntil(() => settled(host) >= backFrom);
      const settledNow = settled(host);
      assert.equal(host.room.match.padAt(settledNow, 2), sleeper.given.get(settledNow));
      await ticksUntil(() => room.pages.every((p) => settled(p) >= backFrom + 700));
      assertSettledAlike(room.pages, backFrom);
    }
    assert.deepEqual(sleeper.room.resyncReasons, { away: 2 });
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
});
