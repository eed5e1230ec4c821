// One page's side of the pads traffic of an online match: after each frame
// it sends every other peer this page's pads that peer has not acknowledged
// (so a lost message is made good by the next), and it takes the messages
// peers send, checked field by field: a peer speaks only for its own seat,
// and whatever is malformed, for another seat, out of range or at odds with
// what is known is dropped and counted. Peers compare the fingerprints of
// confirmed frames; a difference is a desync, reported to the page.
//
// No network here either: `send(peer, bytes)` is the page's (or a test's).
import { decodeInput, encodeInput, maxPads, noSeat } from './messages.js';
import { horizonFrames, seatCount } from './rollback.js';
import { behind, holdsBack } from './timesync.js';

// Fingerprints of a peer's frames kept until this page settles them.
const checksKept = 16;

export class Session {
  // `match`: a RollbackMatch; `seat`: this page's seat (0-3) or noSeat.
  constructor({ match, seat, send, onDesync = () => {}, onPadsDiffer = () => {} }) {
    this.match = match;
    this.seat = seat;
    this.send = send;
    this.onDesync = onDesync;
    this.onPadsDiffer = onPadsDiffer;
    // The room's host, and the seats whose pads reach the pages through it
    // alone (the room sets both): such a seat's player sends its pads to the
    // host only, the host forwards them, and every other page takes them from
    // the host only.
    this.hostId = null;
    this.isHost = false;
    this.relayed = null;
    // The seats nobody plays now (bots): the host forwards what it has of
    // the pads of the player who left one, and the pages take them from the
    // host, so that a page that missed some of them is not stuck for them.
    this.vacant = null;
    this.version = 0; // of the seat table this page plays by (the room sets it)
    // Set while this page knows its match went another way than the host's
    // (it waits for the host's): it neither reports its frames nor judges
    // others' by them meanwhile.
    this.stale = false;
    this.peers = new Map();
    this.ticks = 0;
    this.holdFrom = Infinity; // this page's pads from this frame on are not sent yet
    this.stats = {
      sent: { inputs: 0 },
      received: { inputs: 0 },
      dropped: { unknownPeer: 0, malformed: 0, notTheirSeat: 0, conflict: 0, ahead: 0, notTheirs: 0 },
      redundant: 0,
      heldBack: 0, // ticks this page held back for being ahead of the others
      waited: 0, // ticks it waited for pads beyond its rollback window
      caughtUp: 0, // extra frames it ran to meet the others
      desyncs: 0,
    };
  }

  // A peer joins the traffic, playing `seat` (or noSeat); `rttFrames`, its
  // round trip in frames, as the page measures it.
  addPeer(id, seat, rttFrames = 0) {
    // `away`: set aside by the room (its seat holds its pads); nobody waits for it.
    // `settled`: the last frame it said it settled, from which the host
    // forwards it relayed pads.
    this.peers.set(id, { seat, away: false, acked: 0, frame: 0, settled: 0, rttFrames, checks: [] });
  }

  removePeer(id) {
    this.peers.delete(id);
  }

  setRtt(id, rttFrames) {
    const peer = this.peers.get(id);
    if (peer) peer.rttFrames = rttFrames;
  }

  // One tick of the page's clock: this page's pads for its next frame, the
  // next frame run (unless the page is ahead of the others and holds back
  // once), and the pads sent. Returns whether a frame ran.
  tick(pads, picture = true) {
    this.ticks++;
    let ran = false;
    if (holdsBack(this.ticks, this.match.frame, this.peers.values())) {
      this.stats.heldBack++;
    } else {
      // A page well behind the others (it joined late, or its tab slept a
      // little) runs two frames a tick, holding its pads, until it meets them.
      if (behind(this.match.frame, this.peers.values())) {
        this.match.setLocal(pads);
        if (this.match.advance(false)) this.stats.caughtUp++;
      }
      this.match.setLocal(pads);
      ran = this.match.advance(picture);
      if (!ran) this.stats.waited++;
    }
    for (const [id, peer] of this.peers) {
      this.#check(id, peer);
      this.#sendTo(id);
    }
    return ran;
  }

