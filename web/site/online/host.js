// The host of a room: the page that created it. It plays a seat like any
// player and also keeps the room's order: it gives out the seats (a token
// each, so that a player who reloads gets theirs back), decides the frame at
// which a seat changes hands, and hands a snapshot of its settled match to
// pages that join or must start again. A player who falls so far behind
// that the host waits for them at the edge of its rollback window (a hidden
// tab, a stalled machine) is set aside: their seat holds their last pads
// from a frame the host picks, on every page, until they are back and take
// the host's snapshot.
//
// Every page keeps to its place: one seat a page, asked for with a hello
// that gives a seated page its own seat back; snapshots (and hellos) at
// most once a second a page, the rest counted and answered once the second
// is over; a page that leaves frees its seat. And no player can show pages
// different pads: when a page's digest of a seat's settled pads differs from
// the host's, the host relays that seat (padsDiffer).
//
// Every page is told the seats' tokens, so that any may host after this
// one: a player's page takes the host's place when the host is gone
// (takeOver), from its own match, seat table and tokens, and makes the
// leaver's seat a bot from the first frame it lacks their pads for. The
// room's code then stays with the first host's page id no more: the page
// that took over holds it as a second peer (the signpost), which answers a
// page opening the link with the host's own id.
import { mostConnecting, Room } from './room.js';
import { snapshotMessage } from './messages.js';

// Frames between a seat change being decided and taking effect: time for
// the message to reach every page before any may settle that frame.
const changeLead = 20;
// The host sets a player aside after waiting this many ticks for their pads,
// or `newcomerTicks` for a player seated (or back) less than `newcomerFrames`
// ago, whose page may still be taking the match in.
const awayTicks = 120;
const newcomerTicks = 600;
const newcomerFrames = 600;
// The host's own pads wait at most this many ticks for pages to take a seat
// change; a page later than that learns of it as any late page does (its
// match went another way, so it asks for a snapshot).
const confirmTicks = 240;
// A page gets a snapshot (or a welcome) at most once in this many ticks.
const servedEvery = 60;
// A page that came to the signpost is let go after this many ticks.
const signpostTicks = 300;

function newToken() {
  return Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
}

const notHeld = () => [-1, -1, -1, -1];

class HostRoom extends Room {
  // A new room with this page on `seat`, or (`from`: a guest's room, and the
  // signpost that holds the room's code) the room this page hosts in place
  // of the host it lost.
  constructor(options, seat, from = null, signpost = null) {
    super(options);
    this.hostId = this.transport.id;
    this.tokens = new Map(); // token -> the seat it gives back
    this.members = new Set(); // pages welcomed (players and watchers)
    this.served = new Map(); // page -> the tick it was last sent a snapshot
    this.owed = new Set(); // pages that asked for a snapshot too soon after the last
    this.blocked = 0; // ticks the host has waited at the edge of its window
    this.seatedAt = [0, 0, 0, 0]; // the frame each seat last changed hands or came back
    this.pendingChanges = []; // { frame, waiting: pages yet to take it, age: ticks }
    this.relays = 0; // seats relayed since pages settled other pads for them
    this.signpost = signpost;
    this.signposted = new Map(); // page at the signpost -> the tick it came
    if (from) {
      this.#takeOver(from);
      return;
    }
    this.code = this.transport.id;
    const seats = [null, null, null, null];
    seats[seat] = this.transport.id;
    this.setSeats({ seats, held: notHeld(), relayed: [false, false, false, false] });
    for (let s = 0; s < seats.length; s++) this.core.setSeat(s, s === seat ? 'human' : 'bot');
    this.core.restartReplay(); // the room's replay starts with it
    this.history = [{ frame: 1, seats: this.seats, held: this.held, relayed: this.relayed }];
    this.token = newToken();
    this.tokens.set(this.token, seat);
    this.startMatch(0, this.seats, this.held, []);
  }

