// A room: up to four pages playing one match online, more watching. The
// page that creates it is the host (host.js): it gives out the seats,
// decides the frame at which seat changes take effect, and hands a snapshot
// of the match (savestate, seat record, seats to come) to pages that join or
// need to start again. Every other page is a guest (guest.js). This part is
// what both roles share: the links to other pages, the rollback match with
// its pads traffic (session.js) and the seat table as the host last gave it.
// A seat with nobody in it is a bot, the same bot on every page, computed
// from the match; a seat set aside holds its player's last pads.
//
// A link to another page is connecting until both its channels are open,
// then open, and gone once closed. Only open links take part: they get the
// pads, are told of seat changes and waited for. A link that has not opened
// within `connectTicks` is dropped, and a page keeps at most
// `mostConnecting` links connecting at once, refusing further ones: a
// connection that never opens costs nothing but its slot for a while.
//
// Pages ask each other every half second whether they are there (ping),
// and answer at once (pong): the answer comes from the message handler,
// which a hidden tab still runs, so a hidden page is away but not gone. A
// page heard from in nothing for `goneTicks` of this page's own ticks is
// gone, and its link dropped; a page that itself stopped ticking (hidden,
// stalled) judges nobody meanwhile.
//
// When the host is gone, a player's page takes its place (guest.js, then
// host.js's takeOver): the room lives on, its link with it.
//
// Every message is checked (messages.js) before use; what fails is dropped
// and counted. Time is counted in the room's own ticks (one per frame the
// page's clock gives), so that the limits hold alike in a browser and in a
// test's simulated network.
//
// `transport`: transport.js's Transport (or anything alike); `core`: core.js's.
import { RollbackMatch } from './rollback.js';
import { Session } from './session.js';
import { checkControl, noSeat } from './messages.js';

export const connectTicks = 600;
export const mostConnecting = 8;
const pingTicks = 30;
export const goneTicks = 120;
// A guest that could run no frame for this many ticks asks for a snapshot.
const stuckTicks = 90;

export class Room {
  // `code`: the room's code (its first host's peer id); `claimCode(code,
  // secret)`: registers the code for this page at the signalling server,
  // resolving to a second transport that holds it, or failing when another
  // page holds it (a page that may host after the host needs it).
  constructor({ transport, core, fingerprint, window = 10, delay = 2, name = null, secret = null, code = null,
    claimCode = null }) {
    this.transport = transport;
    this.code = code;
    this.claimCode = claimCode;
    this.core = core;
    this.fingerprint = fingerprint;
    this.window = window;
    this.delay = delay;
    this.hostId = null;
    this.match = null;
    this.session = null;
    this.seats = null; // seat -> peer id or null (a bot), as of now
    this.held = null; // seat -> the pad it holds while its player is away, or -1
    this.relayed = null; // seat -> whether its pads reach the pages through the host alone
    this.history = []; // the seat tables from each frame on, as the host gave them
    this.version = 0; // of the seat table: the host counts its changes
    this.seatTokens = [null, null, null, null]; // seat -> the token that gives it back, as the host told
    // peer id -> { open, age: ticks it has been connecting, opened: the tick it
    // opened, heard: the tick it was last heard from (null: not yet) }
    this.links = new Map();
    this.name = name; // this page's player's name (checkName's), told to every page linked to it
    this.secret = secret; // the room's secret at the signalling server, once known
    this.names = new Map(); // peer id -> the name that page told of its player
    this.ticks = 0;
    this.ended = null; // why the room ended, once it has
    this.next = null; // the room this page hosts in its place, once it took the host's
    this.stuck = 0;
    this.dropped = { control: 0, notFromHost: 0, flood: 0, linksRefused: 0, linksTimedOut: 0, snapshotRefused: 0, gone: 0 };
    this.controls = { sent: 0, received: 0 };
    this.resyncs = 0;
    this.resyncReasons = {};
    this.onChange = () => {}; // seats or the room's state changed
    this.hook(transport);
  }

