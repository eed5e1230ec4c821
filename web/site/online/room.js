// A room: up to four pages playing one match online, more watching. Its
// creator is the host: it gives out the seats, decides the frame at which
// seat changes take effect, and hands a snapshot of the match (savestate,
// seat record, seats to come) to pages that join or need to start again.
// Pads go between every pair of pages (session.js); the room's business
// goes over the reliable channel to and from the host. A seat with nobody in
// it is a bot, the same bot on every page, computed from the match.
//
// Every message is checked before use (checkControl): kind, sizes, frames,
// seats; a snapshot is taken from the host only, and then only through the
// core's own checks of a savestate. What fails is dropped and counted.
//
// `transport`: transport.js's Transport (or anything alike); `core`: core.js's.
import { RollbackMatch, seatCount } from './rollback.js';
import { Session } from './session.js';
import { maxFrame, noSeat } from './messages.js';
import { fromBase64, toBase64 } from '../base64.js';

// Frames between a seat change being decided and taking effect: time for
// the message to reach every page before any may settle that frame.
const changeLead = 20;
// A page that could run no frame for this many ticks asks for a snapshot.
const stuckTicks = 90;
const maxSnapshotBytes = 1 << 16;
const maxIdLength = 64;
const maxTokenLength = 64;

// The bytes of base64 `text` of at most `limit` bytes, or null.
function bytesOf(text, limit) {
  if (typeof text !== 'string' || text.length > Math.ceil(limit / 3) * 4) return null;
  try {
    return fromBase64(text);
  } catch {
    return null;
  }
}

const isFrame = (f) => Number.isInteger(f) && f >= 0 && f <= maxFrame;
const isId = (id) => typeof id === 'string' && id.length > 0 && id.length <= maxIdLength;
const isSeats = (seats) => Array.isArray(seats) && seats.length === seatCount && seats.every((s) => s === null || isId(s));

// The control message in `data`, checked, or null.
export function checkControl(data) {
  if (typeof data !== 'object' || data === null || typeof data.kind !== 'string') return null;
  switch (data.kind) {
    case 'hello':
      return data.token === undefined || (typeof data.token === 'string' && data.token.length <= maxTokenLength)
        ? { kind: 'hello', token: data.token } : null;
    case 'seats':
      return isFrame(data.frame) && isSeats(data.seats) ? { kind: 'seats', frame: data.frame, seats: [...data.seats] } : null;
    case 'seats-taken':
      return isFrame(data.frame) ? { kind: 'seats-taken', frame: data.frame } : null;
    case 'resync':
      return { kind: 'resync' };
    case 'welcome':
    case 'snapshot': {
      const s = data.snapshot;
      if (typeof s !== 'object' || s === null || !isFrame(s.frame) || !isSeats(s.seats) || !Array.isArray(s.changes) ||
          s.changes.length > 8 || !s.changes.every((c) => isFrame(c?.frame) && c.frame > s.frame + 1 && isSeats(c.seats))) {
        return null;
      }
      const state = bytesOf(s.state, maxSnapshotBytes);
      const record = bytesOf(s.record, maxSnapshotBytes);
      if (state === null || record === null) return null;
      const snapshot = { frame: s.frame, state, record, seats: [...s.seats],
        changes: s.changes.map((c) => ({ frame: c.frame, seats: [...c.seats] })) };
      if (data.kind === 'snapshot') return { kind: 'snapshot', snapshot };
      const { seat, token, peers } = data;
      if (!(seat === null || (Number.isInteger(seat) && seat >= 0 && seat < seatCount)) ||
          typeof token !== 'string' || token.length > maxTokenLength ||
          !Array.isArray(peers) || peers.length > 16 || !peers.every(isId)) {
        return null;
      }
      return { kind: 'welcome', seat, token, peers: [...peers], snapshot };
    }
    default:
      return null;
  }
}

function newToken() {
  return Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
}

