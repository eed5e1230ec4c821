// A room: up to four pages playing one match online, more watching. Its
// creator is the host: it gives out the seats, decides the frame at which
// seat changes take effect, and hands a snapshot of the match (savestate,
// seat record, seats to come) to pages that join or need to start again.
// Pads go between every pair of pages (session.js); the room's business
// goes over the reliable channel to and from the host. A seat with nobody in
// it is a bot, the same bot on every page, computed from the match. A
// player who falls so far behind that the others wait for them at the edge
// of their rollback window (a hidden tab, a stalled machine) is set aside:
// their seat holds their last pads from a frame the host picks, on every
// page, until they are back and take the host's snapshot.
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
// The host sets a player aside after waiting this many ticks for their pads,
// or `newcomerTicks` for a player seated (or back) less than `newcomerFrames`
// ago, whose page may still be taking the match in.
const awayTicks = 120;
const newcomerTicks = 600;
const newcomerFrames = 600;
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
// The pads of seats set aside (-1 where the seat plays), for seats with somebody in them.
const isHeld = (held, seats) => Array.isArray(held) && held.length === seatCount &&
  held.every((pad, seat) => Number.isInteger(pad) && pad >= -1 && pad <= 0xffff && (pad < 0 || seats[seat] !== null));
const notHeld = () => [-1, -1, -1, -1];

