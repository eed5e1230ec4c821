// A page in a room another page hosts. It says hello to the host, takes the
// seat (or watching) and the match of the welcome, connects to the other
// pages the welcome names, and from then on takes the seat table and any
// snapshot from the host alone: the same messages from anyone else are
// dropped and counted, and so is a second welcome. It asks for a snapshot
// when its match went another way than the host's (a desync, or a seat
// change it learnt too late) or when it is stuck, and to play again when
// the host set it aside.
import { Room } from './room.js';

// Connecting to the host and its welcome together take at most this long.
const joinMs = 15000;

// What a page is told when the signalling server knows no page by the
// room's code (the room has ended, or the link was mistyped), or the host's
// connection closes before it welcomed this page.
export const closedRoom = 'This room is closed, or the link is wrong.';
const closedError = () => Object.assign(new Error(closedRoom), { closed: true });

class GuestRoom extends Room {
  constructor(options, hostId, token) {
    super(options);
    this.hostId = hostId;
    this.token = token; // said in the hello
    this.askedBack = false;
    this.pendingReport = null;
    this.onReport = () => {}; // this page fell out of step with the host and took its match: what both held
    this.welcomed = new Promise((done, fail) => {
      this.#welcomedNow = done;
      this.#failed = fail;
    });
  }

  #welcomedNow;
  #failed;

  get joining() {
    return this.match === null;
  }

  linkOpened(id) {
    if (id === this.hostId && this.joining) this.send(id, { kind: 'hello', token: this.token });
  }

  linkClosed(id) {
    if (id !== this.hostId) return;
    this.ended = 'The room closed: its host has left.';
    this.#failed(closedError());
    this.onChange();
  }

  // `why`, for a resync ('resync', or 'back' from a page set aside): 'desync',
  // 'stuck', 'seats' (a change came too late) or 'away'.
  ask(kind, why) {
    if (this.ended) return;
    this.resyncs++;
    this.resyncReasons[why] = (this.resyncReasons[why] ?? 0) + 1;
    this.send(this.hostId, { kind });
  }

  desync(id, frame, theirs, mine) {
    if (id !== this.hostId || this.pendingReport) return;
    // What a bug report needs: this page's settled match and, once it
    // comes, the host's.
    const { frame: at, state, record } = this.match.snapshot();
    this.pendingReport = { frame, hostFingerprint: theirs, fingerprint: mine, page: { frame: at, state, record } };
    this.ask('resync', 'desync');
  }

  // A page whose own seat was set aside asks to play again, once it runs
  // again (a hidden tab still takes messages, but runs no frames).
  afterTick() {
    const away = this.seat !== null && this.held[this.seat] >= 0;
    if (away && !this.askedBack) this.ask('back', 'away');
    this.askedBack = away;
  }

  control(id, message) {
    if (id !== this.hostId) {
      this.dropped.notFromHost++;
      return;
    }
    if (this.joining !== (message.kind === 'welcome')) {
      this.dropped.control++;
      return;
    }
    switch (message.kind) {
      case 'welcome':
        this.#welcome(message);
        return;
      case 'seats': {
        if (!this.match.changeOwners(message.frame, this.owners(message.seats, message.held))) this.ask('resync', 'seats');
        this.setSeats(message);
        this.send(this.hostId, { kind: 'seats-taken', frame: message.frame });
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

  #welcome({ token, peers, snapshot, secret }) {
    this.token = token;
    this.secret = secret; // the room's, for registering its code (null: the host gave none)
    // The seat record in the snapshot sets the core's seats as the host's were.
    if (!this.core.load(snapshot.state, snapshot.record)) {
      this.#failed(new Error("the host's match did not load"));
      return;
    }
    this.setSeats(snapshot.changes.at(-1) ?? snapshot);
    this.startMatch(snapshot.frame, snapshot.seats, snapshot.held, snapshot.changes);
    for (const id of peers) {
      if (!this.links.has(id) && id !== this.transport.id) this.transport.connect(id);
    }
    this.#welcomedNow();
    this.onChange();
  }

  // The host's snapshot, through the core's own checks of a savestate.
  #takeSnapshot(snapshot) {
    const owners = this.owners(snapshot.seats, snapshot.held);
    const changes = snapshot.changes.map((c) => ({ frame: c.frame, owners: this.owners(c.seats, c.held) }));
    if (!this.match.loadSnapshot({ frame: snapshot.frame, state: snapshot.state, record: snapshot.record,
      owners, changes })) {
      this.dropped.snapshotRefused++;
      return;
    }
    this.setSeats(snapshot.changes.at(-1) ?? snapshot);
  }
}

// Joins the room whose host has this peer id; `token` gives back a seat this
// browser held before; `name`, the player's (checkName's), goes to every
// page linked. Resolves to the room once the host has welcomed it.
export async function joinRoom({ transport, core, fingerprint, hostId, token, window, delay, name }) {
  const room = new GuestRoom({ transport, core, fingerprint, window, delay, name }, hostId, token);
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error('the room did not answer')), joinMs);
    // The signalling server answers an offer to a code nobody holds.
    transport.onError = (error) => {
      if (error?.type === 'peer-unavailable') fail(closedError());
    };
  });
  transport.connect(hostId);
  try {
    await Promise.race([room.welcomed, late]);
    return room;
  } finally {
    clearTimeout(timer);
    transport.onError = () => {};
  }
}