export class Room {
  // The page that creates the room: it plays `seat` (0-3); every other seat
  // is a bot until somebody takes it.
  static host({ transport, core, fingerprint, seat = 0, window, delay }) {
    const room = new Room({ transport, core, fingerprint, window, delay });
    room.hostId = transport.id;
    room.seats = [null, null, null, null];
    room.seats[seat] = transport.id;
    room.tokens = new Map(); // token -> seat it held
    for (let s = 0; s < seatCount; s++) core.setSeat(s, s === seat ? 'human' : 'bot');
    core.restartReplay(); // the room's replay starts with it
    room.history = [{ frame: 1, seats: room.seats }]; // the seats from each frame on
    room.#startMatch(0, room.seats, []);
    return room;
  }

  // A page joining the room whose host has this peer id; `token` gives back
  // a seat this browser held before. Resolves once the host has welcomed it.
  static async join({ transport, core, fingerprint, hostId, token, window, delay }) {
    const room = new Room({ transport, core, fingerprint, window, delay });
    room.hostId = hostId;
    room.token = token; // said in the hello
    const welcomed = new Promise((done, fail) => {
      room.welcomed = done;
      room.failed = fail;
    });
    transport.connect(hostId);
    return Promise.race([welcomed.then(() => room),
      new Promise((_, fail) => setTimeout(() => fail(new Error('the room did not answer')), 15000))]);
  }

  constructor({ transport, core, fingerprint, window = 10, delay = 2 }) {
    this.transport = transport;
    this.core = core;
    this.fingerprint = fingerprint;
    this.window = window;
    this.delay = delay;
    this.match = null;
    this.session = null;
    this.seats = null; // seat -> peer id or null (a bot), as of now
    this.ended = null; // why the room ended, once it has
    this.stuck = 0;
    this.dropped = { control: 0, notFromHost: 0 };
    this.controls = { sent: 0, received: 0 };
    const send = transport.sendControl.bind(transport);
    transport.sendControl = (id, data) => {
      this.controls.sent++;
      send(id, data);
    };
    this.resyncs = 0;
    this.resyncReasons = {};
    this.pendingPeers = new Set(); // connected before the host announced them
    this.onChange = () => {}; // seats or the room's state changed
    this.onReport = () => {}; // this page fell out of step with the host and took its match: what both held
    this.pendingReport = null;
    transport.onOpen = (id) => this.#opened(id);
    transport.onClose = (id) => this.#closed(id);
    transport.onInputs = (id, bytes) => this.session?.receive(id, bytes);
    transport.onControl = (id, data) => this.#control(id, data);
  }

  get isHost() {
    return this.hostId === this.transport.id;
  }

  get seat() {
    const seat = this.seats?.indexOf(this.transport.id) ?? -1;
    return seat < 0 ? null : seat;
  }

