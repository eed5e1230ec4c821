// One peer's copy of an online match, played with rollback. Every peer runs
// the whole match: its own pads apply at once (after a small input delay),
// other players' pads are guessed (each holds the last pads it sent) until
// they arrive, and when a guess was wrong the match goes back to the state
// before the first wrong frame and runs forward again with what is known,
// showing only the last frame. The match never runs more than `window`
// frames past the last frame whose pads are all known (the confirmed frame):
// rollback reaches back at most that far.
//
// No page and no network here: the match takes a core (core.js: save, load,
// restore, run, setSeat), is told pads as they arrive, and says which frames are
// settled and the fingerprints of their states, which peers compare.
//
// Frames are numbered as larkspin-host numbers them: frame 1 is the first run
// after the state the match starts from. Who plays a seat (`owners`) is one
// of 'local' (this page's pads), 'remote' (another peer's), 'bot' or
// 'nobody', or `{ held: pad }`: a player's seat holding one pad while they
// are away (the room decides when, and which pad, for every page alike).
// A bot needs no pads (it plays inside the core, its memory in the
// savestate's record, so it rolls back with the match).

export const seatCount = 4;

const coreKinds = { local: 'human', remote: 'human', bot: 'bot', nobody: 'nobody' };
const ownerKinds = Object.keys(coreKinds);
const coreKind = (owner) => (typeof owner === 'object' ? 'human' : coreKinds[owner]);

// How far past its own frame a peer's pads are taken: further means a
// broken or hostile peer, since no peer runs that far ahead of another.
export const horizonFrames = 240;

export class RollbackMatch {
  // Kept states no rollback can reach any more, written over by the next
  // frames' saves rather than left to the garbage collector.
  #spare = [];

  // `core` holds the match at `frame`, with its seats set for `owners`.
  // `fingerprint(bytes)` gives a savestate's fingerprint as hex.
  constructor({ core, fingerprint, owners, window = 10, delay = 2, frame = 0, keep = 3600 }) {
    if (!Number.isInteger(window) || window < 1 || !Number.isInteger(delay) || delay < 0) {
      throw new RangeError('the window is at least one frame and the delay not negative');
    }
    this.core = core;
    this.fingerprintOf = fingerprint;
    this.window = window;
    this.delay = delay;
    this.keep = keep;
    this.stats = { framesRun: 0, framesRunAgain: 0, rollbacks: 0, longestRollback: 0 };
    this.#start(frame, checkOwners(owners), []);
  }

