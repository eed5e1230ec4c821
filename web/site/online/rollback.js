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
//
// The page feels only what is settled: with `onSettledEvents` set, each
// frame that settles is read for its events by comparing its kept state
// with the one before it (core.eventsBetween), and those that had any (a
// hit, a knock-down, a round won or begun) are told once: a frame run on a
// guess that a rollback takes back never is.
// A bot needs no pads (it plays inside the core, its memory in the
// savestate's record, so it rolls back with the match).
//
// What is kept frame by frame lives in fixed rings (ring.js), each as long
// as the frames it must reach: no Map grows and shrinks every frame, and
// the kept states and pads are written over rather than made anew.
//
// With `syncTest`, every frame goes back the whole window and runs it again,
// and each frame run again from the same state with the same pads must
// leave what its first run left (the same fingerprints of the core's save:
// savestate and seat record), or advance() throws naming it: a check that
// saving and restoring keep all there is to the match, bots' memories
// included. Frames then settle `window` frames behind, so that their states
// are still kept to go back to.
//
// The input delay may change while the match runs (setDelay), a frame at a
// time and only as this page gives its pads: growing by one, the pads
// given are this frame's and the next's too (held a frame longer);
// shrinking by one, a tick's pads are not taken, and the next tick's land
// on the frame they would have. Every frame gets exactly one pad of this
// page, and none changes once given: other peers may have it already. A
// shrink waits for a tick whose pads are those of the frame before, so
// that no press is lost.
import { FrameRing } from './ring.js';

export const seatCount = 4;

const coreKinds = { local: 'human', remote: 'human', bot: 'bot', nobody: 'nobody' };
const ownerKinds = Object.keys(coreKinds);
const coreKind = (owner) => (typeof owner === 'object' ? 'human' : coreKinds[owner]);

// How far past its own frame a peer's pads are taken: further means a
// broken or hostile peer, since no peer runs that far ahead of another.
export const horizonFrames = 240;
// The longest input delay a match takes, in frames.
export const maxDelay = 8;
// Settled frames a digest of pads covers: a page told other pads than the
// rest on any frame differs in the digests of that frame and the next ones.
const digestFrames = 8;

export class RollbackMatch {
  // The core's save() after each frame from the settled one (`printed`) on,
  // the one before the oldest frame a rollback may run again. The match runs
  // at most `window` frames past the confirmed one, so at most window + 1
  // frames past the settled one when it runs a frame and has not settled
  // yet: window + 2 states. A slot's save is written over by the frame that
  // takes the slot next.
  #states;
  // The pads each frame not yet settled was last run with (a rollback asks
  // whether a pad that arrives is the one guessed): the same frames.
  #used;
  // Pads known of each frame (Int32Array, -1 where not known): from
  // horizonFrames before the settled frame (a peer's snapshot may start
  // this page again from there, and nobody sends again what this page has
  // acknowledged) to horizonFrames past the frame run, or this page's own
  // up to `delay` frames past it.
  #pads;
  // Fingerprints of the settled frames: the last `keep`.
  #prints;
  // Of the same frames, seat by seat, a digest of the pads the last
  // `digestFrames` settled frames ran with (0 where this page did not run
  // them all), for pages to find out whether they were told the same pads;
  // and the pads those digests are made of.
  #digests;
  #settledPads;
  // This page's own pads (-1 on seats it does not play), for peers still
  // missing them: from horizonFrames behind the frame run to `delay` ahead.
  #localPads;
  // With syncTest: the fingerprints of each frame's save (savestate and
  // seat record) after its first run with the pads it has now, as long as
  // its state is kept.
  #firstPrints = null;
  #before = new Uint16Array(seatCount); // a frame's pads in its run before
  #lateSeats = 0; // bit by seat: a pad of it came unlike the guess since the last advance()
  #eventsTold = -Infinity; // the last frame whose events were told, across snapshots taken
  // Hears (events, frame) for each settled frame that had events (see above); null: not read.
  onSettledEvents = null;

