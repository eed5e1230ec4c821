// larkspin-host's input scripts, read in JavaScript: one line per run of
// frames, "<frames> <pad 1> <pad 2> <pad 3> <pad 4>", a pad being "-" or
// letters from U D L R A B; '#' starts a comment. Past the last line
// nothing is held.
const letters = { U: 1 << 4, D: 1 << 5, L: 1 << 6, R: 1 << 7, A: 1 << 8, B: 1 << 0 };

function padMask(token, number) {
  if (token === '-') return 0;
  let mask = 0;
  for (const letter of token) {
    if (!(letter in letters)) throw new Error(`line ${number}: '${token}' is not '-' or letters from UDLRAB`);
    mask |= letters[letter];
  }
  return mask;
}

// The script as runs: [{ frames, pads: [four RetroPad masks] }, ...].
export function parseScript(text) {
  const runs = [];
  text.split('\n').forEach((raw, i) => {
    const words = raw.replace(/#.*/, '').trim().split(/\s+/).filter(Boolean);
    if (words.length === 0) return;
    const number = i + 1;
    if (!/^[0-9]+$/.test(words[0]) || Number(words[0]) === 0 || Number(words[0]) > 0xffffffff) {
      throw new Error(`line ${number}: '${words[0]}' is not a frame count`);
    }
    if (words.length !== 5) throw new Error(`line ${number}: needs exactly four pads`);
    runs.push({ frames: Number(words[0]), pads: words.slice(1).map((token) => padMask(token, number)) });
  });
  return runs;
}

// The pads of each of the first `frames` frames.
export function padsPerFrame(runs, frames) {
  const out = [];
  for (const run of runs) {
    for (let i = 0; i < run.frames && out.length < frames; i++) out.push(run.pads);
  }
  while (out.length < frames) out.push([0, 0, 0, 0]);
  return out;
}
