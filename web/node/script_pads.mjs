// The pads of an input script frame by frame, as larkspin-host reads the
// script (its reader is the only one): larkspin-host --print-pads prints a
// line per frame of four RetroPad bitmasks in decimal.
import { execFileSync } from 'node:child_process';

// [[pad 1, pad 2, pad 3, pad 4], ...] for the first `frames` frames.
export function scriptPads(host, script, frames) {
  const out = execFileSync(host, ['--script', script, '--frames', String(frames), '--print-pads'], {
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
  const pads = out.split('\n').filter(Boolean).map((line) => line.split(' ').map(Number));
  if (pads.length !== frames || pads.some((p) => p.length !== 4 || p.some((mask) => !Number.isInteger(mask)))) {
    throw new Error(`larkspin-host --print-pads gave no ${frames} lines of four pads for ${script}`);
  }
  return pads;
}