  // `core` holds the match at `frame`, with its seats set for `owners`.
  // `fingerprint(bytes)` gives a savestate's fingerprint as hex.
  constructor({ core, fingerprint, owners, window = 10, delay = 2, frame = 0, keep = 3600, syncTest = false }) {
    if (!Number.isInteger(window) || window < 1 || !validDelay(delay)) {
      throw new RangeError(`the window is at least one frame and the delay 0 to ${maxDelay}`);
    }
    if (!Number.isInteger(keep) || keep < 1) throw new RangeError('at least one fingerprint is kept');
    this.core = core;
    this.fingerprintOf = fingerprint;
    this.window = window;
    this.delay = delay;
    this.wantedDelay = delay; // setDelay's: `delay` moves to it a frame at a time
    this.keep = keep;
    this.syncTest = syncTest;
    // `seatRollbacks`: rollbacks each seat's pads arriving unlike the guess caused.
    this.stats = { framesRun: 0, framesRunAgain: 0, rollbacks: 0, longestRollback: 0, seatRollbacks: [0, 0, 0, 0] };
    this.#states = new FrameRing(window + 2);
    this.#used = new FrameRing(window + 2, () => new Uint16Array(seatCount));
    const ahead = Math.max(horizonFrames, maxDelay + 1);
    this.#pads = new FrameRing(horizonFrames + window + 2 + ahead, () => new Int32Array(seatCount));
    this.#prints = new FrameRing(keep);
    this.#digests = new FrameRing(keep, () => new Uint32Array(seatCount));
    this.#settledPads = new FrameRing(digestFrames, () => new Uint16Array(seatCount));
    this.#localPads = new FrameRing(horizonFrames + maxDelay + 2, () => new Int32Array(seatCount));
    if (syncTest) {
      this.#firstPrints = new FrameRing(window + 2);
      this.stats.framesCompared = 0;
    }
    this.#start(frame, checkOwners(owners), []);
  }

