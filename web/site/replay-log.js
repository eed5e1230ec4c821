// The match's replay: the savestate it started from (the page's start, a new
// match, a load or a watched movie's start) and every answer the core was
// given since, in the order it asked, as a BSV movie keeps them. The answers
// grow in one buffer that doubles when full; `movie(header)` puts the
// movie's header (written by the web frontend's own BSV writer) before them.
export function createReplayLog() {
  let start = new Uint8Array(0);
  let answers = new Uint8Array(64 * 1024);
  let used = 0;
  let cut = false; // answers were lost: the replay stops where they were

  return {
    // A new replay from `state`, the core's savestate now.
    restart(state) {
      start = state;
      used = 0;
      cut = false;
    },
    // The answers of frames just run (a view into the core's memory, copied).
    append(bytes) {
      if (cut || bytes.length === 0) return;
      if (used + bytes.length > answers.length) {
        const grown = new Uint8Array(Math.max(answers.length * 2, used + bytes.length));
        grown.set(answers.subarray(0, used));
        answers = grown;
      }
      answers.set(bytes, used);
      used += bytes.length;
    },
    // How many answer bytes are kept: a place to go back to (truncate).
    get length() {
      return used;
    },
    // Forgets the answers after the first `length` bytes: the match went back
    // to a state it saved then (a rollback of online play).
    truncate(length) {
      used = Math.min(used, length);
    },
    // Answers went missing: what is kept stays a whole replay up to there.
    lose() {
      cut = true;
    },
    get cut() {
      return cut;
    },
    get startState() {
      return start;
    },
    // The BSV movie: `header(stateSize)` gives its 16 bytes.
    movie(header) {
      const head = header(start.length);
      const out = new Uint8Array(head.length + start.length + used);
      out.set(head);
      out.set(start, head.length);
      out.set(answers.subarray(0, used), head.length + start.length);
      return out;
    },
  };
}