  #owners(seats) {
    return seats.map((id) => (id === null ? 'bot' : id === this.transport.id ? 'local' : 'remote'));
  }

  #startMatch(frame, seats, changes) {
    this.match = new RollbackMatch({ core: this.core, fingerprint: this.fingerprint, owners: this.#owners(seats),
      window: this.window, delay: this.delay, frame });
    for (const c of changes) this.match.changeOwners(c.frame, this.#owners(c.seats));
    this.#newSession();
  }

  #newSession() {
    const seat = this.seat;
    const old = this.session;
    this.session = new Session({ match: this.match, seat: seat ?? noSeat, send: (id, bytes) => this.transport.sendInputs(id, bytes),
      onDesync: (id, frame, theirs, mine) => {
        if (id !== this.hostId || this.pendingReport) return;
        // What a bug report needs: this page's settled match and, once it
        // comes, the host's.
        const { frame: at, state, record } = this.match.snapshot();
        this.pendingReport = { frame, hostFingerprint: theirs, fingerprint: mine, page: { frame: at, state, record } };
        this.#ask('resync', 'desync');
      } });
    if (old) this.session.stats = old.stats;
    for (const id of this.transport.links.keys()) this.#addPeer(id);
  }

  #addPeer(id) {
    const seat = this.seats.indexOf(id);
    this.session.addPeer(id, seat < 0 ? noSeat : seat);
  }

  // `why`, for a resync: 'desync', 'stuck' or 'seats' (a change came too late).
  #ask(kind, why) {
    if (this.isHost || this.ended) return;
    if (kind === 'resync') {
      this.resyncs++;
      this.resyncReasons[why] = (this.resyncReasons[why] ?? 0) + 1;
    }
    this.transport.sendControl(this.hostId, { kind });
  }

  // One tick of the page's clock: this page's pads (four masks; its own
  // seat's counts) and the next frame, rolled back as needed.
  tick(pads, picture = true) {
    if (!this.session || this.ended) return false;
    const ran = this.session.tick(pads, picture);
    // Stuck while the host goes on: this page lacks what it needs to catch up.
    this.stuck = ran ? 0 : this.stuck + 1;
    const hostFrame = this.session.peers.get(this.hostId)?.frame ?? 0;
    if (this.stuck >= stuckTicks && hostFrame > this.match.frame + this.window) {
      this.stuck = 0;
      this.#ask('resync', 'stuck');
    }
    return ran;
  }

  #opened(id) {
    if (this.isHost) {
      this.#addPeer(id); // a watcher until it says hello
      return;
    }
    if (id === this.hostId) {
      this.transport.sendControl(id, { kind: 'hello', token: this.token });
    } else if (this.seats) {
      this.#addPeer(id);
    } else {
      this.pendingPeers.add(id);
    }
  }

  #closed(id) {
    this.session?.removePeer(id);
    if (id === this.hostId) {
      this.ended = 'The room closed: its host has left.';
      this.onChange();
      return;
    }
    if (!this.isHost) return;
    this.#acknowledged(id, this.pendingChange?.frame);
    const seat = this.seats.indexOf(id);
    if (seat >= 0) {
      // A bot from the first frame this page lacks the leaver's pads for: a
      // page that had more of them and settled further starts again from
      // the host's snapshot.
      const seats = this.seats.map((s) => (s === id ? null : s));
      this.#changeSeats(seats, this.match.contiguous(seat) + 1, false);
    }
  }

  // The host: the seats become `seats` from `frame`; with `hold`, its own
  // pads from that frame on wait until every page has the change, so that
  // no page settles that frame without knowing of it.
  // A newcomer learns of the change from its welcome instead.
  #changeSeats(seats, frame, hold, newcomer = null) {
    this.match.changeOwners(frame, this.#owners(seats));
    this.history = this.history.filter((h) => h.frame < frame);
    this.history.push({ frame, seats });
    const waiting = new Set([...this.transport.links.keys()].filter((id) => id !== newcomer));
    if (hold && waiting.size > 0) {
      this.session.holdFrom = Math.min(this.session.holdFrom, frame);
      this.pendingChange = { frame, waiting };
    }
    for (const id of waiting) this.transport.sendControl(id, { kind: 'seats', frame, seats });
    this.seats = seats;
    for (const [id, peer] of this.session.peers) {
      const seat = seats.indexOf(id);
      peer.seat = seat < 0 ? noSeat : seat;
    }
    this.onChange();
  }

  #acknowledged(id, frame) {
    const change = this.pendingChange;
    if (!change || frame !== change.frame) return;
    change.waiting.delete(id);
    if (change.waiting.size === 0) {
      this.session.holdFrom = Infinity;
      this.pendingChange = null;
    }
  }

  // The seats from `frame` on, as the host gave them.
  #seatsAt(frame) {
    let seats = this.history[0].seats;
    for (const h of this.history) if (h.frame <= frame) seats = h.seats;
    return seats;
  }

  #snapshot() {
    const s = this.match.snapshot();
    this.history = this.history.filter((h, i) => i === this.history.length - 1 || this.history[i + 1].frame > s.frame + 1);
    return {
      frame: s.frame,
      state: toBase64(s.state),
      record: toBase64(s.record),
      seats: this.#seatsAt(s.frame + 1),
      changes: this.history.filter((h) => h.frame > s.frame + 1),
    };
  }

  #control(id, data) {
    this.controls.received++;
    const message = checkControl(data);
    if (message === null) {
      this.dropped.control++;
      return;
    }
    if (this.isHost) {
      this.#hostControl(id, message);
    } else if (id !== this.hostId) {
      this.dropped.notFromHost++;
    } else {
      this.#guestControl(message);
    }
  }

  #hostControl(id, message) {
    switch (message.kind) {
      case 'hello': {
        let seat = message.token !== undefined ? this.tokens.get(message.token) : undefined;
        if (seat === undefined || this.seats[seat] !== null) seat = this.seats.indexOf(null);
        const token = newToken();
        const seats = [...this.seats];
        if (seat >= 0) {
          seats[seat] = id;
          for (const [t, s] of this.tokens) if (s === seat) this.tokens.delete(t);
          this.tokens.set(token, seat);
          this.#changeSeats(seats, Math.max(this.match.localNext, this.match.frame + 1) + changeLead, true, id);
        }
        this.transport.sendControl(id, { kind: 'welcome', seat: seat >= 0 ? seat : null, token,
          peers: [...this.transport.links.keys()].filter((p) => p !== id), snapshot: this.#snapshot() });
        return;
      }
      case 'seats-taken':
        this.#acknowledged(id, message.frame);
        return;
      case 'resync':
        this.transport.sendControl(id, { kind: 'snapshot', snapshot: this.#snapshot() });
        return;
      default:
        this.dropped.control++;
    }
  }

  #guestControl(message) {
    if (this.match === null && message.kind !== 'welcome') {
      this.dropped.control++;
      return;
    }
    switch (message.kind) {
      case 'welcome': {
        this.token = message.token;
        this.#takeSnapshot(message.snapshot);
        for (const id of message.peers) {
          if (!this.transport.links.has(id) && id !== this.transport.id) this.transport.connect(id);
        }
        for (const id of this.pendingPeers) this.#addPeer(id);
        this.pendingPeers.clear();
        this.welcomed?.();
        this.onChange();
        return;
      }
      case 'seats': {
        const owners = this.#owners(message.seats);
        if (!this.match.changeOwners(message.frame, owners)) this.#ask('resync', 'seats');
        this.seats = message.seats;
        for (const [id, peer] of this.session.peers) {
          const seat = message.seats.indexOf(id);
          peer.seat = seat < 0 ? noSeat : seat;
        }
        this.session.seat = this.seat ?? noSeat;
        this.transport.sendControl(this.hostId, { kind: 'seats-taken', frame: message.frame });
        this.onChange();
        return;
      }
      case 'snapshot': {
        const report = this.pendingReport;
        this.pendingReport = null;
        this.#takeSnapshot(message.snapshot);
        if (report) {
          const { frame, state, record } = message.snapshot;
          this.onReport({ ...report, host: { frame, state, record } });
        }
        this.onChange();
        return;
      }
      default:
        this.dropped.control++;
    }
  }

  // The host's snapshot, through the core's own checks of a savestate.
  #takeSnapshot(snapshot) {
    const seats = snapshot.changes.length > 0 ? snapshot.changes[snapshot.changes.length - 1].seats : snapshot.seats;
    this.seats = seats;
    const owners = this.#owners(snapshot.seats);
    const changes = snapshot.changes.map((c) => ({ frame: c.frame, owners: this.#owners(c.seats) }));
    if (this.match === null) {
      // The seat record in the snapshot sets the core's seats as the host's were.
      if (!this.core.load(snapshot.state, snapshot.record)) {
        this.failed?.(new Error("the host's match did not load"));
        return;
      }
      this.#startMatch(snapshot.frame, snapshot.seats, snapshot.changes);
    } else if (!this.match.loadSnapshot({ frame: snapshot.frame, state: snapshot.state, record: snapshot.record,
      owners, changes })) {
      return;
    }
    this.session.seat = this.seat ?? noSeat;
    for (const [id, peer] of this.session.peers) {
      const seat = seats.indexOf(id);
      peer.seat = seat < 0 ? noSeat : seat;
    }
  }

  // What the page shows and tests read.
  stats() {
    const s = this.session?.stats;
    return {
      sent: { inputs: s?.sent.inputs ?? 0, control: this.controls.sent },
      received: { inputs: s?.received.inputs ?? 0, control: this.controls.received },
      dropped: { ...s?.dropped, ...this.dropped },
      framesRolledBack: this.match?.stats.framesRunAgain ?? 0, rollbacks: this.match?.stats.rollbacks ?? 0,
      resyncs: this.resyncs, resyncReasons: { ...this.resyncReasons }, desyncs: s?.desyncs ?? 0,
    };
  }

  leave() {
    this.ended ??= 'You left the room.';
    this.transport.close();
  }
}
