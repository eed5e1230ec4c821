// Keeping the pages of a room at the same frame. Each page runs its own
// clock; one that is ahead of the slowest player holds back a frame now and
// then, one well behind the fastest runs two frames a tick until it meets
// them. Only players count: the frame of a page that plays no seat (a
// watcher) or is set aside (its seat holds its pads) moves nobody, and a
// claim is never believed further ahead than `claimedAhead` frames of this
// page, so that no page can make the room run faster than its players.
//
// `peers`: { frame, rttFrames, seat, away } each, as the page last heard
// them (`frame` the one claimed, `rttFrames` the round trip in frames,
// `seat` noSeat for a watcher, `away` while set aside).
import { noSeat } from './messages.js';

// A page ahead of the slowest player by more than this (in frames, after
// half the round trip) holds back one frame in every `syncEvery` ticks.
const aheadAllowed = 1;
export const syncEvery = 60;
// A page behind the fastest player by more than this runs two frames a tick.
const behindAllowed = 4;
// How far ahead of this page a player's claimed frame counts at most.
const claimedAhead = 30;

const playing = (peer) => peer.seat !== noSeat && !peer.away;

// Where a peer is by now, as far as this page believes it.
const believed = (peer, frame) => Math.min(peer.frame, frame + claimedAhead) + peer.rttFrames / 2;

// Whether this page, at `frame` on tick `tick`, holds back a frame.
export function holdsBack(tick, frame, peers) {
  if (tick % syncEvery !== 0) return false;
  let slowest = Infinity;
  for (const peer of peers) if (playing(peer)) slowest = Math.min(slowest, believed(peer, frame));
  return slowest !== Infinity && frame - slowest > aheadAllowed;
}

// Whether this page, at `frame`, runs an extra frame to meet the others.
export function behind(frame, peers) {
  let fastest = -Infinity;
  for (const peer of peers) if (playing(peer)) fastest = Math.max(fastest, believed(peer, frame));
  return fastest - frame > behindAllowed;
}
