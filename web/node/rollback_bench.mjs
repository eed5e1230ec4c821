// What a rollback costs the page in Chromium, through the path online play
// takes each tick: a RollbackMatch (online/rollback.js) on the page's core
// module, whose remote player's pads arrive 8 frames late and each unlike the
// guess, so that every tick goes back to the state kept before the first
// wrong frame (core.restore of a save()), runs those 8 frames again without
// picture (keeping a save() of each, as the match does), runs the tick's new
// frame with its picture, fingerprints the frame that settled, and then
// shows the picture as main.js does (screen.show(core.picture())). Timed in
// the page with performance.now(), at the machine's speed and with the CPU
// slowed 4× by DevTools (a phone-class figure): prints the median and the
// 90th percentile of a tick, the frame budget at 60 frames a second, and
// where the time goes (the mean of each part of a tick, from a second run
// with each of the core's calls timed), beside the machine's load average.
// With --runs N the whole measurement is made N times on the same page, each
// run printed, then the medians of the runs' medians and 90th percentiles.
//
//   node web/node/rollback_bench.mjs --site DIR --node-modules DIR [--repetitions N] [--runs N]
//
// --node-modules: a folder whose node_modules holds puppeteer-core (the
// browser tests' npm folder); LARKSPIN_CHROMIUM names the browser
// (default /usr/bin/chromium).
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { machineLoad, median, runCount } from './bench_figures.mjs';
import { launchChromium } from './chromium.mjs';
import { listen, siteHandler } from './serve.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string' },
    'node-modules': { type: 'string' },
    repetitions: { type: 'string', default: '300' },
    runs: { type: 'string', default: '1' },
  },
});
const repetitions = Number(options.repetitions);
const runs = runCount(options.runs);
if (!options.site || !options['node-modules'] || !Number.isInteger(repetitions) || repetitions < 10 || runs === null) {
  console.error('usage: node rollback_bench.mjs --site DIR --node-modules DIR [--repetitions N (at least 10)] [--runs N]');
  process.exit(2);
}
const puppeteer = createRequire(join(resolve(options['node-modules']), 'package.json'))('puppeteer-core');

// In the page: a match of one local and one remote player and two bots,
// 600 frames under way, then `repetitions` ticks each rolling back 8 frames.
// With `timed`, the core's calls, the fingerprints and the picture shown are
// timed on their own; the result is then the mean milliseconds of each part
// of a tick, otherwise the sorted times of whole ticks.
async function rollbackTicks({ repetitions, timed }) {
  const { loadCore } = await import('/core.js');
  const { RollbackMatch } = await import('/online/rollback.js');
  const { fingerprint } = await import('/fingerprint.js');
  const { createScreen } = await import('/screen.js');
  const rolledBack = 8;
  const warmUp = 20;
  const parts = { restore: 0, run: 0, save: 0, fingerprint: 0, picture: 0, show: 0 };
  const time = (part, call) => (...args) => {
    const start = performance.now();
    const result = call(...args);
    parts[part] += performance.now() - start;
    return result;
  };
  const plain = await loadCore();
  const core = timed
    ? { setSeat: plain.setSeat, load: plain.load, save: time('save', plain.save), restore: time('restore', plain.restore),
      run: time('run', plain.run), picture: time('picture', plain.picture) }
    : plain;
  const screen = createScreen(document.getElementById('screen'));
  const put = timed ? time('show', screen.show) : screen.show;
  const show = () => put(core.picture());
  const owners = ['local', 'remote', 'bot', 'bot'];
  owners.forEach((owner, seat) => core.setSeat(seat, owner === 'bot' ? 'bot' : 'human'));
  const match = new RollbackMatch({
    core, owners, fingerprint: timed ? time('fingerprint', fingerprint) : fingerprint,
  });
  // Both players turn and fire at their own pace; the remote one changes
  // what it holds every frame, so a guess (its last pads held) is always wrong.
  const local = (frame) => (frame % 40 < 20 ? 1 << 7 : 1 << 6) | (frame % 8 < 2 ? 1 << 8 : 0);
  const remote = (frame) => (frame & 1 ? 1 << 4 : 1 << 0);
  for (let i = 0; i < 600; i++) {
    match.setLocal([local(match.localNext), 0, 0, 0]);
    match.receive(1, match.frame + 1, remote(match.frame + 1));
    match.advance(false);
  }
  // From here the remote pads come 8 frames late: the first few ticks only
  // guess, then each one rolls back.
  const times = [];
  let before = null;
  for (let i = 0; i < rolledBack + warmUp + repetitions; i++) {
    if (i === rolledBack + warmUp) {
      for (const part of Object.keys(parts)) parts[part] = 0;
      before = { ...match.stats };
    }
    const start = performance.now();
    match.setLocal([local(match.localNext), 0, 0, 0]);
    const late = match.frame - rolledBack + 1;
    match.receive(1, late, remote(late));
    if (!match.advance(true)) throw new Error('the match stopped to wait for pads');
    show();
    if (before) times.push(performance.now() - start);
  }
  const rollbacks = match.stats.rollbacks - before.rollbacks;
  const again = match.stats.framesRunAgain - before.framesRunAgain;
  if (rollbacks !== repetitions || again !== rolledBack * repetitions) {
    throw new Error(`${rollbacks} rollbacks of ${again} frames in ${repetitions} ticks, not one of ${rolledBack} each`);
  }
  if (!timed) return times.sort((a, b) => a - b);
  const mean = {};
  for (const [part, total] of Object.entries(parts)) mean[part] = total / repetitions;
  mean.tick = times.reduce((a, b) => a + b, 0) / repetitions;
  return mean;
}

