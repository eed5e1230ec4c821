// A frame of the web player's WebAssembly core in node against a frame of
// the native core, in one run: both play the same recorded bot match, frame
// by frame, with frontends that copy nothing they need not. The native side
// is larkspin-bench's retro_run/bot_match. The two take turns, one
// repetition each, so that a busy machine disturbs both alike; the medians
// of their CPU time per frame are compared (the WebAssembly frame includes
// keeping the match's replay, as the page does). Prints figures, and the
// machine's load average beside them; fails on no time. With --runs N the
// whole measurement is made N times, each run's figures printed, then the
// median of the runs' ratios.
//
//   node web/node/frame_bench.mjs --site DIR --native-bench PATH --host PATH [--script FILE] [--repetitions N] [--runs N]
//
// larkspin-host (--host) reads the script.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { machineLoad, median, runCount } from './bench_figures.mjs';
import { loadSiteCore } from './load_core.mjs';
import { scriptPads } from './script_pads.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string' },
    'native-bench': { type: 'string' },
    host: { type: 'string' },
    script: { type: 'string', default: new URL('../../tests/golden/bot-match.script', import.meta.url).pathname },
    frames: { type: 'string', default: '6000' },
    repetitions: { type: 'string', default: '15' },
    runs: { type: 'string', default: '1' },
  },
});
const runs = runCount(options.runs);
if (!options.site || !options['native-bench'] || !options.host || runs === null) {
  console.error('usage: node frame_bench.mjs --site DIR --native-bench PATH --host PATH [--script FILE] [--frames N] ' +
    '[--repetitions N] [--runs N]');
  process.exit(2);
}
const repetitions = Number(options.repetitions);
const frames = Number(options.frames);

const spread = (values) => (100 * (Math.max(...values) - Math.min(...values))) / median(values);

// One repetition of the native frame: CPU time per frame in microseconds.
function nativeFrame(dir) {
  const out = join(dir, 'native.json');
  execFileSync(options['native-bench'], [
    '--benchmark_filter=^retro_run/bot_match',
    '--benchmark_repetitions=1',
    `--benchmark_out=${out}`,
    '--benchmark_out_format=json',
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  const [run] = JSON.parse(readFileSync(out, 'utf8')).benchmarks.filter((b) => b.run_type === 'iteration');
  if (!run || run.error_occurred) throw new Error('larkspin-bench gave no clean retro_run/bot_match run');
  const scale = { ns: 1e-3, us: 1, ms: 1e3 };
  return run.cpu_time * scale[run.time_unit];
}

// One repetition of the WebAssembly frame, the recorded match from a reset:
// CPU time per frame in microseconds.
function wasmFrame(core, pads) {
  core.reset();
  const start = process.cpuUsage();
  for (const p of pads) core.run(1, p, false);
  const used = process.cpuUsage(start);
  return (used.user + used.system) / pads.length;
}

const core = await loadSiteCore(options.site);
const pads = scriptPads(options.host, options.script, frames);
wasmFrame(core, pads); // the engine compiles the hot code on the first pass
console.log(`frames of the recorded bot match: ${frames}, repetitions: ${repetitions}, runs: ${runs}`);
const line = (name, times) =>
  `${name.padEnd(28)} median ${median(times).toFixed(1)} us per frame, fastest ${Math.min(...times).toFixed(1)} (spread ${spread(times).toFixed(1)}%)`;
const dir = mkdtempSync(join(tmpdir(), 'larkspin-bench-'));
const ratios = [];
try {
  for (let run = 1; run <= runs; run++) {
    const native = [];
    const wasm = [];
    for (let r = 0; r < repetitions; r++) {
      native.push(nativeFrame(dir));
      wasm.push(wasmFrame(core, pads));
    }
    ratios.push(median(wasm) / median(native));
    if (runs > 1) console.log(`run ${run} of ${runs}:`);
    console.log(line('native retro_run:', native));
    console.log(line(`WebAssembly in node ${process.versions.node}:`, wasm));
    // The fastest repetitions are the least disturbed by the rest of the machine.
    console.log(`WebAssembly / native = ${ratios.at(-1).toFixed(2)} (medians), ` +
      `${(Math.min(...wasm) / Math.min(...native)).toFixed(2)} (fastest); ${machineLoad()}`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
if (runs > 1) {
  console.log(`WebAssembly / native over ${runs} runs: ${ratios.map((ratio) => ratio.toFixed(2)).join(', ')}; ` +
    `median ${median(ratios).toFixed(2)}`);
}
// The replay the page keeps of these frames, and the time to make its movie.
const movieStart = process.cpuUsage();
const movie = core.replay();
const movieTime = process.cpuUsage(movieStart);
console.log(`replay kept: ${((movie.length - core.stateSize - 16) / frames).toFixed(1)} bytes per frame, ` +
  `its movie of ${movie.length} bytes made in ${((movieTime.user + movieTime.system) / 1000).toFixed(1)} ms`);
