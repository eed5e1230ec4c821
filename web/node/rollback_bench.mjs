// What a rollback costs the page in Chromium: going back to a savestate,
// running 8 frames again and showing the last, as online play does when a
// remote player's press arrives late. Timed in the page with
// performance.now() through its test interface (loadState, then step(8),
// which draws the last frame), at the machine's speed and with the CPU
// slowed 4× by DevTools (a phone-class figure). Prints the median and the
// 90th percentile of each, and the frame budget at 60 frames a second.
//
//   node web/node/rollback_bench.mjs --site DIR --node-modules DIR [--repetitions N]
//
// --node-modules: a folder whose node_modules holds puppeteer-core (the
// browser tests' npm folder); LARKSPIN_CHROMIUM names the browser
// (default /usr/bin/chromium).
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { serve } from './serve.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string' },
    'node-modules': { type: 'string' },
    repetitions: { type: 'string', default: '300' },
  },
});
if (!options.site || !options['node-modules']) {
  console.error('usage: node rollback_bench.mjs --site DIR --node-modules DIR [--repetitions N]');
  process.exit(2);
}
const repetitions = Number(options.repetitions);
const puppeteer = createRequire(join(options['node-modules'], 'package.json'))('puppeteer-core');

const server = await serve(options.site, 0);
const browser = await puppeteer.launch({
  executablePath: process.env.LARKSPIN_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  pipe: true,
  args: ['--no-sandbox', '--mute-audio'],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/?test`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
  await page.evaluate(() => window.larkspin.ready);
  const devtools = await page.createCDPSession();
  for (const rate of [1, 4]) {
    await devtools.send('Emulation.setCPUThrottlingRate', { rate });
    const times = await page.evaluate(async (repetitions) => {
      const { larkspin } = window;
      for (const port of [1, 2, 3]) larkspin.setSeat(port, 'bot');
      larkspin.step(600, [1 << 7, 0, 0, 0]); // a match under way
      const saved = larkspin.saveState();
      const times = [];
      for (let i = 0; i < repetitions + 20; i++) {
        const start = performance.now();
        await larkspin.loadState(saved);
        larkspin.step(8, [i & 1 ? 1 << 4 : 1 << 8, 0, 0, 0]);
        if (i >= 20) times.push(performance.now() - start); // the first few warm up
      }
      return times.sort((a, b) => a - b);
    }, repetitions);
    const at = (share) => times[Math.min(times.length - 1, Math.floor(share * times.length))];
    console.log(`rollback of 8 frames and a drawn frame, CPU ${rate === 1 ? 'as it is' : `slowed ${rate}x`}: ` +
      `median ${at(0.5).toFixed(2)} ms, 90th percentile ${at(0.9).toFixed(2)} ms ` +
      `(${times.length} times; a frame at 60 per second has 16.7 ms)`);
  }
} finally {
  await browser.close();
  server.close();
}
