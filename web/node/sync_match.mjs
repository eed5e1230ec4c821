// A match for online play's sync test (online/rollback.js's syncTest) on one
// core, as the test and the benchmark play it. By default seat 1 holds this
// page's pads, seat 2 another page's, which arrive up to `lateBy` frames
// late (so that some guesses are wrong and the match also rolls back for
// real), and bots play seats 3 and 4. The players change their pads now
// and then at random (`rand`, a seeded generator giving numbers in [0, 1)),
// frame by frame, so that a run replays exactly.

const buttons = [1 << 4, 1 << 5, 1 << 6, 1 << 7, 1 << 8, 1 << 0]; // up, down, left, right, A, B

export const syncOwners = Object.freeze(['local', 'remote', 'bot', 'bot']);

// `RollbackMatch` from the site's online/rollback.js; `core` a core.js core
// (or one standing in for it); `owners` as RollbackMatch takes them, at
// most one 'local' and one 'remote'; `options` go to the match (syncTest,
// window, keep).
export function syncMatch({ RollbackMatch, core, fingerprint, rand, owners = syncOwners, lateBy = 8, options = {} }) {
  owners.forEach((owner, seat) => core.setSeat(seat, owner === 'bot' ? 'bot' : 'human'));
  const match = new RollbackMatch({ core, fingerprint, owners: [...owners], syncTest: true, ...options });
  const localSeat = owners.indexOf('local');
  const remoteSeat = owners.indexOf('remote');
  const held = [0, 0]; // this page's pad, the other page's
  const change = (player) => {
    if (rand() >= 0.1) return;
    held[player] = rand() < 0.2 ? 0 : buttons[Math.floor(rand() * buttons.length)] | (rand() < 0.3 ? 1 << 8 : 0);
  };
  const mine = [0, 0, 0, 0];
  let tick = 0;
  // [tick it arrives, frame, pad] of the other page's pads on their way: it
  // plays with the same input delay, so holds nothing in the first frames.
  const arriving = [];
  for (let f = match.frame + 1; f < match.localNext && remoteSeat >= 0; f++) arriving.push([tick, f, 0]);
  let remoteNext = match.localNext;

  return {
    match,
    // Plays until `frames` frames more have run; returns the ticks it took
    // (a tick waits when the match may not run on yet).
    play(frames) {
      const end = match.frame + frames;
      const start = tick;
      while (match.frame < end) {
        tick++;
        const frame = match.localNext;
        change(0);
        if (localSeat >= 0) mine[localSeat] = held[0];
        if (match.setLocal(mine) === frame && remoteSeat >= 0) {
          change(1);
          arriving.push([tick + Math.floor(rand() * (lateBy + 1)), remoteNext++, held[1]]);
        }
        for (let i = 0; i < arriving.length; i++) {
          const [due, f, pad] = arriving[i];
          if (due > tick) continue;
          arriving.splice(i--, 1);
          const outcome = match.receive(remoteSeat, f, pad);
          if (outcome !== 'new') throw new Error(`the other page's pad for frame ${f} was taken as ${outcome}`);
        }
        match.advance(false);
      }
      return tick - start;
    },
  };
}