// The site served cross-origin isolated, as the browser then times to 5 µs
// rather than to 100 µs; the page itself is the same.
const site = siteHandler(options.site);
const server = await listen(createServer((request, response) => {
  response.setHeader('cross-origin-opener-policy', 'same-origin');
  response.setHeader('cross-origin-embedder-policy', 'require-corp');
  site(request, response);
}), 0);
const browser = await launchChromium(puppeteer);
try {
  const page = await browser.newPage();
  // The page under test: its own loop stays stopped.
  await page.goto(`http://127.0.0.1:${server.address().port}/?test`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
  await page.evaluate(() => window.larkspin.ready);
  if (!(await page.evaluate(() => window.crossOriginIsolated))) throw new Error('the page is not cross-origin isolated');
  const devtools = await page.createCDPSession();
  // By CPU slowing: each run's median and 90th percentile of a tick.
  const figures = { 1: { median: [], p90: [] }, 4: { median: [], p90: [] } };
  for (let run = 1; run <= runs; run++) {
    if (runs > 1) console.log(`run ${run} of ${runs}:`);
    let unslowed = null; // the median tick at the machine's speed
    for (const rate of [1, 4]) {
      await devtools.send('Emulation.setCPUThrottlingRate', { rate });
      // DevTools slows the page by pausing it from a thread of its own, which
      // a busy machine may hold up, and now and then the slowing has not taken
      // hold yet: slowed ticks whose median is not even twice the unslowed one
      // are timed again (a few times at most). The output gives the ratio.
      let times = await page.evaluate(rollbackTicks, { repetitions, timed: false });
      const at = (share) => times[Math.min(times.length - 1, Math.floor(share * times.length))];
      for (let tries = 0; rate > 1 && at(0.5) < 2 * unslowed && tries < 5; tries++) {
        await new Promise((done) => setTimeout(done, 500));
        times = await page.evaluate(rollbackTicks, { repetitions, timed: false });
      }
      unslowed ??= at(0.5);
      figures[rate].median.push(at(0.5));
      figures[rate].p90.push(at(0.9));
      const parts = await page.evaluate(rollbackTicks, { repetitions, timed: true });
      const { tick, ...each } = parts;
      const other = tick - Object.values(each).reduce((a, b) => a + b, 0);
      const mean = Object.entries({ ...each, other }).map(([part, ms]) => `${part} ${ms.toFixed(3)}`).join(', ');
      const measured = rate === 1 ? '' : ` (its median ${(at(0.5) / unslowed).toFixed(1)}x the unslowed one)`;
      console.log(`rollback of 8 frames and a drawn frame, CPU ${rate === 1 ? 'as it is' : `slowed ${rate}x${measured}`}: ` +
        `median ${at(0.5).toFixed(2)} ms, 90th percentile ${at(0.9).toFixed(2)} ms ` +
        `(${times.length} ticks; a frame at 60 per second has 16.7 ms); ${machineLoad()}\n` +
        `  where a tick's time goes (mean ms, timed apart): ${mean}; the whole tick ${tick.toFixed(3)}`);
    }
  }
  if (runs > 1) {
    for (const rate of [1, 4]) {
      const { median: medians, p90 } = figures[rate];
      const list = (values) => values.map((ms) => ms.toFixed(2)).join(', ');
      console.log(`over ${runs} runs, CPU ${rate === 1 ? 'as it is' : `slowed ${rate}x`}: ` +
        `median of the medians ${median(medians).toFixed(2)} ms (${list(medians)}), ` +
        `median of the 90th percentiles ${median(p90).toFixed(2)} ms (${list(p90)})`);
    }
  }
} finally {
  await browser.close();
  server.close();
}
