// What a first visit to the web player costs over a slow network: the built
// site served by serve.mjs, opened in headless Chromium with an empty cache
// (a fresh browser context each run) and DevTools' network throttling on the
// page and on its service worker (150 ms round trip, 1.6 Mbps down and up
// unless told otherwise). Each run waits for "Click to play" (the start
// button enabled with that text), clicks it, waits for the first picture
// drawn on the canvas, then for the service worker to have kept the site
// and the network to go quiet. Prints the medians of the runs: requests and
// bytes the server sent (headers included) before "Click to play" and in
// the whole visit, and the times from the navigation's start to "Click to
// play" and to the first picture.
//
// Two ways of serving are measured, runs taking turns (after one visit left
// uncounted, as a new browser's first is slower): the site as built
// (compressed copies, preload links), and plain (a copy of the site without
// the compressed copies and with index.html's preload links taken out: the
// page as it loaded before either).
//
//   node web/node/load_bench.mjs --site DIR --node-modules DIR [--runs N]
//        [--only built|plain] [--latency MS] [--kbps N] [--list]
//
// --node-modules: a folder whose node_modules holds puppeteer-core (the
// browser tests' npm folder); LARKSPIN_CHROMIUM names the browser (default
// /usr/bin/chromium). --list prints every request of each run as the server
// answered it.
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { median } from './bench_figures.mjs';
import { launchChromium } from './chromium.mjs';
import { listen, siteHandler } from './serve.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string' },
    'node-modules': { type: 'string' },
    runs: { type: 'string', default: '5' },
    only: { type: 'string' },
    latency: { type: 'string', default: '150' },
    kbps: { type: 'string', default: '1600' },
    list: { type: 'boolean', default: false },
  },
});
const runs = Number(options.runs);
const latency = Number(options.latency);
const kbps = Number(options.kbps);
if (!options.site || !options['node-modules'] || !(Number.isInteger(runs) && runs >= 1) ||
    !(latency >= 0) || !(kbps > 0) || ![undefined, 'built', 'plain'].includes(options.only)) {
  console.error('usage: node load_bench.mjs --site DIR --node-modules DIR [--runs N] [--only built|plain] ' +
    '[--latency MS] [--kbps N] [--list]');
  process.exit(2);
}
const puppeteer = createRequire(join(resolve(options['node-modules']), 'package.json'))('puppeteer-core');
const conditions = { offline: false, latency, downloadThroughput: (kbps * 1000) / 8, uploadThroughput: (kbps * 1000) / 8 };
const runTimeout = 60_000;

// The plain site: a copy without the compressed copies, and index.html
// without its preload links.
function plainCopy(site, into) {
  cpSync(site, into, { recursive: true, filter: (file) => !/\.(br|gz)$/.test(file) });
  const page = join(into, 'index.html');
  writeFileSync(page, readFileSync(page, 'utf8').replace(/^<link rel="(module)?preload"[^>]*>\n/gm, ''));
}

// A server for `site` that keeps account of what it answers: each request's
// path, status, encoding, destination (Sec-Fetch-Dest) and time (ms since `counting.start`), and the
// bytes written on each connection.
async function countingServer(site) {
  const handler = siteHandler(site);
  const counting = { start: 0, answers: [], sockets: new Set() };
  const server = createServer((request, response) => {
    response.on('finish', () => counting.answers.push({
      at: performance.now() - counting.start,
      path: request.url,
      status: response.statusCode,
      encoding: response.getHeader('content-encoding') ?? '',
      dest: request.headers['sec-fetch-dest'] ?? '',
      socket: request.socket,
      written: request.socket.bytesWritten,
    }));
    handler(request, response);
  });
  server.on('connection', (socket) => counting.sockets.add(socket));
  await listen(server, 0);
  return { server, counting };
}

// Throttles a DevTools session's network as the page's.
async function throttle(session) {
  await session.send('Network.enable');
  await session.send('Network.emulateNetworkConditions', conditions);
}