  // Takes `transport`'s events (a room that takes over another's transport
  // takes them from it).
  hook(transport) {
    transport.onConnecting = (id) => this.#connecting(id);
    transport.onOpen = (id) => this.#opened(id);
    transport.onClose = (id) => this.#closed(id);
    transport.onInputs = (id, bytes) => {
      const link = this.links.get(id);
      if (link?.open) link.heard = this.ticks;
      this.session?.receive(id, bytes);
    };
    transport.onControl = (id, data) => {
      this.controls.received++;
      const message = checkControl(data);
      const link = this.links.get(id);
      if (message === null || !link?.open) {
        this.dropped.control++;
        return;
      }
      link.heard = this.ticks;
      if (message.kind === 'name') this.#named(id, message.name);
      else if (message.kind === 'ping') this.send(id, { kind: 'pong' });
      else if (message.kind !== 'pong') this.control(id, message);
    };
  }

  #onSettledEvents = null;

  // Hears (events, frame) for each settled frame of the room's match that
  // had events, once each (RollbackMatch's onSettledEvents); null: none read.
  get onSettledEvents() {
    return this.#onSettledEvents;
  }

  set onSettledEvents(hook) {
    this.#onSettledEvents = hook;
    if (this.match) this.match.onSettledEvents = hook;
  }

  get isHost() {
    return this.hostId === this.transport.id;
  }

  get seat() {
    const seat = this.seats?.indexOf(this.transport.id) ?? -1;
    return seat < 0 ? null : seat;
  }

  // The pages this one is connected to, both channels open.
  openLinks() {
    return [...this.links].filter(([, link]) => link.open).map(([id]) => id);
  }

  send(id, message) {
    this.controls.sent++;
    this.transport.sendControl(id, message);
  }

  // Who plays each seat, as the rollback match takes it.
  owners(seats, held) {
    return seats.map((id, seat) => (held[seat] >= 0 ? { held: held[seat] } : id === null ? 'bot'
      : id === this.transport.id ? 'local' : 'remote'));
  }

  // This page's input delay from now on: the match moves to it a frame at a
  // time (a match started later starts with it).
  setDelay(frames) {
    this.delay = frames;
    this.match?.setDelay(frames);
  }

  startMatch(frame, seats, held, changes) {
    this.match = new RollbackMatch({ core: this.core, fingerprint: this.fingerprint, owners: this.owners(seats, held),
      window: this.window, delay: this.delay, frame });
    this.match.onSettledEvents = this.#onSettledEvents;
    for (const c of changes) this.match.changeOwners(c.frame, this.owners(c.seats, c.held));
    const old = this.session;
    this.session = new Session({ match: this.match, seat: noSeat, send: (id, bytes) => this.transport.sendInputs(id, bytes),
      onDesync: (id, f, theirs, mine) => this.desync(id, f, theirs, mine),
      onPadsDiffer: (id, f, seat) => this.padsDiffer(id, f, seat) });
    if (old) this.session.stats = old.stats;
    for (const id of this.openLinks()) this.session.addPeer(id, noSeat);
    this.seatPeers();
  }

  // The pads traffic follows the seat table: each peer speaks for its seat,
  // and a page does not wait for one that is away.
  seatPeers() {
    if (!this.session) return;
    this.session.seat = this.seat ?? noSeat;
    this.session.hostId = this.hostId;
    this.session.isHost = this.isHost;
    this.session.relayed = this.relayed;
    this.session.vacant = this.seats.map((id) => id === null);
    this.session.version = this.version;
    for (const [id, peer] of this.session.peers) {
      const seat = this.seats.indexOf(id);
      peer.seat = seat < 0 ? noSeat : seat;
      peer.away = seat >= 0 && this.held[seat] >= 0;
    }
  }

  // The seat table from now on; `changes` of it to come are the match's.
  setSeats({ seats, held, relayed }) {
    this.seats = seats;
    this.held = held;
    this.relayed = relayed;
    this.seatPeers();
  }

  // The seat table from `frame` on, as the host gave it.
  seatsAt(frame) {
    let table = this.history[0];
    for (const h of this.history) if (h.frame <= frame) table = h;
    return table;
  }

  // The tables no longer needed once the match settled `frame`: all but the
  // one in force after it and those to come.
  forgetSeatsBefore(frame) {
    this.history = this.history.filter((h, i) => i === this.history.length - 1 || this.history[i + 1].frame > frame + 1);
  }

