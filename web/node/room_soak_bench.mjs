// A room's long run under a bad network, in node: a host and three guests
// that join it (online/host.js, online/guest.js, each page with its own
// WebAssembly core) over pages_network.mjs, with pads taking 75 ± 15 ms one
// way (150 ± 30 ms round trip, later ones overtaking earlier ones), 5 % of
// them lost and 1 % delivered twice, unless told otherwise (--one-way,
// --jitter, --loss). Every page's input delay is 2 frames, or --delay's
// (0 to 8, or auto: each page picks its own from its round trips, as the
// page does on Auto). Each player changes their pad now and
// then at random (seeded, so a run repeats). Runs until the host has run
// --frames frames (108,000: half an hour at 60 frames a second), one tick a
// frame of the pages' clocks, then prints for each page the frames it
// settled, desyncs, resyncs and why, frames run again per frame run the
// first time, the longest rollback, the longest wait (ticks in a row it ran
// no frame) and the ticks it ran none, and the run's wall-clock time.
//
// Every `compareEvery` ticks, and at the end, each guest's settled frames
// are compared with the host's, fingerprint by fingerprint: every frame
// both still keep (a match keeps the last 3,600) and not compared yet, so
// that the whole run is covered. Fails (exit 1) on a desync, a settled
// frame unlike the host's, a guest with nothing compared, a page that ran
// no frame for a minute of ticks, or a room that ended.
//
//   node web/node/room_soak_bench.mjs --site DIR [--frames N] [--seed N]
//     [--one-way MS] [--jitter MS] [--loss SHARE] [--delay FRAMES|auto]
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { loadSiteCore } from './load_core.mjs';
import { pagesNetwork } from './pages_network.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string' },
    frames: { type: 'string', default: '108000' },
    seed: { type: 'string', default: '1' },
    'one-way': { type: 'string', default: '75' },
    jitter: { type: 'string', default: '15' },
    loss: { type: 'string', default: '0.05' },
    delay: { type: 'string', default: '2' },
  },
});
const frames = Number(options.frames);
const seed = Number(options.seed);
const oneWay = { delay: Number(options['one-way']), jitter: Number(options.jitter) }; // milliseconds
const loss = Number(options.loss);
const auto = options.delay === 'auto';
const delay = auto ? 2 : Number(options.delay);
if (!options.site || !Number.isInteger(frames) || frames < 1 || !Number.isInteger(seed) ||
  !(oneWay.delay >= 0 && oneWay.jitter >= 0 && oneWay.jitter <= oneWay.delay && loss >= 0 && loss < 1) ||
  !(Number.isInteger(delay) && delay >= 0 && delay <= 8)) {
  console.error('usage: node room_soak_bench.mjs --site DIR [--frames N] [--seed N] [--one-way MS] [--jitter MS (at most ' +
    'the one way)] [--loss SHARE] [--delay FRAMES (0-8)|auto]');
  process.exit(2);
}
const siteModule = (path) => import(pathToFileURL(join(options.site, path)).href);
const { hostRoom } = await siteModule('online/host.js');
const { joinRoom } = await siteModule('online/guest.js');
const { fingerprint } = await siteModule('fingerprint.js');
const { LinkMeter } = await siteModule('online/meter.js');

// Ticks between comparisons of settled frames: well inside the 3,600
// fingerprints a match keeps, so that no frame goes uncompared.
const compareEvery = 1800;
// A page that runs no frame for this many ticks (a minute) is stuck for good.
const stallTicks = 3600;
// Ticks a page may take to be welcomed.
const joinTicks = 1200;
// A player changes their pad on about one tick in ten.
const padChange = 0.1;
const buttons = [1 << 4, 1 << 5, 1 << 6, 1 << 7, 1 << 8, 1 << 0]; // up, down, left, right, A, B