// In the page, before its own scripts: when "Click to play" shows and the
// first picture is drawn, in ms since the navigation's start.
function markMoments() {
  window.loadMarks = {};
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function putImageData(...args) {
    window.loadMarks.picture ??= performance.now();
    return put.apply(this, args);
  };
  new MutationObserver(() => {
    const button = document.getElementById('start');
    if (button && !button.disabled && button.textContent === 'Click to play') window.loadMarks.ready ??= performance.now();
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
}

// One first visit in a fresh browser context: { requests, bytes,
// requestsBefore, bytesBefore, ready, picture } (times in ms).
async function visit(browser, { server, counting }) {
  server.closeAllConnections();
  counting.answers = [];
  counting.sockets.clear();
  const context = await browser.createBrowserContext();
  try {
    // The service worker's own fetches go through the same throttling.
    const workers = [];
    context.on('targetcreated', (target) => {
      if (target.type() === 'service_worker') workers.push(target.createCDPSession().then(throttle));
    });
    const page = await context.newPage();
    await throttle(await page.createCDPSession());
    await page.evaluateOnNewDocument(markMoments);
    const deadline = { timeout: runTimeout };
    counting.start = performance.now();
    await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'domcontentloaded', ...deadline });
    await page.waitForFunction(() => window.loadMarks.ready !== undefined, { polling: 'mutation', ...deadline });
    await page.click('#start');
    await page.waitForFunction(() => window.loadMarks.picture !== undefined, { polling: 'raf', ...deadline });
    const { ready, picture } = await page.evaluate(() => window.loadMarks);
    // The service worker keeps the site (its install done), then the network
    // is left to go quiet for a second.
    await page.evaluate(() => navigator.serviceWorker.ready);
    await Promise.all(workers);
    for (let quiet = 0; quiet < 1000;) {
      const answered = counting.answers.length;
      await new Promise((done) => setTimeout(done, 100));
      quiet = counting.answers.length === answered ? quiet + 100 : 0;
    }
    // Bytes per connection: what it had written by its last answer.
    const bytes = (answers) => {
      const last = new Map();
      for (const { socket, written } of answers) last.set(socket, written);
      return [...last.values()].reduce((sum, written) => sum + written, 0);
    };
    const before = counting.answers.filter(({ at }) => at <= ready);
    if (options.list) {
      for (const { at, path, status, encoding, dest } of counting.answers) {
        console.log(`  ${at.toFixed(0).padStart(6)} ms  ${status} ${path} (for ${dest || 'no one said'}` +
          `${encoding ? `, ${encoding}` : ''})`);
      }
    }
    return {
      requestsBefore: before.length, bytesBefore: bytes(before),
      requests: counting.answers.length, bytes: bytes(counting.answers), ready, picture,
    };
  } finally {
    await context.close();
  }
}

const plainSite = mkdtempSync(join(tmpdir(), 'larkspin-plain-site-'));
const ways = [];
const browser = await launchChromium(puppeteer);
try {
  if (options.only !== 'plain') ways.push({ name: 'as built', ...await countingServer(options.site), results: [] });
  if (options.only !== 'built') {
    plainCopy(options.site, plainSite);
    ways.push({ name: 'plain', ...await countingServer(plainSite), results: [] });
  }
  // A first visit in a new browser is slower than the rest, whatever is
  // served: one goes uncounted. Then the ways take turns, each first every
  // other run.
  await visit(browser, ways[0]);
  for (let run = 0; run < runs; run++) {
    for (const way of run % 2 ? [...ways].reverse() : ways) {
      if (options.list) console.log(`${way.name}, run ${run + 1}:`);
      way.results.push(await visit(browser, way));
    }
  }
} finally {
  await browser.close();
  for (const { server } of ways) server.close();
  rmSync(plainSite, { recursive: true, force: true });
}

console.log(`A first visit, empty cache, ${latency} ms round trip, ${kbps / 1000} Mbps down and up ` +
  `(DevTools throttling), median of ${runs} run${runs === 1 ? '' : 's'}:`);
for (const { name, results } of ways) {
  const m = (key) => median(results.map((result) => result[key]));
  console.log(`  ${name.padEnd(8)}  "Click to play" at ${(m('ready') / 1000).toFixed(2)} s ` +
    `after ${m('requestsBefore')} requests, ${Math.round(m('bytesBefore') / 1024)} KiB; ` +
    `first picture at ${(m('picture') / 1000).toFixed(2)} s; ` +
    `the whole visit (the service worker's keeping the site too) ${m('requests')} requests, ${Math.round(m('bytes') / 1024)} KiB`);
}
