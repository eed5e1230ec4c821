// What a screen reader hears of the match: a polite live region told, at
// most once a second, the round's winner and the player's own gems and
// hearts when they change; and the picture's label, which says the same.
// The match's numbers come from the core (core.summary()).

const quietFor = 1000; // ms between two announcements

// The sentence for a change from `before` to `now` (summaries), seen by the
// player of `port` (null: nobody's own), or '' when nothing worth telling
// changed. `sameSeat`: the player had that seat in `before` too.
export function announcement(before, now, port, sameSeat = true) {
  const parts = [];
  if (now.roundOver && !(before?.roundOver && before.round === now.round)) {
    parts.push(`P${now.winner + 1} wins round ${now.round}.`);
  }
  if (port !== null) {
    const mine = now.players[port];
    const had = sameSeat ? before?.players[port] : undefined;
    if (!had || had.gems !== mine.gems || had.hearts !== mine.hearts) {
      parts.push(`You, P${port + 1}: ${mine.gems} ${mine.gems === 1 ? 'gem' : 'gems'}, ` +
        `${mine.hearts} ${mine.hearts === 1 ? 'heart' : 'hearts'}.`);
    }
  }
  return parts.join(' ');
}

// The picture's label for a summary.
export const pictureLabel = (now) =>
  `The match, round ${now.round}: ${now.players.map(({ gems, hearts }, port) => `P${port + 1} ${gems} gems ${hearts} hearts`).join(', ')}`;

// `region`: the live region; `picture`: the canvas; `ownPort()`: the
// player's own seat or null. `update(summary, now)` after frames are shown
// (`now` in ms): tells what changed since the last announcement once a
// second has passed since it.
export function createAnnouncer(region, picture, ownPort) {
  let told = null; // the summary last announced
  let toldAt = -Infinity;
  let toldPort = null;
  return {
    update(summary, now = performance.now()) {
      if (now - toldAt < quietFor) return;
      const port = ownPort();
      const text = announcement(told, summary, port, port === toldPort);
      if (!text) return;
      told = summary;
      toldPort = port;
      toldAt = now;
      region.textContent = text;
      picture.setAttribute('aria-label', pictureLabel(summary));
    },
  };
}
