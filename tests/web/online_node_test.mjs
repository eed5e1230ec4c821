// The online match's rollback and message handling in node: each peer a
// RollbackMatch with its own WebAssembly core and a Session, the network
// between them simulated tick by tick with delay, jitter (so reordering),
// loss and duplication. Whatever the network does, every peer must settle
// every frame as larkspin-host plays the pads each player gave; hostile
// messages must change nothing.
//   node online_node_test.mjs CASE   (LARKSPIN_WEB_SITE, LARKSPIN_HOST: see harness.mjs)
import assert from 'node:assert/strict';
import { loadSiteCore } from '../../web/node/load_core.mjs';
import { fingerprint } from './fingerprint.mjs';
import { hostMovieStates, random, runCase, setting } from './harness.mjs';

const site = setting('LARKSPIN_WEB_SITE');
const { RollbackMatch } = await import(`${site}/online/rollback.js`);
const { Session } = await import(`${site}/online/session.js`);
const { decodeInput, encodeInput, maxFrame, maxPads, noSeat } = await import(`${site}/online/messages.js`);

const msPerTick = 1000 / 60;


// Messages between peers, each held for delay ± jitter milliseconds (so
// later ones may overtake), some lost and some delivered twice.
function network({ delay, jitter, loss, duplicate, rand }) {
  const queue = [];
  let now = 0;
  return {
    sent: 0,
    lost: 0,
    send(from, to, bytes) {
      this.sent++;
      if (rand() < loss) {
        this.lost++;
        return;
      }
      const copies = rand() < duplicate ? 2 : 1;
      for (let i = 0; i < copies; i++) {
        queue.push({ at: now + delay + (rand() * 2 - 1) * jitter, from, to, bytes: bytes.slice() });
      }
    },
    // Advances the clock one tick; returns the messages due, in arrival order.
    tick() {
      now += msPerTick;
      const due = queue.filter((m) => m.at <= now).sort((a, b) => a.at - b.at);
      for (const m of due) queue.splice(queue.indexOf(m), 1);
      return due;
    },
  };
}

// Four pages, each playing its own seat, over `net`. Each player's pads
// change now and then at random; `given[seat]` keeps the pad of every frame.
async function fourPeers({ net, rand, window = 10, delay = 2 }) {
  const peers = [];
  for (let seat = 0; seat < 4; seat++) {
    const core = await loadSiteCore(site);
    for (let s = 0; s < 4; s++) core.setSeat(s, 'human');
    const owners = [0, 1, 2, 3].map((s) => (s === seat ? 'local' : 'remote'));
    const match = new RollbackMatch({ core, fingerprint, owners, window, delay, keep: 100000 });
    const session = new Session({ match, seat, send: (to, bytes) => net.send(seat, to, bytes) });
    peers.push({ seat, core, match, session, pad: 0, given: new Map() });
  }
  for (const p of peers) for (const q of peers) if (p !== q) p.session.addPeer(q.seat, q.seat, 2 * 40 / msPerTick);
  const buttons = [1 << 4, 1 << 5, 1 << 6, 1 << 7, 1 << 8, 1 << 0];
  const tick = (only = peers) => {
    for (const m of net.tick()) peers[m.to].session.receive(m.from, m.bytes);
    for (const p of only) {
      if (rand() < 0.1) p.pad = rand() < 0.2 ? 0 : buttons[Math.floor(rand() * buttons.length)] | (rand() < 0.3 ? 1 << 8 : 0);
      const pads = [0, 0, 0, 0];
      pads[p.seat] = p.pad;
      const frame = p.match.localNext;
      p.session.tick(pads, false);
      for (let f = frame; f < p.match.localNext; f++) p.given.set(f, p.pad);
    }
  };
  return { peers, tick };
}

// larkspin-host playing the pads each player gave up to `frames`: the match
// as it should be, frame -> state fingerprint. A WebAssembly core is handed
// the pads only to write them down as its replay (a BSV movie), which
// larkspin-host plays with --replay.
async function hostPrints(peers, frames) {
  const core = await loadSiteCore(site);
  for (let s = 0; s < 4; s++) core.setSeat(s, 'human');
  for (let f = 1; f <= frames; f++) core.run(1, peers.map((p) => p.given.get(f)), false);
  assert.equal(core.replayCut, false, 'the replay lost pads');
  return hostMovieStates(core.replay());
}