// A seeded generator of numbers in [0, 1) (mulberry32).
function seeded(n) {
  let a = n >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The network and the players draw from streams of their own.
const net = pagesNetwork({ rand: seeded(seed), ...oneWay, loss, duplicate: 0.01 });
const rand = seeded(seed ^ 0x5eed);
// As the page does (online.js), each page measures its links once a second
// (the round trip as the network is set) and, on auto, picks its delay.
const measureEvery = 60; // ticks

// A page: its room once welcomed, the pad its player holds, and what the
// run counts of it. Its fingerprint function counts the frames it settles
// (the match fingerprints each settled frame once).
const pages = [];
async function newPage(name) {
  const p = { name, room: null, core: await loadSiteCore(options.site), pad: 0, settled: 0,
    waiting: 0, longestWait: 0, comparedTo: 0, compared: 0, uncompared: 0, meter: new LinkMeter({ auto }), delays: [] };
  p.fingerprint = (bytes) => {
    p.settled++;
    return fingerprint(bytes);
  };
  return p;
}

const failures = [];
let ticks = 0;

async function tick() {
  ticks++;
  net.tick();
  if (ticks % measureEvery === 0) {
    await Promise.all(pages.filter((p) => !p.room.ended).map((p) => p.meter.measure(p.room)));
    for (const p of pages) if (p.delays.at(-1) !== p.room.delay) p.delays.push(p.room.delay);
  }
  for (const p of pages) {
    if (p.room.ended) continue;
    if (rand() < padChange) p.pad = rand() < 0.2 ? 0 : buttons[Math.floor(rand() * buttons.length)];
    const own = [0, 0, 0, 0];
    if (p.room.seat !== null) own[p.room.seat] = p.pad;
    const ran = p.room.tick(own, false);
    p.waiting = ran ? 0 : p.waiting + 1;
    p.longestWait = Math.max(p.longestWait, p.waiting);
  }
}

// Compares each guest's settled frames not compared yet with the host's.
// Frames a guest settled that neither keeps any more, or that a snapshot
// took it past, count as not compared.
function compareSettled() {
  const hostPrints = new Map(pages[0].room.match.confirmedPrints());
  for (const p of pages.slice(1)) {
    const shared = p.room.match.confirmedPrints().filter(([f]) => f > p.comparedTo && hostPrints.has(f));
    if (shared.length === 0) continue;
    p.uncompared += shared[0][0] - p.comparedTo - 1;
    for (const [f, print] of shared) {
      if (hostPrints.get(f) !== print) failures.push(`${p.name} settled frame ${f} as ${print}, the host as ${hostPrints.get(f)}`);
    }
    p.compared += shared.length;
    p.comparedTo = shared.at(-1)[0];
  }
}

const started = process.hrtime.bigint();
const host = await newPage('host');
host.room = hostRoom({ transport: net.open('soakroomhost0001'), core: host.core, fingerprint: host.fingerprint, delay });
host.delays.push(delay);
pages.push(host);

// The guests join one after another, the room playing on meanwhile.
for (let g = 1; g <= 3; g++) {
  const p = await newPage(`guest ${g}`);
  let outcome = null;
  joinRoom({ transport: net.open(`soakguest${g}`), core: p.core, fingerprint: p.fingerprint, hostId: 'soakroomhost0001',
    delay })
    .then((room) => { p.room = room; outcome = 'joined'; }, (error) => { outcome = error; });
  for (let t = 0; outcome === null; t++) {
    if (t >= joinTicks) throw new Error(`${p.name} was not welcomed in ${joinTicks} ticks`);
    await tick();
    await null; // the welcome's promise settles between ticks
  }
  if (outcome instanceof Error) throw outcome;
  // The welcome's snapshot is of frame joinedAt: the page settles from the next on.
  p.joinedAt = p.comparedTo = p.room.match.printed;
  p.delays.push(p.room.delay);
  pages.push(p);
}
const seated = pages.map((p) => p.room.seat);
if (seated.join() !== '0,1,2,3') throw new Error(`the pages sit at seats ${seated.join(', ')}`);

let stalled = null;
while (host.room.match.frame < frames) {
  await tick();
  if (ticks % compareEvery === 0) compareSettled();
  stalled = pages.find((p) => p.waiting >= stallTicks || p.room.ended);
  if (stalled) break;
}
compareSettled();
const seconds = Number(process.hrtime.bigint() - started) / 1e9;

if (stalled) {
  failures.push(stalled.room.ended ? `${stalled.name}'s room ended: ${stalled.room.ended}`
    : `${stalled.name} ran no frame for ${stalled.waiting} ticks (at frame ${stalled.room.match.frame}, ` +
      `confirmed ${stalled.room.match.confirmed})`);
}
console.log(`a room of four pages, ${host.room.match.frame} frames in ${ticks} ticks (seed ${seed}), pads ` +
  `${oneWay.delay} ± ${oneWay.jitter} ms one way, ${loss * 100} % lost (${net.lost}), 1 % twice, input delay ` +
  `${auto ? 'auto' : delay}: ${seconds.toFixed(1)} s wall-clock`);
let desyncs = 0;
let again = 0;
let shown = 0;
for (const p of pages) {
  const { stats } = p.room.match;
  const { resyncs, resyncReasons, desyncs: seen } = p.room.stats();
  const { heldBack, waited } = p.room.session.stats; // ticks that ran no frame, by why
  desyncs += seen;
  const firstRuns = stats.framesRun - stats.framesRunAgain;
  again += stats.framesRunAgain;
  shown += firstRuns;
  const reasons = Object.entries(resyncReasons).map(([why, n]) => `${why} ${n}`).join(', ');
  const joined = p === host ? 'from frame 0' : `from frame ${p.joinedAt}`;
  const compared = p === host ? '' : `, ${p.compared} compared with the host's (${p.uncompared} not)`;
  console.log(`  ${p.name.padEnd(7)} settled ${p.settled} frames ${joined} (to frame ${p.room.match.printed})${compared}; ` +
    `desyncs ${seen}, resyncs ${resyncs}${reasons ? ` (${reasons})` : ''}; ` +
    `${(stats.framesRunAgain / firstRuns).toFixed(2)} frames run again per frame shown ` +
    `(${stats.framesRunAgain} in ${stats.rollbacks} rollbacks), longest rollback ${stats.longestRollback} frames, ` +
    `longest wait ${p.longestWait} ticks (${heldBack} held back to meet the others, ${waited} waiting for pads)` +
    `${auto ? `; input delay ${p.delays.join(' → ')}` : ''}`);
}
console.log(`all pages: ${(again / shown).toFixed(2)} frames run again per frame shown`);
if (desyncs > 0) failures.push(`${desyncs} desyncs`);
for (const p of pages.slice(1)) if (p.compared === 0) failures.push(`${p.name} shared no settled frame with the host`);
const agree = failures.length === 0 && pages.slice(1).every((p) => p.uncompared === 0);
console.log(`every page's settled frames agree with the host's: ${failures.length === 0 ? 'yes' : 'NO'}` +
  `${agree || failures.length > 0 ? '' : ' (as far as compared)'}`);
for (const failure of failures) console.log(`FAILED: ${failure}`);
process.exit(failures.length > 0 ? 1 : 0);
