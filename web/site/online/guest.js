// A page in a room another page hosts. It says hello to the host, takes the
// seat (or watching) and the match of the welcome, connects to the other
// pages the welcome names, and from then on takes the seat table and any
// snapshot from the host alone: the same messages from anyone else are
// dropped and counted, and so is a second welcome. It asks for a snapshot
// when its match went another way than the host's (a desync, or a seat
// change it learnt too late) or when it is stuck, and to play again when
// the host set it aside.
//
// When the host is gone (its link closed, or it stopped answering), the
// present player's page with the lowest seat registers the room's code
// with the room's secret and, once it holds it, hosts (host.js's takeOver)
// and says so to every page; the others follow the first page that says
// so. Only one page can hold the code: a page that fails to register it
// says hello again at the code, with its token, and takes the welcome of
// whichever page answers there (the code's signpost leads on to the page
// that took over). A room nobody takes over within `leaderlessTicks`, or
// with no player left, ends.
import { Room } from './room.js';
import { takeOver } from './host.js';

// Connecting to the host and its welcome together take at most this long.
const joinMs = 15000;
// A page that failed to register the room's code tries again after this
// many ticks. The players' pages try in turn, this many ticks apart: should
// the first not try (its tab hidden), the next does.
const claimAgainTicks = 60;
const turnTicks = 90;
const leaderlessTicks = 1200;

// What a page is told when the signalling server knows no page by the
// room's code (the room has ended, or the link was mistyped), or the host's
// connection closes before it welcomed this page.
export const closedRoom = 'This room is closed, or the link is wrong.';
// Errors the page tells in their own words (`told`).
const toldError = (text) => Object.assign(new Error(text), { told: true });
const closedError = () => toldError(closedRoom);

// What a page is told when its connection to the host never opened: no
// path between them, through the server's relay (TURN) if it has one.
function unreachableText(iceServers = []) {
  const relay = iceServers.some((server) => [server.urls].flat().some((url) => /^turns?:/.test(url)));
  return "This page could not reach the room's host: no network path between you was found" +
    (relay ? ', not even through the relay.' :
      ' (home routers on both sides let nothing in, and this server offers no relay).');
}

class GuestRoom extends Room {
  constructor(options, hostId, token) {
    super(options);
    this.hostId = hostId;
    this.token = token; // said in the hello
    this.code = hostId;
    this.lostHost = null; // the host this page lost, while nobody hosts
    this.gone = null; // the last host this page lost, until it hosts this page again
    this.leaderless = 0; // ticks since then
    this.claiming = false;
    this.claimAt = 0; // the tick from which this page may try to register the code
    this.claimedBy = null; // a page that said it hosts now
    this.rejoining = false; // asking in again, at the code, while nobody hosts here
    this.moved = false; // the code led this page on to the host once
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
    if (id === this.hostId && (this.joining || this.rejoining)) this.send(id, { kind: 'hello', token: this.token });
  }

  // The connection to the host failed before it opened: no path to it.
  linkFailed(id) {
    if (id === this.hostId && this.joining) this.#failed(toldError(unreachableText(this.transport.iceServers)));
  }

  linkClosed(id) {
    if (id !== this.hostId) return;
    if (this.rejoining) {
      // The page the code led to is gone as well: on as before.
      this.rejoining = false;
      this.hostId = null;
      return;
    }
    if (this.joining || this.secret === null || this.claimCode === null) {
      this.#end('The room closed: its host has left.');
      return;
    }
    this.lostHost = id;
    this.gone = id;
    this.hostId = null;
    this.leaderless = 0;
    this.seatPeers();
    if (this.claimedBy !== null && this.links.get(this.claimedBy)?.open) this.#follow(this.claimedBy);
    this.onChange();
  }