  // Starts over from the state the core holds now, at `frame`, keeping the
  // pads already known of later frames and the seat changes after it.
  #start(frame, owners, laterChanges) {
    this.frame = frame; // the last frame run
    this.confirmed = frame; // every pad is known up to here
    this.printed = frame; // fingerprints are taken up to here
    this.timeline = [{ frame: frame + 1, owners }, ...laterChanges];
    this.states = new Map([[frame, this.core.save()]]);
    this.used = new Map(); // frame -> the pads it was last run with
    this.pads ??= new Map(); // frame -> Int32Array of seats' pads, -1 where not known
    for (const f of this.pads.keys()) if (f <= frame) this.pads.delete(f);
    this.prints ??= new Map(); // frame -> fingerprint of the state after it
    this.localPads ??= new Map(); // frame -> this page's pads, -1 on seats it does not play
    this.rollbackFrom = Infinity;
    // This page's pads: frames up to frame + delay hold nothing but delay.
    this.localNext = Math.max(this.localNext ?? 0, frame + 1);
    while (this.localNext <= frame + this.delay) this.#setLocalAt(this.localNext++, [0, 0, 0, 0]);
  }

  ownersAt(frame) {
    let owners = this.timeline[0].owners;
    for (const entry of this.timeline) {
      if (entry.frame <= frame) owners = entry.owners;
    }
    return owners;
  }

  // Whether pads for `seat` at `frame` are needed and known.
  #known(frame, seat) {
    const owner = this.ownersAt(frame)[seat];
    if (owner !== 'local' && owner !== 'remote') return true;
    const pads = this.pads.get(frame);
    return pads !== undefined && pads[seat] >= 0;
  }

  #padsAt(frame) {
    let pads = this.pads.get(frame);
    if (pads === undefined) {
      pads = new Int32Array(seatCount).fill(-1);
      this.pads.set(frame, pads);
    }
    return pads;
  }

  // Pads once given for a frame stay: other peers may have them already.
  #setLocalAt(frame, pads) {
    if (this.localPads.has(frame)) return;
    const owners = this.ownersAt(frame);
    const known = this.#padsAt(frame);
    const mine = new Int32Array(seatCount).fill(-1);
    for (let seat = 0; seat < seatCount; seat++) {
      if (owners[seat] === 'local') known[seat] = mine[seat] = pads[seat] & 0xffff;
    }
    this.localPads.set(frame, mine);
  }

  // This page's pads (four masks; only its own seats' count) for the next
  // frame it has none for. Returns that frame, or 0 while the match waits
  // for others (the pads are not taken then).
  setLocal(pads) {
    if (this.localNext > this.frame + 1 + this.delay) return 0;
    this.#setLocalAt(this.localNext, pads);
    return this.localNext++;
  }

  // The pads this page set for `seat` at `frame`, or -1 (kept for
  // horizonFrames behind the match, for peers still missing them).
  localPad(frame, seat) {
    const pads = this.localPads.get(frame);
    return pads === undefined ? -1 : pads[seat];
  }

  // Another peer's pad for `seat` at `frame`. Returns what became of it:
  // 'new', 'duplicate' (known already), or a reason it was dropped:
  // 'settled' (a frame already confirmed), 'ahead' (too far ahead),
  // 'not-theirs' (the seat is not played from another page then), or
  // 'conflict' (it differs from the pad known for that frame).
  receive(seat, frame, pad) {
    if (!Number.isInteger(seat) || seat < 0 || seat >= seatCount || !Number.isInteger(frame)) return 'not-theirs';
    if (frame <= this.printed) return 'settled';
    if (frame > this.frame + horizonFrames) return 'ahead';
    if (this.ownersAt(frame)[seat] !== 'remote') return 'not-theirs';
    const known = this.#padsAt(frame);
    if (known[seat] >= 0) return known[seat] === pad ? 'duplicate' : 'conflict';
    known[seat] = pad & 0xffff;
    const used = this.used.get(frame);
    if (frame <= this.frame && used !== undefined && used[seat] !== known[seat]) {
      this.rollbackFrom = Math.min(this.rollbackFrom, frame);
    }
    return 'new';
  }

  // The last frame up to which every pad of `seat` is known (or not needed).
  contiguous(seat) {
    let frame = this.confirmed;
    while (frame < this.frame + horizonFrames && this.#known(frame + 1, seat)) frame++;
    return frame;
  }

  // The pads frame `frame` is run with: known ones, and for a pad not yet
  // known the last one known of that seat before it. Written into `pads`
  // when given (the ones the frame was run with before).
  #guess(frame, pads = new Uint16Array(seatCount)) {
    const owners = this.ownersAt(frame);
    pads.fill(0);
    for (let seat = 0; seat < seatCount; seat++) {
      if (typeof owners[seat] === 'object') pads[seat] = owners[seat].held;
      if (owners[seat] !== 'local' && owners[seat] !== 'remote') continue;
      for (let f = frame; f > this.printed - 1; f--) {
        const known = this.pads.get(f);
        if (known !== undefined && known[seat] >= 0) {
          pads[seat] = known[seat];
          break;
        }
      }
    }
    return pads;
  }

  // The pad `seat` plays at `frame` as this page knows it: the one given, a
  // held one, or the guess (0 for a bot).
  padAt(frame, seat) {
    return this.#guess(frame)[seat];
  }

  #run(frame, picture) {
    const change = this.timeline.find((entry) => entry.frame === frame);
    if (change !== undefined) {
      change.owners.forEach((owner, seat) => this.core.setSeat(seat, coreKind(owner)));
    }
    const pads = this.#guess(frame, this.used.get(frame));
    this.used.set(frame, pads);
    this.core.run(1, pads, picture);
    // A frame run again writes over the state it left the first time.
    this.states.set(frame, this.core.save(this.states.get(frame) ?? this.#spare.pop()));
    this.stats.framesRun++;
  }

  #updateConfirmed() {
    const last = this.frame + this.window;
    while (this.confirmed < last) {
      const next = this.confirmed + 1;
      let all = true;
      for (let seat = 0; seat < seatCount && all; seat++) all = this.#known(next, seat);
      if (!all) break;
      this.confirmed = next;
    }
  }

  // Whether the next frame may run: no more than `window` frames past the
  // confirmed one.
  // A frame never runs before this page's own pads for it are set: those
  // are never guessed.
  canRun() {
    this.#updateConfirmed();
    const next = this.frame + 1;
    const owners = this.ownersAt(next);
    for (let seat = 0; seat < seatCount; seat++) {
      if (owners[seat] === 'local' && !this.#known(next, seat)) return false;
    }
    return next - this.confirmed <= this.window;
  }

  // Mends any wrong guess, then runs the next frame if it may. The picture
  // of the last frame run is kept when `picture` is true. Returns whether a
  // new frame ran.
  advance(picture = true) {
    const runs = this.canRun();
    if (this.rollbackFrom <= this.frame) {
      const from = this.rollbackFrom;
      const saved = this.states.get(from - 1);
      if (saved === undefined || !this.core.restore(saved)) {
        throw new Error(`no state kept before frame ${from} to go back to`);
      }
      const again = this.frame - from + 1;
      this.stats.rollbacks++;
      this.stats.framesRunAgain += again;
      this.stats.longestRollback = Math.max(this.stats.longestRollback, again);
      for (let f = from; f <= this.frame; f++) this.#run(f, picture && !runs && f === this.frame);
    }
    this.rollbackFrom = Infinity;
    if (runs) this.#run(++this.frame, picture);
    this.#settle();
    return runs;
  }

  // Fingerprints the frames that are confirmed and run, and forgets what
  // no rollback can reach any more.
  #settle() {
    this.#updateConfirmed();
    const last = Math.min(this.confirmed, this.frame);
    for (let f = this.printed + 1; f <= last; f++) {
      this.prints.set(f, this.fingerprintOf(this.states.get(f).state));
    }
    this.printed = Math.max(this.printed, last);
    for (const [f, saved] of this.states) {
      if (f >= this.printed) continue;
      this.states.delete(f);
      this.#spare.push(saved);
    }
    for (const f of this.used.keys()) if (f <= this.printed) this.used.delete(f);
    // Pads are kept a while past settling: a snapshot from another peer may
    // start this page again from an earlier frame, and nobody sends again
    // what this page has acknowledged.
    for (const f of this.pads.keys()) if (f < this.printed - horizonFrames) this.pads.delete(f);
    // Fingerprints and this page's pads are kept in the order of their
    // frames (a Map keeps its keys in the order they came): the oldest go
    // first, and the walk stops at the first one still kept.
    for (const f of this.prints.keys()) {
      if (f > this.printed - this.keep) break;
      this.prints.delete(f);
    }
    for (const f of this.localPads.keys()) {
      if (f >= this.frame - horizonFrames) break;
      this.localPads.delete(f);
    }
    while (this.timeline.length > 1 && this.timeline[1].frame <= this.printed + 1) this.timeline.shift();
  }

  // The fingerprint of the confirmed state after `frame`, if still kept.
  printAt(frame) {
    return this.prints.get(frame);
  }

  // [frame, fingerprint] of the confirmed frames kept, oldest first.
  confirmedPrints() {
    return [...this.prints.entries()].sort((a, b) => a[0] - b[0]);
  }

  // From `frame` on (a frame not yet settled), the seats are played as
  // `owners` say. False when the frame is settled already.
  changeOwners(frame, owners) {
    if (!Number.isInteger(frame) || frame <= this.printed) return false;
    const checked = checkOwners(owners);
    this.timeline = this.timeline.filter((entry) => entry.frame < frame);
    this.timeline.push({ frame, owners: checked });
    if (frame <= this.frame) this.rollbackFrom = Math.min(this.rollbackFrom, frame);
    return true;
  }

  // Puts another match (a core's save()) in the place of every frame not yet
  // settled, as a page whose core went its own way would hold it: for tests
  // that must show such a page is caught. Each frame keeps a copy of its own
  // (kept states are written over once settled).
  perturb(saved) {
    if (!this.core.restore(saved)) return false;
    for (const f of this.states.keys()) {
      this.states.set(f, { state: saved.state.slice(), record: saved.record.slice(), replayAt: saved.replayAt });
    }
    return true;
  }

  // The confirmed state to hand a peer that must start again from it, the
  // owners of the frame after it and the seat changes to come: copies, the
  // match's own being written over later.
  snapshot() {
    const { state, record } = this.states.get(this.printed);
    const changes = this.timeline.filter((entry) => entry.frame > this.printed + 1);
    return { frame: this.printed, state: state.slice(), record: record.slice(), owners: this.ownersAt(this.printed + 1),
      changes };
  }

  // Starts again from another peer's snapshot, its owners and changes as
  // this page sees them (its own seats 'local'). False, and the match as it
  // was, when the core refuses the state.
  loadSnapshot({ frame, state, record, owners, changes = [] }) {
    if (!Number.isInteger(frame) || frame < 0) return false;
    const checked = checkOwners(owners);
    const later = changes.map((entry) => {
      if (!Number.isInteger(entry.frame) || entry.frame <= frame + 1) throw new RangeError('a change before the snapshot');
      return { frame: entry.frame, owners: checkOwners(entry.owners) };
    });
    if (!this.core.load(state, record)) return false;
    this.prints.clear();
    this.#start(frame, checked, later);
    return true;
  }
}

const isHeld = (o) => typeof o === 'object' && o !== null && Number.isInteger(o.held) && o.held >= 0 && o.held <= 0xffff;

function checkOwners(owners) {
  if (!Array.isArray(owners) || owners.length !== seatCount || !owners.every((o) => ownerKinds.includes(o) || isHeld(o))) {
    throw new RangeError(`owners are four of ${ownerKinds.join(', ')} or { held: pad }`);
  }
  return Object.freeze(owners.map((o) => (typeof o === 'object' ? Object.freeze({ held: o.held }) : o)));
}