// Every peer settled at least `frames` frames from frame 1 on, and every
// frame it settled as larkspin-host plays it.
async function assertAllSettledAsTheHostPlays(peers, frames) {
  const settled = peers.map((p) => p.match.confirmedPrints());
  const last = Math.max(...settled.map((prints) => prints.at(-1)?.[0] ?? 0));
  const host = await hostPrints(peers, last);
  assert.equal(host.size, last, `larkspin-host ran ${host.size} of ${last} frames`);
  peers.forEach((p, i) => {
    const prints = settled[i];
    assert.ok(prints.length >= frames, `peer ${p.seat} settled ${prints.length} frames`);
    const apart = prints.findIndex(([f, print], k) => f !== k + 1 || print !== host.get(f));
    assert.equal(apart, -1, `peer ${p.seat} settles frame ${prints[apart]?.[0]} unlike larkspin-host`);
  });
}

const cases = {
  // Another page's offer becomes whatever PeerJS makes of it (for an unknown
  // serialization, `new Object(peerId)`: a String object): only a connection
  // with a peer id and the methods the transport uses is taken.
  async a_connection_that_is_no_connection_is_refused() {
    const { Transport } = await import(`${site}/online/transport.js`);
    const handlers = {};
    const peer = { id: 'host', options: { config: { iceServers: [] } }, on: (event, f) => { handlers[event] = f; } };
    const transport = new Transport(peer);
    const connecting = [];
    transport.onConnecting = (id) => connecting.push(id);
    const methods = { on() {}, close() {}, send() {} };
    const refused = [
      new String('stranger'),
      { ...methods },
      { ...methods, peer: 7 },
      { ...methods, peer: '' },
      { ...methods, peer: 'x'.repeat(65) },
      { peer: 'stranger', on() {}, close() {} },
      null,
    ];
    for (const connection of refused) handlers.connection(connection);
    assert.equal(transport.refused, refused.length);
    assert.deepEqual([...transport.links.keys()], []);
    assert.deepEqual(connecting, []);
    handlers.connection({ ...methods, peer: 'friend', open: false, peerConnection: null });
    assert.deepEqual(connecting, ['friend']);
    assert.deepEqual([...transport.links.keys()], ['friend']);
  },

  async four_peers_settle_alike_over_a_bad_network() {
    const frames = 3000;
    const rand = random(20261217);
    const net = network({ delay: 40, jitter: 10, loss: 0.01, duplicate: 0.01, rand });
    const { peers, tick } = await fourPeers({ net, rand });
    let ticks = 0;
    while (peers.some((p) => p.match.printed < frames) && ticks < 2 * frames) {
      tick();
      ticks++;
    }
    await assertAllSettledAsTheHostPlays(peers, frames);
    for (const p of peers) {
      const { stats } = p.session;
      const { framesRunAgain, rollbacks, longestRollback } = p.match.stats;
      console.log(`peer ${p.seat}: ${rollbacks} rollbacks, ${framesRunAgain} frames run again (longest ` +
        `${longestRollback}), ${stats.waited + stats.heldBack} ticks without a frame, ${stats.redundant} pads already known; ` +
        `${ticks} ticks for ${frames} frames`);
      assert.ok(rollbacks > 0, 'a 40 ms network with these pads needs rollbacks');
      assert.ok(longestRollback <= p.match.window, 'a rollback went back further than the window');
      assert.deepEqual(Object.values(stats.dropped).reduce((a, b) => a + b), 0, 'an honest message was dropped');
      assert.equal(stats.desyncs, 0);
    }
    assert.ok(net.lost > 0, 'the network lost nothing');
    // The pages keep up: only a little slower than the clock.
    assert.ok(ticks < frames * 1.1, `${ticks} ticks for ${frames} frames`);
  },

  // A page whose clock runs fast (61 ticks to the others' 60) holds back
  // one frame in 60 and stays with the others, never waiting at the edge
  // of its rollback window.
  async a_fast_page_holds_back_to_meet_the_others() {
    const rand = random(11);
    const net = network({ delay: 40, jitter: 10, loss: 0, duplicate: 0, rand });
    const { peers, tick } = await fourPeers({ net, rand });
    const fast = peers[1];
    let most = 0;
    for (let t = 1; t <= 3000; t++) {
      tick();
      if (t % 60 === 0) tick([fast]);
      const slowest = Math.min(...peers.filter((p) => p !== fast).map((p) => p.match.frame));
      most = Math.max(most, fast.match.frame - slowest);
    }
    const { heldBack, waited } = fast.session.stats;
    console.log(`the fast page: held back ${heldBack} ticks, waited ${waited}, at most ${most} frames ahead`);
    assert.ok(heldBack >= 45, `held back only ${heldBack} times in 51 extra ticks`);
    assert.ok(most <= 4, `ran ${most} frames ahead of the others`);
    assert.ok(waited <= 5, `waited ${waited} times at the window's edge`);
  },

  // A page that stalls for a second (its tab hidden, its machine busy)
  // falls behind, then runs two frames a tick, its own pads never guessed,
  // until it meets the others; everyone settles every frame alike.
  async a_stalled_page_catches_up_and_settles_alike() {
    const frames = 1200;
    const rand = random(23);
    const net = network({ delay: 40, jitter: 10, loss: 0.01, duplicate: 0, rand });
    const { peers, tick } = await fourPeers({ net, rand });
    const stalled = peers[2];
    const others = peers.filter((p) => p !== stalled);
    for (let t = 1; peers.some((p) => p.match.printed < frames) && t < 3 * frames; t++) tick(t >= 400 && t < 460 ? others : peers);
    await assertAllSettledAsTheHostPlays(peers, frames);
    const { caughtUp, waited } = stalled.session.stats;
    console.log(`the stalled page ran ${caughtUp} extra frames to catch up; the others waited ` +
      `${others.map((p) => p.session.stats.waited).join(', ')} ticks, it ${waited}`);
    assert.ok(caughtUp > 0, 'the stalled page never caught up');
    // The others ran to the edge of their window and waited there; no
    // rollback, then or after, went back further than the window.
    assert.ok(others.every((p) => p.session.stats.waited > 0), 'the others never reached the window\'s edge');
    for (const p of peers) assert.ok(p.match.stats.longestRollback <= p.match.window, `peer ${p.seat} went back further`);
  },

  // A peer's fingerprint of a frame this page has not settled yet waits for
  // it, and is found to differ once it has.
  async an_early_fingerprint_that_differs_is_a_desync() {
    const rand = random(31);
    const net = network({ delay: 40, jitter: 10, loss: 0, duplicate: 0, rand });
    const { peers, tick } = await fourPeers({ net, rand });
    const page = peers[1];
    while (page.match.printed < 100) tick();
    const frame = page.match.printed + 30;
    const found = [];
    page.session.onDesync = (from, f) => found.push([from, f]);
    page.session.receive(0, encodeInput({ seat: noSeat, first: 1, pads: [], ack: 0, frame: page.match.frame,
      check: { frame, fingerprint: '0123456789abcdef' } }));
    tick();
    assert.deepEqual(found, [], 'a fingerprint of a frame not settled yet was compared');
    while (page.match.printed < frame + 5) tick();
    assert.deepEqual(found, [[0, frame]]);
  },

  // A seat change that reaches a page before, exactly at and after the frame
  // it has run to plays as a match that had that change from the start.
  async a_seat_change_lands_as_if_known_from_the_start() {
    const start = ['local', 'bot', 'nobody', 'remote'];
    const after = ['local', 'nobody', 'bot', 'remote'];
    // The remote player's pads arrive 6 frames late, so that frames run are
    // not settled yet when the change comes; they never change, so that
    // nothing but the change itself sends the match back.
    const play = async (changeAt, known) => {
      const core = await loadSiteCore(site);
      for (const [s, kind] of ['human', 'bot', 'nobody', 'human'].entries()) core.setSeat(s, kind);
      const match = new RollbackMatch({ core, fingerprint, owners: start, window: 10, delay: 0, keep: 1000 });
      if (known === 0) match.changeOwners(changeAt, after);
      for (let f = 1; f <= 200; f++) {
        match.setLocal([(f * 7) & 0xf0, 0, 0, 0]);
        if (f > 6) match.receive(3, f - 6, 1 << 4);
        if (f === known) assert.ok(match.changeOwners(changeAt, after), `the change at ${changeAt} was refused`);
        assert.ok(match.advance(false), `frame ${f} did not run`);
      }
      for (let f = 195; f <= 200; f++) match.receive(3, f, 1 << 4);
      match.advance(false);
      return match.confirmedPrints();
    };
    const changeAt = 120;
    const reference = await play(changeAt, 0);
    assert.ok(reference.length >= 190);
    // `known`: the loop's frame when it learns of the change, having run the one before.
    for (const [when, known] of [['before', changeAt - 2], ['exactly at', changeAt + 1], ['after', changeAt + 4]]) {
      const prints = await play(changeAt, known);
      assert.deepEqual(prints, reference, `a change known ${when} the frame run differs from one known from the start`);
    }
  },

  // Another seat's pads, frames out of range, conflicting and replayed
  // pads, and plain garbage from one peer change nothing on the others.
  async hostile_messages_change_nothing() {
    const frames = 600;
    const rand = random(7);
    const net = network({ delay: 20, jitter: 5, loss: 0, duplicate: 0, rand });
    const { peers, tick } = await fourPeers({ net, rand });
    const victim = peers[0];
    const evil = 3; // the peer the hostile messages come from
    const sent = [];
    const spy = net.send.bind(net);
    net.send = (from, to, bytes) => {
      if (from === evil && to === victim.seat) sent.push(bytes.slice());
      spy(from, to, bytes);
    };
    const garbage = rand;
    let ticks = 0;
    while (peers.some((p) => p.match.printed < frames) && ticks < 3 * frames) {
      tick();
      ticks++;
      if (ticks % 7 !== 0) continue;
      const frame = victim.match.frame + 1;
      const settled = victim.match.contiguous(evil);
      const known = settled > victim.match.printed ? [settled] : [];
      const hostile = [
        encodeInput({ seat: 1, first: frame, pads: [0x1ff], ack: 0, frame, check: null }), // another's seat
        encodeInput({ seat: evil, first: maxFrame - 2, pads: [1, 2], ack: 0, frame, check: null }),
        encodeInput({ seat: evil, first: Math.max(1, victim.match.printed), pads: [0xffff], ack: 0, frame, check: null }),
        ...known.map((f) => encodeInput({ seat: evil, first: f, pads: [peers[evil].given.get(f) ^ 1], ack: 0, frame,
          check: null })), // a pad other than the one it gave
        Uint8Array.from({ length: Math.floor(garbage() * 80) }, () => Math.floor(garbage() * 256)),
        new Uint8Array(0),
        ...(sent.length > 10 ? [sent[sent.length - 10]] : []), // an old message again
      ];
      for (const bytes of hostile) victim.session.receive(evil, bytes);
      victim.session.receive('stranger', hostile[0]);
    }
    await assertAllSettledAsTheHostPlays(peers, frames);
    const { dropped } = victim.session.stats;
    console.log('dropped on the victim:', JSON.stringify(dropped));
    for (const reason of ['unknownPeer', 'malformed', 'notTheirSeat', 'ahead', 'conflict']) {
      assert.ok(dropped[reason] > 0, `nothing dropped as ${reason}`);
    }
  },

  // The message decoder takes arbitrary bytes: it never throws, and what it
  // accepts encodes back to the same bytes.
  async message_decoder_takes_any_bytes() {
    const rand = random(99);
    const check = { frame: 990, fingerprint: '0123456789abcdef', digests: [0, 0x12345678, 0xffffffff, 7] };
    const valid = encodeInput({ seat: 2, first: 1000, pads: [1, 2, 3], ack: 999, frame: 1002, check, version: 7 });
    let accepted = 0;
    for (let i = 0; i < 200000; i++) {
      let bytes;
      if (i % 2 === 0) {
        bytes = Uint8Array.from({ length: Math.floor(rand() * 100) }, () => Math.floor(rand() * 256));
      } else {
        bytes = valid.slice();
        for (let k = 0; k < 1 + Math.floor(rand() * 3); k++) bytes[Math.floor(rand() * bytes.length)] = Math.floor(rand() * 256);
      }
      const message = decodeInput(bytes);
      if (message === null) continue;
      accepted++;
      assert.ok(message.seat < 4 || (message.seat === noSeat && message.pads.length === 0));
      assert.ok(message.pads.length <= maxPads && message.first >= 1 && message.first + message.pads.length - 1 <= maxFrame);
      assert.deepEqual(encodeInput(message), bytes);
    }
    for (const other of [null, undefined, 'text', 42, {}, [1, 2, 3]]) assert.equal(decodeInput(other), null);
    assert.deepEqual(decodeInput(valid), { seat: 2, first: 1000, pads: [1, 2, 3], ack: 999, frame: 1002, check, version: 7 });
    assert.ok(accepted > 1000, `only ${accepted} inputs were valid messages: the mutations test little`);
  },

  // The decoder at each of its bounds, and one past.
  async pads_decoder_at_its_bounds() {
    const base = { seat: 1, first: 10, pads: [1], ack: 9, frame: 12, check: null };
    const pads = (n) => Array.from({ length: n }, (_, i) => i);
    const rows = [
      ['the most pads a message carries', { pads: pads(maxPads) }, true],
      ['one pad more', { pads: pads(maxPads + 1) }, false],
      ['no pads', { pads: [] }, true],
      ['the last seat', { seat: 3 }, true],
      ['one seat past', { seat: 4 }, false],
      ['no seat and no pads', { seat: noSeat, pads: [] }, true],
      ['no seat but pads', { seat: noSeat }, false],
      ['the first frame', { first: 1 }, true],
      ['frame 0', { first: 0 }, false],
      ['pads up to the last frame', { first: maxFrame - 1, pads: [1, 2] }, true],
      ['pads past the last frame', { first: maxFrame, pads: [1, 2] }, false],
      ['an ack of the last frame', { ack: maxFrame }, true],
      ['an ack past it', { ack: maxFrame + 1 }, false],
      ['at the last frame', { frame: maxFrame }, true],
      ['past it', { frame: maxFrame + 1 }, false],
      ['a check of the last frame', { check: { frame: maxFrame, fingerprint: '00'.repeat(8), digests: [1, 2, 3, 4] } }, true],
      ['a check past it', { check: { frame: maxFrame + 1, fingerprint: '00'.repeat(8), digests: [0, 0, 0, 0] } }, false],
      ['the seat table\'s last version', { version: maxFrame }, true],
      ['a version past it', { version: maxFrame + 1 }, false],
    ];
    for (const [what, change, taken] of rows) {
      const bytes = encodeInput({ ...base, ...change });
      assert.equal(decodeInput(bytes) !== null, taken, what);
      if (taken) {
        assert.equal(decodeInput(bytes.subarray(0, bytes.length - 1)), null, `${what}, a byte short`);
        assert.equal(decodeInput(Uint8Array.of(...bytes, 0)), null, `${what}, a byte over`);
      }
    }
  },

  // A peer whose match is changed under it (a savestate of another frame)
  // is caught by the fingerprints, and the host's snapshot puts it right.
  async a_desync_is_caught_and_a_snapshot_mends_it() {
    const rand = random(5);
    const net = network({ delay: 30, jitter: 5, loss: 0.01, duplicate: 0, rand });
    const { peers, tick } = await fourPeers({ net, rand });
    const desyncs = [];
    for (const p of peers) p.session.onDesync = (from, frame) => desyncs.push({ at: p.seat, from, frame });
    const host = peers[0];
    const victim = peers[2];
    while (victim.match.printed < 300) tick();
    const elsewhere = await loadSiteCore(site);
    elsewhere.run(50, [0, 1 << 7, 0, 0], false);
    assert.ok(victim.match.perturb(elsewhere.save()));
    for (let i = 0; i < 120 && desyncs.length === 0; i++) tick();
    assert.ok(desyncs.length > 0, 'nobody noticed the changed match');
    assert.ok(desyncs.every((d) => d.at === victim.seat || d.from === victim.seat), JSON.stringify(desyncs));

    const snapshot = host.match.snapshot();
    const owners = snapshot.owners.map((_, s) => (s === victim.seat ? 'local' : 'remote'));
    assert.ok(victim.match.loadSnapshot({ ...snapshot, owners }));
    const mended = host.match.printed + 400;
    while (peers.some((p) => p.match.printed < mended)) tick();
    for (let f = mended - 300; f <= mended; f++) {
      assert.equal(victim.match.printAt(f), host.match.printAt(f), `frame ${f} after the snapshot`);
    }
  },
};

await runCase(cases);