  #end(why) {
    this.ended = why;
    this.#failed(closedError());
    this.onChange();
  }

  // Who should host now, as this page sees the room, first to last: the
  // players whose pages are linked to this one (or are this one), by seat,
  // those who play before those set aside.
  #successors() {
    const present = (id) => id !== null && id !== this.lostHost &&
      (id === this.transport.id || this.links.get(id)?.open === true);
    const seats = [0, 1, 2, 3].filter((seat) => present(this.seats[seat]));
    return [...seats.filter((seat) => this.held[seat] < 0), ...seats.filter((seat) => this.held[seat] >= 0)]
      .map((seat) => this.seats[seat]);
  }

  // While nobody hosts: this page registers the code when it should host;
  // when another page holds the code, this page asks it in again.
  #whileLeaderless() {
    if (++this.leaderless >= leaderlessTicks) {
      this.#end('The room closed: its host has left, and no page could take its place.');
      return;
    }
    const successors = this.#successors();
    if (successors.length === 0) {
      this.#end('The room closed: its host has left, and no player is left in it.');
      return;
    }
    const turn = successors.indexOf(this.transport.id);
    if (turn < 0 || this.leaderless < turn * turnTicks || this.claiming || this.rejoining || this.ticks < this.claimAt) {
      return;
    }
    this.claiming = true;
    this.claimCode(this.code, this.secret).then((signpost) => {
      this.claiming = false;
      if (this.ended || this.lostHost === null || this.rejoining) {
        signpost.close();
        return;
      }
      this.next = takeOver(this, signpost);
      this.onChange();
    }, () => {
      this.claiming = false;
      this.claimAt = this.ticks + claimAgainTicks;
      if (this.lostHost !== null && !this.rejoining) this.#rejoin(this.code);
    });
  }

  // Says hello again, with this page's token, to the page holding the
  // room's code: a host that took this page for gone (its seat back, if
  // still free), or the signpost of one that took over (on to that page).
  #rejoin(id) {
    this.hostId = id;
    this.rejoining = true;
    this.moved = false;
    if (this.links.get(id)?.open) this.linkOpened(id);
    else if (!this.links.has(id)) this.transport.connect(id);
  }

  #follow(id) {
    this.hostId = id;
    this.lostHost = null;
    this.claimedBy = null;
    this.rejoining = false;
    this.seatPeers();
    this.onChange();
  }

  // `why`, for a resync ('resync', or 'back' from a page set aside): 'desync',
  // 'stuck', 'seats' (a change came too late) or 'away'.
  ask(kind, why) {
    if (this.ended || this.hostId === null || this.rejoining) return;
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
    this.session.stale = true;
    this.ask('resync', 'desync');
  }

  // A page whose own seat was set aside asks to play again, once it runs
  // again (a hidden tab still takes messages, but runs no frames).
  afterTick() {
    if (this.lostHost !== null) {
      this.#whileLeaderless();
      return;
    }
    const away = this.seat !== null && this.held[this.seat] >= 0;
    if (away && !this.askedBack) this.ask('back', 'away');
    this.askedBack = away;
  }

  control(id, message) {
    // A player's page that hosts now, its host gone (or going: followed once
    // this page finds it gone too).
    if (message.kind === 'host' && id !== this.hostId && this.seats?.includes(id)) {
      this.claimedBy = id;
      if (this.lostHost !== null) this.#follow(id);
      return;
    }
    if (message.kind === 'moved' && id === this.hostId && (this.joining || this.rejoining) && !this.moved) {
      // The room's code is held by a page that took over from its first
      // host: on to the host itself.
      this.moved = true;
      this.hostId = message.host;
      this.transport.drop(id);
      if (!this.links.has(message.host)) this.transport.connect(message.host);
      else if (this.links.get(message.host).open) this.linkOpened(message.host);
      return;
    }
    if (id !== this.hostId) {
      this.dropped.notFromHost++;
      return;
    }
    if ((this.joining || this.rejoining) !== (message.kind === 'welcome')) {
      this.dropped.control++;
      return;
    }
    switch (message.kind) {
      case 'welcome':
        this.#welcome(message);
        return;
      case 'tokens':
        this.seatTokens = message.tokens;
        return;
      case 'seats': {
        if (!this.match.changeOwners(message.frame, this.owners(message.seats, message.held))) {
          this.session.stale = true;
          this.ask('resync', 'seats');
        }
        // The host's word on a name until the page's own comes.
        message.seats.forEach((seatId, seat) => {
          if (seatId !== null && message.names[seat] !== null && !this.names.has(seatId)) this.names.set(seatId, message.names[seat]);
        });
        this.history = [...this.history.filter((h) => h.frame < message.frame), message];
        this.forgetSeatsBefore(this.match.printed);
        this.version = message.version;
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
    this.lostHost = null;
    this.rejoining = false;
    if (this.gone === this.hostId) this.gone = null;
    this.secret = secret; // the room's, for registering its code (null: the host gave none)
    // The seat record in the snapshot sets the core's seats as the host's were.
    if (!this.core.load(snapshot.state, snapshot.record)) {
      this.#failed(new Error("the host's match did not load"));
      return;
    }
    this.#seatsOf(snapshot);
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
    this.session.stale = false;
    this.#seatsOf(snapshot);
  }

  // The seat tables a snapshot holds: from the frame after it on, and those to come.
  #seatsOf(snapshot) {
    const { seats, held, relayed } = snapshot;
    this.history = [{ frame: snapshot.frame + 1, seats, held, relayed }, ...snapshot.changes];
    this.version = snapshot.version;
    this.setSeats(this.history.at(-1));
  }
}

// Joins the room whose host has this peer id; `token` gives back a seat this
// browser held before; `name`, the player's (checkName's), goes to every
// page linked. Resolves to the room once the host has welcomed it.
export async function joinRoom({ transport, core, fingerprint, hostId, token, window, delay, name, claimCode }) {
  const room = new GuestRoom({ transport, core, fingerprint, window, delay, name, claimCode }, hostId, token);
  let timer;
  const late = new Promise((_, fail) => {
    // A connection to the host that began and never opened found no path.
    timer = setTimeout(() => fail(room.links.has(hostId) && !room.links.get(hostId).open
      ? toldError(unreachableText(transport.iceServers)) : new Error('the room did not answer')), joinMs);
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
