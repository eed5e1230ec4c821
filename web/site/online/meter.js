// What a page measures of its room, once a second (online.js asks on the
// page, the tests and benchmarks on their own clocks): the round trip of
// each link and whether it goes straight between the two browsers or
// through a relay server (the transport's roundTrip and path), how many
// rollbacks each seat's pads caused a second (arriving unlike the guess),
// and, with the input delay on Auto, the delay this page's own pads wait.
//
// Auto picks the delay from the round trip to the player furthest away
// (each link's the median of its last few, so that one slow answer moves
// nothing). A pad that reaches the others before they run its frame costs
// no rollback, and each frame of delay makes the player's own robot answer
// 17 ms later: the rule gives the delay about half of the frames a pad
// comes late and leaves the rest to rollback (delayBounds; the figures
// behind it are in README.md's online section). The delay moves a frame at
// a time, one step a measurement, and comes down only once the round trip
// is `downMarginMs` below the bound, so that a round trip near a bound
// does not make it flap.
import { maxDelay } from './rollback.js';

// The largest round trip (ms) each delay from `leastAutoDelay` up is picked
// for: 1 frame up to 80 ms, 2 up to 150, ...; maxDelay beyond the last.
export const delayBounds = Object.freeze([80, 150, 220, 290, 360, 430, 500]);
export const leastAutoDelay = 1;
export const downMarginMs = 15;
// A link's round trip is the median of its last this many measurements.
const samplesKept = 5;
const ticksPerSecond = 60; // a room ticks once a frame of the page's clock

// The delay the rule gives for a round trip of `ms`.
export function delayFor(ms) {
  let frames = leastAutoDelay;
  while (frames < maxDelay && ms > delayBounds[frames - leastAutoDelay]) frames++;
  return frames;
}

// The delay after `current` once a round trip of `ms` is measured: a frame
// nearer the rule's, coming down only when `ms` is clear of the bound.
export function nextDelay(current, ms) {
  const wanted = delayFor(ms);
  if (wanted > current) return current + 1;
  if (wanted < current && delayFor(ms + downMarginMs) < current) return current - 1;
  return current;
}

export class LinkMeter {
  // `auto`: whether this page picks its own input delay (otherwise the
  // player set one).
  constructor({ auto = true } = {}) {
    this.auto = auto;
    this.rtt = new Map(); // peer id -> its last round trip (ms)
    this.samples = new Map(); // peer id -> its last round trips (ms), oldest first
    this.paths = new Map(); // peer id -> 'direct' or 'relayed'
    this.rollbacks = [null, null, null, null]; // each seat's rollbacks a second, null where not measured
    this.counted = null; // { match, ticks, counts } at the last measurement
  }

  // Measures each open link of `room` and, on Auto, moves the room's input
  // delay a frame towards the rule's.
  async measure(room) {
    const ids = room.openLinks();
    const answers = await Promise.all(ids.map((id) => Promise.all([room.transport.roundTrip(id), room.transport.path(id)])));
    if (room.ended) return;
    for (const id of [...this.samples.keys(), ...this.paths.keys()]) {
      if (!ids.includes(id)) this.#forget(id);
    }
    ids.forEach((id, i) => {
      const [ms, path] = answers[i];
      if (path !== null) this.paths.set(id, path);
      if (ms === null) return;
      this.rtt.set(id, ms);
      const samples = this.samples.get(id) ?? [];
      samples.push(ms);
      if (samples.length > samplesKept) samples.shift();
      this.samples.set(id, samples);
      room.session?.setRtt(id, (ms * ticksPerSecond) / 1000);
    });
    let now = room;
    while (now.next) now = now.next; // the room this page hosts in its place
    this.#countRollbacks(now);
    if (this.auto) this.#pickDelay(now);
  }

  #forget(id) {
    this.rtt.delete(id);
    this.samples.delete(id);
    this.paths.delete(id);
  }

  // The ids of the room's players on other pages (not set aside).
  #players(room) {
    const me = room.transport.id;
    return (room.seats ?? []).filter((id, seat) => id !== null && id !== me && !(room.held?.[seat] >= 0));
  }

  // The round trip to `id` as the delay takes it: the median of its last
  // few (of the two middle ones, the larger), or undefined.
  smoothedRtt(id) {
    const samples = this.samples.get(id);
    return samples && [...samples].sort((a, b) => a - b)[samples.length >> 1];
  }

  #pickDelay(room) {
    const known = this.#players(room).map((id) => this.smoothedRtt(id)).filter((ms) => ms !== undefined);
    if (known.length === 0 || !room.match) return;
    const next = nextDelay(room.delay, Math.max(...known));
    if (next !== room.delay) room.setDelay(next);
  }

  // Each seat played from another page: the rollbacks its pads caused a
  // second since the last measurement of the same match.
  #countRollbacks(room) {
    const match = room.match;
    if (!match) return;
    const now = { match, ticks: room.ticks, counts: [...match.stats.seatRollbacks] };
    const before = this.counted;
    this.counted = now;
    const players = this.#players(room);
    this.rollbacks = (room.seats ?? [null, null, null, null]).map((id, seat) => {
      if (!players.includes(id) || before?.match !== match || now.ticks <= before.ticks) return null;
      return ((now.counts[seat] - before.counts[seat]) * ticksPerSecond) / (now.ticks - before.ticks);
    });
  }

  // Seat by seat: the path to the page playing it from elsewhere, or null.
  pathsOf(room) {
    const me = room.transport.id;
    return (room.seats ?? [null, null, null, null]).map((id) => (id !== null && id !== me ? this.paths.get(id) ?? null : null));
  }
}