  // Compares the fingerprints a peer sent with this page's, once this page
  // has settled those frames too, and so the digests of the pads each seat
  // played (but of this page's own seats, which only its lies could change).
  #check(id, peer) {
    if (this.stale) {
      peer.checks = [];
      return;
    }
    const later = [];
    for (const check of peer.checks) {
      const { frame, fingerprint, digests, version } = check;
      if (frame > this.match.printed) {
        later.push(check);
        continue;
      }
      if (version !== this.version) continue; // settled by another seat table than this page's
      const mine = this.match.printAt(frame);
      if (mine !== undefined && mine !== fingerprint) {
        this.stats.desyncs++;
        this.onDesync(id, frame, fingerprint, mine);
      }
      const ours = this.match.digestsAt(frame);
      for (let seat = 0; ours !== undefined && seat < seatCount; seat++) {
        if (seat !== this.seat && ours[seat] !== 0 && digests[seat] !== 0 && ours[seat] !== digests[seat]) {
          this.onPadsDiffer(id, frame, seat);
        }
      }
    }
    peer.checks = later;
  }

  #relayed(seat) {
    return this.relayed?.[seat] === true;
  }

  #sendTo(id) {
    const peer = this.peers.get(id);
    const match = this.match;
    const pads = [];
    let first = peer.acked + 1;
    if (this.seat !== noSeat && !(this.#relayed(this.seat) && id !== this.hostId)) {
      first = Math.max(first, match.localNext - 1 - 4 * maxPads);
      const end = Math.min(match.localNext, this.holdFrom);
      for (let f = first; f < end && pads.length < maxPads; f++) {
        const pad = match.localPad(f, this.seat);
        if (pad < 0) {
          if (pads.length > 0) break;
          first = f + 1;
          continue;
        }
        pads.push(pad);
      }
    }
    const printed = match.printed;
    const fingerprint = printed > 0 && !this.stale ? match.printAt(printed) : undefined;
    const ack = peer.seat < seatCount ? match.contiguous(peer.seat) : 0;
    this.#sendInputs(id, {
      seat: pads.length > 0 ? this.seat : noSeat,
      first: Math.max(first, 1),
      pads,
      ack,
      frame: match.frame,
      check: fingerprint ? { frame: printed, fingerprint, digests: match.digestsAt(printed) } : null,
      version: this.version,
    });
    if (this.isHost) this.#forward(id, peer, ack);
  }

  // The host: the pads of each relayed seat, and of a seat its player left,
  // from the first frame page `id` has not settled, to every page but the
  // seat's own.
  #forward(id, peer, ack) {
    for (let seat = 0; seat < seatCount; seat++) {
      if (!(this.#relayed(seat) || this.vacant?.[seat]) || peer.seat === seat) continue;
      const first = Math.max(peer.settled + 1, this.match.printed - horizonFrames + 1, 1);
      const pads = [];
      for (let f = first; pads.length < maxPads; f++) {
        const pad = this.match.knownPad(f, seat);
        if (pad < 0) break;
        pads.push(pad);
      }
      if (pads.length > 0) this.#sendInputs(id, { seat, first, pads, ack, frame: this.match.frame, check: null });
    }
  }

  #sendInputs(id, message) {
    this.stats.sent.inputs++;
    this.send(id, encodeInput(message));
  }

  // Whether peer `id` may give pads for `seat`: its own seat's, unless that
  // seat is relayed and this page is not the host; and the host a relayed
  // seat's, or one whose player left.
  #speaksFor(id, peer, seat) {
    if (!this.isHost && id === this.hostId && this.vacant?.[seat]) return true;
    if (!this.#relayed(seat)) return seat === peer.seat;
    return this.isHost ? seat === peer.seat : id === this.hostId && seat !== this.seat;
  }

  // A message from peer `id`; dropped (and counted) unless it is well formed
  // and speaks for a seat it may.
  receive(id, bytes) {
    const peer = this.peers.get(id);
    if (peer === undefined) {
      this.stats.dropped.unknownPeer++;
      return;
    }
    const message = decodeInput(bytes);
    if (message === null) {
      this.stats.dropped.malformed++;
      return;
    }
    if (message.pads.length > 0 && !this.#speaksFor(id, peer, message.seat)) {
      this.stats.dropped.notTheirSeat++;
      return;
    }
    this.stats.received.inputs++;
    const outcomes = message.pads.map((pad, i) => this.match.receive(message.seat, message.first + i, pad));
    const refused = outcomes.find((o) => o === 'conflict' || o === 'ahead' || o === 'not-theirs');
    if (refused !== undefined) {
      this.stats.dropped[{ conflict: 'conflict', ahead: 'ahead', 'not-theirs': 'notTheirs' }[refused]]++;
    }
    this.stats.redundant += outcomes.filter((o) => o === 'duplicate' || o === 'settled').length;
    // An acknowledgement never runs past the pads this page has given.
    peer.acked = Math.max(peer.acked, Math.min(message.ack, this.match.localNext - 1));
    peer.frame = Math.max(peer.frame, Math.min(message.frame, this.match.frame + horizonFrames));
    if (message.check !== null) peer.settled = Math.max(peer.settled, Math.min(message.check.frame, this.match.frame));
    // Fingerprints wait for this page to settle their frames, a few at most.
    const { check } = message;
    if (check !== null && !peer.checks.some((c) => c.frame === check.frame)) {
      peer.checks.push({ ...check, version: message.version });
      if (peer.checks.length > checksKept) peer.checks.shift();
    }
  }
}