  // Starts over from the state the core holds now, at `frame`, keeping the
  // pads already known of later frames and the seat changes after it.
  #start(frame, owners, laterChanges) {
    this.frame = frame; // the last frame run
    this.confirmed = frame; // every pad is known up to here
    this.printed = frame; // fingerprints are taken up to here
    this.timeline = [{ frame: frame + 1, owners }, ...laterChanges];
    // Whatever else they held is of another run of the match.
    this.#states.clear();
    this.#settledPads.clear();
    this.#used.clear();
    this.#firstPrints?.clear();
    this.#states.set(frame, this.core.save(this.#states.claim(frame)));
    // Pads known of later frames stay, as far past this one as the ring reaches.
    this.#pads.dropBelow(frame + 1);
    this.#pads.dropFrom(frame + this.#pads.size);
    this.rollbackFrom = Infinity;
    this.#lateSeats = 0;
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
    const pads = this.#pads.get(frame);
    return pads !== undefined && pads[seat] >= 0;
  }

  #padsAt(frame) {
    if (this.#pads.has(frame)) return this.#pads.get(frame);
    return this.#pads.claim(frame, this.printed - horizonFrames).fill(-1);
  }

  // Pads once given for a frame stay: other peers may have them already.
  #setLocalAt(frame, pads) {
    if (this.#localPads.has(frame)) return;
    const owners = this.ownersAt(frame);
    const known = this.#padsAt(frame);
    const mine = this.#localPads.claim(frame, this.frame - horizonFrames).fill(-1);
    for (let seat = 0; seat < seatCount; seat++) {
      if (owners[seat] === 'local') known[seat] = mine[seat] = pads[seat] & 0xffff;
    }
  }

  // This page's pads (four masks; only its own seats' count) for the next
  // frame it has none for. Returns that frame, or 0 while the match waits
  // for others or the delay shrinks (the pads are not taken then).
  setLocal(pads) {
    if (this.localNext > this.frame + 1 + this.delay) return 0;
    if (this.wantedDelay < this.delay && this.#sameAsLast(pads)) {
      this.delay--;
      return 0;
    }
    const frame = this.localNext++;
    this.#setLocalAt(frame, pads);
    if (this.wantedDelay > this.delay) {
      this.delay++;
      this.#setLocalAt(this.localNext++, pads);
    }
    return frame;
  }

  // The input delay to move to, a frame a tick as pads are given (0 to maxDelay).
  setDelay(frames) {
    if (!validDelay(frames)) throw new RangeError(`the delay is 0 to ${maxDelay} frames`);
    this.wantedDelay = frames;
  }

  // Whether `pads` are, on this page's seats, those of the last frame given.
  #sameAsLast(pads) {
    const owners = this.ownersAt(this.localNext);
    for (let seat = 0; seat < seatCount; seat++) {
      if (owners[seat] === 'local' && this.localPad(this.localNext - 1, seat) !== (pads[seat] & 0xffff)) return false;
    }
    return true;
  }

  // The pads this page set for `seat` at `frame`, or -1 (kept for
  // horizonFrames behind the match, for peers still missing them).
  localPad(frame, seat) {
    const pads = this.#localPads.get(frame);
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
    const used = this.#used.get(frame);
    if (frame <= this.frame && used !== undefined && used[seat] !== known[seat]) {
      this.rollbackFrom = Math.min(this.rollbackFrom, frame);
      this.#lateSeats |= 1 << seat;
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
        const known = this.#pads.get(f);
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

  // Runs `frame`; with syncTest, `same` says every frame before it in this
  // run again had the pads of its run before, so its state must be as then.
  // Returns whether this frame's pads were the same too.
  #run(frame, picture, same = false) {
    const change = this.timeline.find((entry) => entry.frame === frame);
    if (change !== undefined) {
      change.owners.forEach((owner, seat) => this.core.setSeat(seat, coreKind(owner)));
    }
    const ranBefore = this.#used.has(frame);
    if (ranBefore) this.#before.set(this.#used.get(frame));
    const pads = this.#guess(frame, this.#used.claim(frame, this.printed + 1));
    this.core.run(1, pads, picture);
    // A frame run again writes over the state it left the first time.
    const saved = this.core.save(this.#states.claim(frame, this.printed));
    this.#states.set(frame, saved);
    this.stats.framesRun++;
    if (!this.syncTest) return false;
    const samePads = ranBefore && pads.every((pad, seat) => pad === this.#before[seat]);
    const print = this.fingerprintOf(saved.state) + this.fingerprintOf(saved.record);
    if (same && samePads && this.#firstPrints.has(frame)) {
      const first = this.#firstPrints.get(frame);
      if (print !== first) {
        throw new Error(`sync test: frame ${frame} ran again with the same pads from the same state and left ` +
          `${print} (savestate and seat record), its first run ${first}`);
      }
      this.stats.framesCompared++;
    } else {
      this.#firstPrints.set(frame, print, this.printed);
    }
    return samePads;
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
    if (this.syncTest) {
      this.rollbackFrom = Math.min(this.rollbackFrom, Math.max(this.printed + 1, this.frame - this.window + 1));
    }
    if (this.rollbackFrom <= this.frame) {
      const from = this.rollbackFrom;
      const saved = this.#states.get(from - 1);
      if (saved === undefined || !this.core.restore(saved)) {
        throw new Error(`no state kept before frame ${from} to go back to`);
      }
      const again = this.frame - from + 1;
      this.stats.rollbacks++;
      this.stats.framesRunAgain += again;
      this.stats.longestRollback = Math.max(this.stats.longestRollback, again);
      for (let seat = 0; seat < seatCount; seat++) if (this.#lateSeats & (1 << seat)) this.stats.seatRollbacks[seat]++;
      let same = true;
      for (let f = from; f <= this.frame; f++) same = this.#run(f, picture && !runs && f === this.frame, same) && same;
    }
    this.rollbackFrom = Infinity;
    this.#lateSeats = 0;
    if (runs) this.#run(++this.frame, picture);
    this.#settle();
    return runs;
  }

  // Fingerprints the frames that are confirmed and run, and forgets what
  // no rollback can reach any more.
  #settle() {
    this.#updateConfirmed();
    const last = Math.min(this.confirmed, this.syncTest ? this.frame - this.window : this.frame);
    for (let f = this.printed + 1; f <= last; f++) {
      this.#prints.set(f, this.fingerprintOf(this.#states.get(f).state), last - this.keep + 1);
      this.#settledPads.claim(f).set(this.#used.get(f));
      this.#digest(f, this.#digests.claim(f, last - this.keep + 1));
      this.#tellEvents(f);
    }
    this.printed = Math.max(this.printed, last);
    // States, pads run with and fingerprints go as later frames take their
    // slots; the pads known and this page's own go at once when out of reach.
    this.#pads.dropBelow(this.printed - horizonFrames);
    this.#localPads.dropBelow(this.frame - horizonFrames);
    while (this.timeline.length > 1 && this.timeline[1].frame <= this.printed + 1) this.timeline.shift();
  }

  // The events of settled frame `f`, between the states kept after the frame
  // before it and after it, to onSettledEvents; once a frame, even should a
  // snapshot take the match back before it.
  #tellEvents(f) {
    if (this.onSettledEvents === null || f <= this.#eventsTold) return;
    this.#eventsTold = f;
    const [earlier, later] = [this.#states.get(f - 1), this.#states.get(f)];
    if (earlier === undefined || later === undefined) return;
    const events = this.core.eventsBetween(earlier, later);
    if (events.roundWon || events.roundBegins || events.hit.some(Boolean) || events.knockedDown.some(Boolean)) {
      this.onSettledEvents(events, f);
    }
  }

  // Into `digests`, seat by seat, the digest of the pads settled frames
  // frame - digestFrames + 1 to `frame` ran with, or 0 where any is not kept.
  #digest(frame, digests) {
    for (let seat = 0; seat < seatCount; seat++) {
      let digest = 0x811c9dc5; // FNV-1a over the pads, one 16-bit pad a step
      for (let f = frame - digestFrames + 1; f <= frame && digest !== 0; f++) {
        const pads = this.#settledPads.get(f);
        digest = pads === undefined ? 0 : Math.imul(digest ^ pads[seat], 0x01000193) >>> 0;
      }
      digests[seat] = digest;
    }
  }

  // The digests of the pads each seat settled up to `frame` (four numbers, 0
  // where not known), if still kept.
  digestsAt(frame) {
    return this.#digests.get(frame);
  }

  // The pad known for `seat` at `frame` (given, received or own), or -1.
  knownPad(frame, seat) {
    return this.#pads.get(frame)?.[seat] ?? -1;
  }

  // The fingerprint of the confirmed state after `frame`, if still kept.
  printAt(frame) {
    return this.#prints.get(frame);
  }

  // [frame, fingerprint] of the confirmed frames kept, oldest first.
  confirmedPrints() {
    const kept = [];
    for (let f = Math.max(0, this.printed - this.keep + 1); f <= this.printed; f++) {
      if (this.#prints.has(f)) kept.push([f, this.#prints.get(f)]);
    }
    return kept;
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
    for (let f = this.printed; f <= this.frame; f++) {
      const kept = this.#states.get(f);
      if (kept === undefined) continue;
      kept.state.set(saved.state);
      kept.record.set(saved.record);
      kept.replayAt = saved.replayAt;
    }
    return true;
  }

  // The confirmed state to hand a peer that must start again from it, the
  // owners of the frame after it and the seat changes to come: copies, the
  // match's own being written over later.
  snapshot() {
    const { state, record } = this.#states.get(this.printed);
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
    this.#prints.clear();
    this.#digests.clear();
    this.#start(frame, checked, later);
    return true;
  }
}

const validDelay = (frames) => Number.isInteger(frames) && frames >= 0 && frames <= maxDelay;

const isHeld = (o) => typeof o === 'object' && o !== null && Number.isInteger(o.held) && o.held >= 0 && o.held <= 0xffff;

function checkOwners(owners) {
  if (!Array.isArray(owners) || owners.length !== seatCount || !owners.every((o) => ownerKinds.includes(o) || isHeld(o))) {
    throw new RangeError(`owners are four of ${ownerKinds.join(', ')} or { held: pad }`);
  }
  return Object.freeze(owners.map((o) => (typeof o === 'object' ? Object.freeze({ held: o.held }) : o)));
}
