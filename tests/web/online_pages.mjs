// What the tests of online play in Chromium share: a bad network made by
// larkspin-netfault, players pressing keys at random, the test interface's
// room, waiting for pages to settle frames, and a page's replay played by
// larkspin-host.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { hostMovieStates, setting } from './harness.mjs';

// larkspin-netfault on every UDP packet (`options`, its command line's),
// until `stop()` resolves to its counts ({ seen, held, dropped }); the test
// fails at once if it ends early. `prefix`: a command it runs under (e.g.
// `ip netns exec ROUTER`, with --forward in `options`).
export async function badNetwork(options, prefix = []) {
  const command = [...prefix, setting('LARKSPIN_NETFAULT'), '--udp', ...options];
  const tool = spawn(command[0], command.slice(1), { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  let stopping = false;
  const ended = new Promise((done) => tool.on('exit', (code) => done(code)));
  ended.then((code) => {
    if (!stopping) {
      console.error(`larkspin-netfault ended early (exit ${code}):\n${out}`);
      process.exit(1);
    }
  });
  tool.stdout.on('data', (data) => {
    out += data;
  });
  const deadline = Date.now() + 10000;
  while (!out.includes('netfault: ready')) {
    if (Date.now() > deadline) throw new Error(`larkspin-netfault did not start:\n${out}`);
    await new Promise((done) => setTimeout(done, 50));
  }
  return async () => {
    stopping = true;
    tool.stdin.end('quit\n');
    await ended;
    const counts = out.match(/netfault: seen (\d+) held (\d+) dropped (\d+)/);
    if (!counts) throw new Error(`larkspin-netfault gave no counts:\n${out}`);
    return { seen: Number(counts[1]), held: Number(counts[2]), dropped: Number(counts[3]) };
  };
}

// Keys each page's player holds now and then, pressed through the browser
// (the page's own keyboard controls, its player taking a seat as on the page);
// nobody presses on the pages in `idle`.
const keys = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'KeyX'];
export function pressAtRandom(pages, rand, idle = new Set()) {
  let stopped = false;
  const held = new Map();
  const loop = (async () => {
    while (!stopped) {
      const page = pages[Math.floor(rand() * pages.length)];
      if (!page.isClosed() && !idle.has(page)) {
        const before = held.get(page);
        if (before) await page.keyboard.up(before).catch(() => {});
        const key = rand() < 0.2 ? null : keys[Math.floor(rand() * keys.length)];
        if (key) await page.keyboard.down(key).catch(() => {});
        held.set(page, key);
      }
      await new Promise((done) => setTimeout(done, 40));
    }
  })();
  return async () => {
    stopped = true;
    await loop;
  };
}


// Whether `page`'s replay, played by larkspin-host, settles each frame the
// page settled alike (the replay begins where the page's match last began:
// the room's start, or its welcome): the frames compared.
export async function replayAgrees(page, who) {
  const states = hostMovieStates(Uint8Array.from(await page.evaluate(() => Array.from(window.larkspin.replay()))));
  const prints = await online(page, 'confirmed');
  const at = new Map([...states].map(([n, state]) => [state, n]));
  const first = prints.find(([, print]) => at.has(print));
  assert.ok(first, `${who}: its replay holds none of its settled frames`);
  const offset = first[0] - at.get(first[1]);
  const compared = prints.filter(([f]) => f >= first[0] && states.has(f - offset));
  assert.deepEqual(compared.filter(([f, print]) => states.get(f - offset) !== print).slice(0, 3), [],
    `${who}: larkspin-host plays its replay otherwise`);
  return compared.length;
}

export const online = (page, call, ...args) => page.evaluate((call, args) => window.larkspin.online[call](...args), call, args);
export const settled = async (page) => (await online(page, 'confirmed')).at(-1)?.[0] ?? 0;
const began = Date.now();
export const elapsed = () => `${((Date.now() - began) / 1000).toFixed(1)} s`;
export async function settleTo(pages, frame, seconds = 90) {
  console.log(`${elapsed()}: settling to ${frame}`);
  for (const [i, page] of pages.entries()) {
    try {
      await page.waitForFunction((f) => (window.larkspin.online.confirmed().at(-1)?.[0] ?? 0) >= f,
        { polling: 200, timeout: seconds * 1000 }, frame);
    } catch (error) {
      // Where each page stands, for whoever reads the failure.
      for (const [k, p] of pages.entries()) {
        const where = await p.evaluate(() => ({ seats: window.larkspin.online.seats(),
          settled: window.larkspin.online.confirmed().at(-1)?.[0], stats: window.larkspin.online.stats() }));
        console.error(`page ${k + 1} of those settling: ${JSON.stringify(where)}`);
      }
      throw new Error(`page ${i + 1} of those settling did not reach frame ${frame}: ${error.message}`);
    }
  }
}