// The control message in `data`, checked, or null.
export function checkControl(data) {
  if (typeof data !== 'object' || data === null || typeof data.kind !== 'string') return null;
  switch (data.kind) {
    case 'hello':
      return data.token === undefined || (typeof data.token === 'string' && data.token.length <= maxTokenLength)
        ? { kind: 'hello', token: data.token } : null;
    case 'seats':
      return isFrame(data.frame) && isSeats(data.seats) && isHeld(data.held, data.seats)
        ? { kind: 'seats', frame: data.frame, seats: [...data.seats], held: [...data.held] } : null;
    case 'seats-taken':
      return isFrame(data.frame) ? { kind: 'seats-taken', frame: data.frame } : null;
    case 'resync':
    case 'back':
      return { kind: data.kind };
    case 'welcome':
    case 'snapshot': {
      const s = data.snapshot;
      if (typeof s !== 'object' || s === null || !isFrame(s.frame) || !isSeats(s.seats) || !isHeld(s.held, s.seats) ||
          !Array.isArray(s.changes) || s.changes.length > 8 ||
          !s.changes.every((c) => isFrame(c?.frame) && c.frame > s.frame + 1 && isSeats(c.seats) && isHeld(c.held, c.seats))) {
        return null;
      }
      const state = bytesOf(s.state, maxSnapshotBytes);
      const record = bytesOf(s.record, maxSnapshotBytes);
      if (state === null || record === null) return null;
      const snapshot = { frame: s.frame, state, record, seats: [...s.seats], held: [...s.held],
        changes: s.changes.map((c) => ({ frame: c.frame, seats: [...c.seats], held: [...c.held] })) };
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
    room.held = notHeld();
    room.tokens = new Map(); // token -> seat it held
    for (let s = 0; s < seatCount; s++) core.setSeat(s, s === seat ? 'human' : 'bot');
    core.restartReplay(); // the room's replay starts with it
    room.history = [{ frame: 1, seats: room.seats, held: room.held }]; // the seats from each frame on
    room.#startMatch(0, room.seats, room.held, []);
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
    let timer;
    const late = new Promise((_, fail) => {
      timer = setTimeout(() => fail(new Error('the room did not answer')), 15000);
    });
    try {
      return await Promise.race([welcomed.then(() => room), late]);
    } finally {
      clearTimeout(timer);
    }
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
    this.held = null; // seat -> the pad it holds while its player is away, or -1
    this.blocked = 0; // ticks the host has waited at the edge of its window
    this.seatedAt = [0, 0, 0, 0]; // the frame each seat last changed hands or came back
    this.pendingChanges = []; // the host's seat changes not yet known to every page
    this.askedBack = false;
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

  // Who plays each seat, as the rollback match takes it.
  #owners(seats, held) {
    return seats.map((id, seat) => (held[seat] >= 0 ? { held: held[seat] } : id === null ? 'bot'
      : id === this.transport.id ? 'local' : 'remote'));
  }

  #startMatch(frame, seats, held, changes) {
    this.match = new RollbackMatch({ core: this.core, fingerprint: this.fingerprint, owners: this.#owners(seats, held),
      window: this.window, delay: this.delay, frame });
    for (const c of changes) this.match.changeOwners(c.frame, this.#owners(c.seats, c.held));
    this.#newSession();
  }

  // The pads traffic follows the seat table: each peer speaks for its seat,
  // and a page does not wait for one that is away.
  #seatPeers() {
    this.session.seat = this.seat ?? noSeat;
    for (const [id, peer] of this.session.peers) {
      const seat = this.seats.indexOf(id);
      peer.seat = seat < 0 ? noSeat : seat;
      peer.away = seat >= 0 && this.held[seat] >= 0;
    }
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
    this.session.addPeer(id, noSeat);
    this.#seatPeers();
  }

  // `why`, for a resync ('resync', or 'back' from a page set aside): 'desync',
  // 'stuck', 'seats' (a change came too late) or 'away'.
  #ask(kind, why) {
    if (this.isHost || this.ended) return;
    if (why !== undefined) {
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
    if (this.isHost) this.#watchForAway();
    else this.#backIfAway();
    return ran;
  }

  // The host: after waiting long enough at the edge of its window, the
  // players whose pads it lacks are set aside from the first frame it lacks
  // them for, each seat holding the pads last known. Pages that already had
  // later pads from them and settled further start again from a snapshot.
  #watchForAway() {
    const match = this.match;
    this.blocked = match.frame - match.confirmed >= this.window ? this.blocked + 1 : 0;
    if (this.blocked < awayTicks) return;
    const held = [...this.held];
    const away = [];
    this.seats.forEach((id, seat) => {
      if (id === null || id === this.transport.id || held[seat] >= 0 || match.contiguous(seat) !== match.confirmed) return;
      if (this.blocked < newcomerTicks && match.confirmed < this.seatedAt[seat] + newcomerFrames) return;
      held[seat] = match.padAt(match.confirmed, seat);
      away.push(id);
    });
    if (away.length === 0) return;
    this.blocked = 0;
    // Nobody waits for them to take the news.
    for (const id of away) this.#stopWaitingFor(id);
    this.#changeSeats(this.seats, held, match.confirmed + 1, true, { away });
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
    this.#stopWaitingFor(id);
    const seat = this.seats.indexOf(id);
    if (seat >= 0) {
      const seats = this.seats.map((s) => (s === id ? null : s));
      const held = this.held.map((pad, s) => (s === seat ? -1 : pad));
      if (this.held[seat] >= 0) {
        // Away already: a bot a little ahead, once every page knows.
        this.#changeSeats(seats, held, this.#changeFrame(), true);
      } else {
        // A bot from the first frame this page lacks the leaver's pads for: a
        // page that had more of them and settled further starts again from
        // the host's snapshot.
        this.#changeSeats(seats, held, this.match.contiguous(seat) + 1, false);
      }
    }
  }

  // A frame far enough ahead for a seat change to reach every page first.
  #changeFrame() {
    return Math.max(this.match.localNext, this.match.frame + 1) + changeLead;
  }

  // The host: the seats become `seats` (`held`: the pads of seats set
  // aside) from `frame`; with `hold`, its own pads from that frame on wait
  // until every page has the change, so that no page settles that frame
  // without knowing of it. A newcomer learns of the change from its welcome
  // (or snapshot) instead; nobody waits for pages `away`.
  #changeSeats(seats, held, frame, hold, { newcomer = null, away = [] } = {}) {
    this.match.changeOwners(frame, this.#owners(seats, held));
    seats.forEach((id, seat) => {
      if (id !== null && held[seat] < 0 && (this.seats[seat] !== id || this.held[seat] >= 0)) this.seatedAt[seat] = frame;
    });
    this.history = this.history.filter((h) => h.frame < frame);
    this.history.push({ frame, seats, held });
    const told = [...this.transport.links.keys()].filter((id) => id !== newcomer);
    const waiting = new Set(told.filter((id) => !away.includes(id)));
    if (hold && waiting.size > 0) {
      this.pendingChanges.push({ frame, waiting });
      this.session.holdFrom = Math.min(this.session.holdFrom, frame);
    }
    for (const id of told) this.transport.sendControl(id, { kind: 'seats', frame, seats, held });
    this.seats = seats;
    this.held = held;
    this.#seatPeers();
    this.onChange();
  }

  // Pending changes no longer wait for page `id` (gone, or set aside).
  #stopWaitingFor(id) {
    for (const change of [...this.pendingChanges]) this.#acknowledged(id, change.frame);
  }

  #acknowledged(id, frame) {
    const change = this.pendingChanges.find((c) => c.frame === frame);
    if (!change) return;
    change.waiting.delete(id);
    if (change.waiting.size > 0) return;
    this.pendingChanges = this.pendingChanges.filter((c) => c !== change);
    this.session.holdFrom = Math.min(Infinity, ...this.pendingChanges.map((c) => c.frame));
  }

  // The seat table from `frame` on, as the host gave it.
  #seatsAt(frame) {
    let table = this.history[0];
    for (const h of this.history) if (h.frame <= frame) table = h;
    return table;
  }

  #snapshot() {
    const s = this.match.snapshot();
    this.history = this.history.filter((h, i) => i === this.history.length - 1 || this.history[i + 1].frame > s.frame + 1);
    const { seats, held } = this.#seatsAt(s.frame + 1);
    return {
      frame: s.frame,
      state: toBase64(s.state),
      record: toBase64(s.record),
      seats,
      held,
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
          this.#changeSeats(seats, this.held, this.#changeFrame(), true, { newcomer: id });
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
      case 'back': {
        // A player set aside is back: their seat plays again a little
        // ahead, and the snapshot brings their page to the others.
        const seat = this.seats.indexOf(id);
        if (seat < 0 || this.held[seat] < 0) return; // back already
        const held = this.held.map((pad, s) => (s === seat ? -1 : pad));
        this.#changeSeats(this.seats, held, this.#changeFrame(), true, { newcomer: id });
        this.transport.sendControl(id, { kind: 'snapshot', snapshot: this.#snapshot() });
        return;
      }
      default:
        this.dropped.control++;
    }
  }

  // A page whose own seat was set aside asks to play again, once it runs
  // again (a hidden tab still takes messages, but runs no frames).
  #backIfAway() {
    const away = this.seat !== null && this.held[this.seat] >= 0;
    if (away && !this.askedBack) this.#ask('back', 'away');
    this.askedBack = away;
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
        const owners = this.#owners(message.seats, message.held);
        if (!this.match.changeOwners(message.frame, owners)) this.#ask('resync', 'seats');
        this.seats = message.seats;
        this.held = message.held;
        this.#seatPeers();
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
    const now = snapshot.changes.at(-1) ?? snapshot;
    this.seats = now.seats;
    this.held = now.held;
    const owners = this.#owners(snapshot.seats, snapshot.held);
    const changes = snapshot.changes.map((c) => ({ frame: c.frame, owners: this.#owners(c.seats, c.held) }));
    if (this.match === null) {
      // The seat record in the snapshot sets the core's seats as the host's were.
      if (!this.core.load(snapshot.state, snapshot.record)) {
        this.failed?.(new Error("the host's match did not load"));
        return;
      }
      this.#startMatch(snapshot.frame, snapshot.seats, snapshot.held, snapshot.changes);
    } else if (!this.match.loadSnapshot({ frame: snapshot.frame, state: snapshot.state, record: snapshot.record,
      owners, changes })) {
      return;
    }
    this.#seatPeers();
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
