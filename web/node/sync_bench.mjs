// Online play's sync test at length, in node on the site's WebAssembly core:
// the match of sync_match.mjs (a player, another page's late pads and two
// bots) played with syncTest, so every frame goes back the whole rollback
// window and runs it again, each frame run again compared with its first
// run. Prints the frames, the time, frames a second, the frames run and
// compared, and that no frame ran again unlike its first run (a mismatch
// throws, naming the frame, and the script fails).
//
//   node web/node/sync_bench.mjs --site DIR [--frames N] [--seed N] [--window N]
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { loadSiteCore } from './load_core.mjs';
import { syncMatch } from './sync_match.mjs';
import { random } from '../../tests/web/harness.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string' },
    frames: { type: 'string', default: '200000' },
    seed: { type: 'string', default: '1' },
    window: { type: 'string', default: '10' },
  },
});
const frames = Number(options.frames);
const seed = Number(options.seed);
const window = Number(options.window);
if (!options.site || !Number.isInteger(frames) || frames < 1 || !Number.isInteger(seed) || !Number.isInteger(window)) {
  console.error('usage: node sync_bench.mjs --site DIR [--frames N] [--seed N] [--window N]');
  process.exit(2);
}
const siteModule = (path) => import(pathToFileURL(join(options.site, path)).href);
const { RollbackMatch } = await siteModule('online/rollback.js');
const { fingerprint } = await siteModule('fingerprint.js');

const { match, play } = syncMatch({ RollbackMatch, core: await loadSiteCore(options.site), fingerprint,
  rand: random(seed), options: { window } });
const start = process.hrtime.bigint();
const ticks = play(frames);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const { framesRun, framesRunAgain, framesCompared, rollbacks } = match.stats;
console.log(`sync test: ${frames} frames (window ${window}, seed ${seed}) in ${seconds.toFixed(1)} s, ` +
  `${Math.round(frames / seconds)} frames a second, ${ticks} ticks`);
console.log(`  ${framesRun} frames run in all (${(framesRun / seconds).toFixed(0)} a second), ${framesRunAgain} run again ` +
  `in ${rollbacks} rollbacks, ${framesCompared} compared with their first run: no mismatch`);