  #connecting(id) {
    const connecting = [...this.links.values()].filter((link) => !link.open).length;
    if (this.links.has(id) || connecting >= mostConnecting) {
      this.dropped.linksRefused++;
      this.transport.drop(id);
      return;
    }
    this.links.set(id, { open: false, age: 0, opened: 0, heard: null });
  }

  // Each page tells its own player's name to the pages it is linked to:
  // no page speaks for another's.
  #named(id, name) {
    if (this.names.get(id) === name) return;
    this.names.set(id, name);
    this.onChange();
  }

  // Sets this page's player's name (checked: messages.js's checkName) and
  // tells it to every page linked to this one.
  setName(name) {
    this.name = name;
    if (name !== null) for (const id of this.openLinks()) this.send(id, { kind: 'name', name });
  }

  #opened(id) {
    const link = this.links.get(id);
    if (link === undefined) {
      // Not counted in (refused, or timed out just now): no place for it.
      this.transport.drop(id);
      return;
    }
    link.open = true;
    link.opened = this.ticks;
    if (this.session && !this.session.peers.has(id)) {
      this.session.addPeer(id, noSeat);
      this.seatPeers();
    }
    if (this.name !== null) this.send(id, { kind: 'name', name: this.name });
    this.linkOpened(id);
  }

  #closed(id) {
    const link = this.links.get(id);
    this.links.delete(id);
    this.names.delete(id);
    if (link && !link.open) this.linkFailed(id);
    if (!link?.open) return;
    this.session?.removePeer(id);
    this.linkClosed(id);
  }

  // Links that never opened go, and so do pages no longer heard from;
  // every open link is asked now and then whether its page is there.
  #ageLinks() {
    const ping = this.ticks % pingTicks === 0;
    for (const [id, link] of this.links) {
      if (link.open) {
        // A page not heard from yet may still be opening its end.
        if (link.heard === null ? this.ticks - link.opened > connectTicks : this.ticks - link.heard > goneTicks) {
          this.dropped.gone++;
          this.transport.drop(id);
        } else if (ping) {
          this.send(id, { kind: 'ping' });
        }
        continue;
      }
      if (++link.age < connectTicks) continue;
      this.links.delete(id);
      this.dropped.linksTimedOut++;
      this.transport.drop(id);
    }
  }

  // One tick of the page's clock: this page's pads (four masks; its own
  // seat's counts) and the next frame, rolled back as needed.
  tick(pads, picture = true) {
    if (this.next) return this.next.tick(pads, picture);
    if (!this.session || this.ended) return false;
    this.ticks++;
    this.#ageLinks();
    const ran = this.session.tick(pads, picture);
    // Stuck while the host goes on: this page lacks what it needs to catch up.
    this.stuck = ran ? 0 : this.stuck + 1;
    const hostFrame = this.session.peers.get(this.hostId)?.frame ?? 0;
    if (this.stuck >= stuckTicks && hostFrame > this.match.frame + this.window) {
      this.stuck = 0;
      this.ask('resync', 'stuck');
    }
    this.afterTick();
    return ran;
  }

  // What the roles add.
  linkOpened() {}
  linkClosed() {}
  linkFailed() {}
  control() {}
  desync() {}
  padsDiffer() {}
  afterTick() {}
  ask() {}

  // What the page shows and tests read.
  stats() {
    const s = this.session?.stats;
    return {
      sent: { inputs: s?.sent.inputs ?? 0, control: this.controls.sent },
      received: { inputs: s?.received.inputs ?? 0, control: this.controls.received },
      dropped: { ...s?.dropped, ...this.dropped },
      framesRolledBack: this.match?.stats.framesRunAgain ?? 0, rollbacks: this.match?.stats.rollbacks ?? 0,
      resyncs: this.resyncs, resyncReasons: { ...this.resyncReasons }, desyncs: s?.desyncs ?? 0,
      relayed: this.relayed?.filter(Boolean).length ?? 0,
    };
  }

  leave() {
    this.ended ??= 'You left the room.';
    this.transport.close();
  }
}