  // Hosts from `guest`'s room: its links, match and seats; every page linked
  // is a member (the host introduced them), told who hosts now, and the
  // seats the lost host held become bots.
  #takeOver(guest) {
    const lost = guest.lostHost;
    for (const key of ['code', 'name', 'secret', 'links', 'names', 'ticks', 'dropped', 'controls', 'resyncs',
      'resyncReasons', 'history', 'version', 'match', 'session', 'token']) {
      this[key] = guest[key];
    }
    this.session.onDesync = (id, f, theirs, mine) => this.desync(id, f, theirs, mine);
    this.session.onPadsDiffer = (id, f, seat) => this.padsDiffer(id, f, seat);
    this.onSettledEvents = guest.onSettledEvents;
    guest.seatTokens.forEach((token, seat) => token !== null && this.tokens.set(token, seat));
    this.seatedAt.fill(this.match.frame);
    this.setSeats(this.history.at(-1));
    for (const id of this.openLinks()) {
      this.members.add(id);
      this.send(id, { kind: 'host' });
    }
    this.#hookSignpost();
    // The lost host's seats are bots now, and so are those of any other
    // page this one is no longer linked to (gone with it, or cut off: such
    // a page asks in again at the code, with its token).
    this.#leaves(lost);
    for (const id of new Set(this.seats)) {
      if (id !== null && id !== this.transport.id && !this.links.get(id)?.open) this.#leaves(id);
    }
  }

  // The signpost answers every page that reaches it with the host's id,
  // and lets it go a little later; it keeps few waiting.
  #hookSignpost() {
    const signpost = this.signpost;
    if (!signpost) return;
    signpost.onConnecting = (id) => {
      if (this.signposted.size >= mostConnecting) signpost.drop(id);
      else this.signposted.set(id, this.ticks);
    };
    signpost.onOpen = (id) => signpost.sendControl(id, { kind: 'moved', host: this.transport.id });
    signpost.onClose = (id) => this.signposted.delete(id);
    signpost.onControl = () => {};
    signpost.onInputs = () => {};
    signpost.onError = () => {};
  }

  leave() {
    this.signpost?.close();
    super.leave();
  }
  afterTick() {
    for (const [id, since] of this.signposted) if (this.ticks - since >= signpostTicks) this.signpost.drop(id);
    this.#watchForAway();
    for (const change of this.pendingChanges) change.age++;
    if (this.pendingChanges.some((change) => change.age >= confirmTicks)) {
      this.#keepWaiting((change) => change.age < confirmTicks);
    }
    for (const id of this.owed) {
      if (this.ticks - this.served.get(id) >= servedEvery) this.#sendSnapshot(id);
    }
  }

  // After waiting long enough at the edge of its window, the players whose
  // pads the host lacks are set aside from the first frame it lacks them
  // for, each seat holding the pads last known. Pages that already had
  // later pads from them and settled further start again from a snapshot.
  #watchForAway() {
    const match = this.match;
    this.blocked = match.frame - match.confirmed >= this.window ? this.blocked + 1 : 0;
    if (this.blocked < awayTicks) return;
    const frame = match.confirmed + 1;
    const { seats, held } = this.seatsAt(frame);
    const away = new Map(); // page -> the pad its seat holds
    seats.forEach((id, seat) => {
      if (id === null || id === this.transport.id || held[seat] >= 0 || match.contiguous(seat) !== match.confirmed) return;
      if (this.blocked < newcomerTicks && match.confirmed < this.seatedAt[seat] + newcomerFrames) return;
      away.set(id, match.padAt(match.confirmed, seat));
    });
    if (away.size === 0) return;
    this.blocked = 0;
    // Nobody waits for them to take the news.
    for (const id of away.keys()) this.#stopWaitingFor(id);
    this.#changeSeats((t) => ({ ...t,
      held: t.held.map((pad, seat) => (away.has(t.seats[seat]) && pad < 0 ? away.get(t.seats[seat]) : pad)) }),
    frame, true, { away: [...away.keys()] });
  }

  // A player's page that links again after a hand-over it missed (its
  // link to this page had failed) is a member as before.
  linkOpened(id) {
    if (this.seats.includes(id)) this.members.add(id);
  }

  // A page that leaves frees its seat (every seat, should it somehow hold
  // more) and any hold on it.
  linkClosed(id) {
    this.members.delete(id);
    this.served.delete(id);
    this.owed.delete(id);
    this.#stopWaitingFor(id);
    this.#leaves(id);
  }

  #leaves(id) {
    const gone = [];
    this.seats.forEach((s, seat) => s === id && gone.push(seat));
    if (gone.length === 0) return;
    const leave = (t) => ({ seats: t.seats.map((s) => (s === id ? null : s)),
      held: t.held.map((pad, seat) => (t.seats[seat] === id ? -1 : pad)),
      relayed: t.relayed.map((r, seat) => r && t.seats[seat] !== id) });
    const playing = gone.filter((seat) => this.held[seat] < 0);
    if (playing.length === 0) {
      // Away already: a bot a little ahead, once every page knows.
      this.#changeSeats(leave, this.#changeFrame(), true);
    } else {
      // A bot from the first frame this page lacks the leaver's pads for: a
      // page that had more of them and settled further starts again from
      // the host's snapshot.
      const frame = Math.min(...playing.map((seat) => this.match.contiguous(seat))) + 1;
      this.#changeSeats(leave, frame, false);
    }
  }

  // Page `id` settled other pads for `seat` than the host did up to `frame`:
  // some page was told other pads than the rest, by their player or by a
  // page lying about them. From a frame every page will know of, that seat's
  // pads go to the host alone and the host forwards them, so that every page
  // is shown the same ones. Which page lied cannot be known without signed
  // pads, and need not be: a false report costs the seat's player the host's
  // hop, never their seat.
  padsDiffer(id, frame, seat) {
    const now = this.history.at(-1);
    if (now.relayed[seat] || now.seats[seat] === null || now.seats[seat] === this.transport.id) return;
    this.relays++;
    this.#changeSeats((t) => ({ ...t, relayed: t.relayed.map((r, s) => r || (s === seat && t.seats[s] !== null)) }),
      this.#changeFrame(), true);
  }

  // A frame far enough ahead for a seat change to reach every page first.
  #changeFrame() {
    return Math.max(this.match.localNext, this.match.frame + 1) + changeLead;
  }

  // The seat table changes by `edit` (a table { seats, held, relayed } to the
  // one it becomes; `held`: the pads of seats set aside) from `frame` on, and so
  // does every change already decided for a later frame. With `hold`, the
  // host's own pads from that frame on wait until every page has the change
  // (or `confirmTicks` have passed), so that no page settles that frame
  // without knowing of it. A newcomer learns of the change from its welcome
  // (or snapshot) instead; nobody waits for pages `away`.
  #changeSeats(edit, frame, hold, { newcomer = null, away = [] } = {}) {
    const before = this.seatsAt(frame);
    const changed = [before, ...this.history.filter((h) => h.frame > frame)].map((table, i) =>
      ({ ...edit({ seats: [...table.seats], held: [...table.held], relayed: [...table.relayed] }),
        frame: i === 0 ? frame : table.frame }));
    let previous = before;
    for (const c of changed) {
      // In frame order: each change of the match replaces those after it.
      this.match.changeOwners(c.frame, this.owners(c.seats, c.held));
      c.seats.forEach((id, seat) => {
        if (id !== null && c.held[seat] < 0 && (previous.seats[seat] !== id || previous.held[seat] >= 0)) {
          this.seatedAt[seat] = c.frame;
        }
      });
      previous = c;
    }
    this.history = [...this.history.filter((h) => h.frame < frame), ...changed];
    this.version++;
    const told = this.openLinks().filter((id) => id !== newcomer && this.members.has(id));
    const waiting = new Set(told.filter((id) => !away.includes(id)));
    if (hold && waiting.size > 0) {
      this.pendingChanges.push({ frame, waiting, age: 0 });
      this.session.holdFrom = Math.min(this.session.holdFrom, frame);
    }
    for (const id of told) {
      for (const c of changed) this.send(id, { kind: 'seats', ...c, version: this.version, names: this.#namesOf(c.seats) });
    }
    this.setSeats(changed.at(-1));
    this.onChange();
  }

  // The names of the players of `seats`, as this page knows them.
  #namesOf(seats) {
    return seats.map((id) => (id === this.transport.id ? this.name : this.names.get(id)) ?? null);
  }

  // Pending changes (the one of `frame`, or all) no longer wait for page
  // `id`: it took it, is gone or set aside, or was sent a snapshot that
  // holds them.
  #stopWaitingFor(id, frame = null) {
    for (const change of this.pendingChanges) if (frame === null || change.frame === frame) change.waiting.delete(id);
    this.#keepWaiting((change) => change.waiting.size > 0);
  }

  // Keeps the pending changes for which `still` holds; the host's own pads
  // wait for the earliest of them.
  #keepWaiting(still) {
    this.pendingChanges = this.pendingChanges.filter(still);
    this.session.holdFrom = Math.min(Infinity, ...this.pendingChanges.map((c) => c.frame));
  }

  #snapshot() {
    const s = this.match.snapshot();
    this.forgetSeatsBefore(s.frame);
    const { seats, held, relayed } = this.seatsAt(s.frame + 1);
    return snapshotMessage({ frame: s.frame, state: s.state, record: s.record, seats, held, relayed, version: this.version,
      changes: this.history.filter((h) => h.frame > s.frame + 1) });
  }

  // Whether page `id` may be sent a snapshot now (at most once in
  // `servedEvery` ticks); one asked for too soon is owed till then.
  #mayServe(id) {
    if (!this.#servedRecently(id)) return true;
    if (this.owed.has(id)) this.dropped.flood++;
    this.owed.add(id);
    return false;
  }

  #servedRecently(id) {
    const last = this.served.get(id);
    return last !== undefined && this.ticks - last < servedEvery;
  }

  // A snapshot holds every seat change so far: the page has them all.
  #served(id) {
    this.served.set(id, this.ticks);
    this.owed.delete(id);
    this.#stopWaitingFor(id);
  }

  #sendSnapshot(id) {
    this.send(id, { kind: 'snapshot', snapshot: this.#snapshot() });
    this.#served(id);
  }

  #hello(id, token) {
    if (this.#servedRecently(id)) {
      this.dropped.flood++;
      return;
    }
    let seat = this.seats.indexOf(id);
    if (seat < 0) {
      // A seat its token gives back, or the first free one.
      seat = token !== undefined ? this.tokens.get(token) ?? -1 : -1;
      if (seat < 0 || this.seats[seat] !== null) seat = this.seats.indexOf(null);
      if (seat >= 0) {
        const taken = seat;
        this.#changeSeats((t) => ({ seats: t.seats.map((s, i) => (i === taken ? id : s)), held: t.held,
          relayed: t.relayed.map((r, i) => r && i !== taken) }),
          this.#changeFrame(), true, { newcomer: id });
      }
    }
    // A seated page asking again keeps its seat, under a new token.
    let given = newToken();
    if (seat >= 0) {
      for (const [t, s] of this.tokens) if (s === seat) this.tokens.delete(t);
      this.tokens.set(given, seat);
    }
    this.members.add(id);
    this.send(id, { kind: 'welcome', seat: seat >= 0 ? seat : null, token: given,
      peers: this.openLinks().filter((p) => p !== id && this.members.has(p)), snapshot: this.#snapshot(),
      ...(this.secret ? { secret: this.secret } : {}) });
    this.#served(id);
    // Every member knows every seat's token, to host after this page.
    const tokens = [null, null, null, null];
    for (const [t, s] of this.tokens) tokens[s] = t;
    for (const member of this.members) if (this.links.get(member)?.open) this.send(member, { kind: 'tokens', tokens });
  }

  control(id, message) {
    switch (message.kind) {
      case 'hello':
        this.#hello(id, message.token);
        return;
      case 'seats-taken':
        this.#stopWaitingFor(id, message.frame);
        return;
      case 'resync':
        if (this.members.has(id) && this.#mayServe(id)) this.#sendSnapshot(id);
        return;
      case 'back': {
        // A player set aside is back: their seat plays again a little
        // ahead, and the snapshot brings their page to the others.
        const seat = this.seats.indexOf(id);
        if (seat < 0 || this.held[seat] < 0) return; // back already
        this.#changeSeats((t) => ({ ...t, held: t.held.map((pad, s) => (t.seats[s] === id ? -1 : pad)) }),
          this.#changeFrame(), true, { newcomer: id });
        if (this.#mayServe(id)) this.#sendSnapshot(id);
        return;
      }
      default:
        this.dropped.control++;
    }
  }
}

// The page that creates the room plays `seat` (0-3); every other seat is a
// bot until somebody takes it. `name`: as for joinRoom(). `secret`: what
// goes with the room's code at the signalling server (the transport's
// token), which every member is told in its welcome, so that the room's
// pages alone may register the code again.
export function hostRoom({ transport, core, fingerprint, seat = 0, window, delay, name, secret }) {
  return new HostRoom({ transport, core, fingerprint, window, delay, name, secret }, seat);
}

// The room `guest` (a page in a room whose host is gone, guest.js) hosts
// from now on; `signpost`: the transport holding the room's code.
export function takeOver(guest, signpost) {
  return new HostRoom({ transport: guest.transport, core: guest.core, fingerprint: guest.fingerprint,
    window: guest.window, delay: guest.delay, claimCode: guest.claimCode }, null, guest, signpost);
}
