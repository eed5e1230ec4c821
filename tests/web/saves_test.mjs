// The match on the page in headless chromium, state for state: the golden
// match and a match against the bots frame by frame as larkspin-host plays
// them, Save, Download and Load (files the core refuses change nothing), and
// the bots' memories kept with a save.
//   node saves_test.mjs CASE   (each case a ctest test: tests/web/CMakeLists.txt reads the table)
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { button } from '../../web/site/retropad.js';
import { addFingerprints, fromMenu, goldenMatch, hostFrames, playGolden, runCase, savestateLayout, withPage } from './harness.mjs';

// RetroPad bits, as the test interface takes them.
const { b: B, up: UP, down: DOWN, left: LEFT, right: RIGHT, a: A } = button;

const cases = {
  // A recorded match through step() gives larkspin-host's fingerprints, frame by frame.
  async golden_match_frame_by_frame() {
    const golden = goldenMatch();
    assert.ok(golden.frames.length >= 3000, `the golden match has only ${golden.frames.length} frames`);
    await withPage({}, async (page, { messages }) => {
      await addFingerprints(page);
      const lines = await page.evaluate((pads) => {
        const lines = [];
        pads.forEach((p, i) => {
          window.larkspin.step(1, p);
          const f = window.fingerprintNow();
          lines.push(window.fingerprintLine(`frame ${i + 1}`, f));
        });
        return lines;
      }, golden.pads);
      const first = lines.findIndex((line, i) => line !== golden.frames[i]);
      assert.equal(first, -1, `frame ${first + 1} differs:\n  page: ${lines[first]}\n  host: ${golden.frames[first]}`);
      assert.deepEqual(messages, [], 'the page wrote to the console');
    });
  },

  // Alone against the bots on seats 2-4: the page plays larkspin-host's
  // --bots 2,3,4 frame by frame.
  async solo_against_bots_frame_by_frame() {
    const frames = 6000;
    const host = hostFrames(['--bots', '2,3,4', '--frames', String(frames)]);
    await withPage({}, async (page) => {
      await addFingerprints(page);
      const lines = await page.evaluate((frames) => {
        for (const port of [1, 2, 3]) window.larkspin.setSeat(port, 'bot');
        const lines = [];
        for (let i = 0; i < frames; i++) {
          window.larkspin.step(1, [0, 0, 0, 0]);
          lines.push(window.fingerprintLine(`frame ${i + 1}`, window.fingerprintNow()));
        }
        return lines;
      }, frames);
      const first = lines.findIndex((line, i) => line !== host[i]);
      assert.equal(first, -1, `frame ${first + 1} differs:\n  page: ${lines[first]}\n  host: ${host[first]}`);
      assert.equal(lines.length, host.length);
    });
  },

  // Save, play on, load: the same continuation, from storage and from the
  // file Download gives (the core's savestate byte for byte; Save downloads
  // nothing). Files the core refuses leave the match as it was.
  async save_and_load() {
    const downloads = mkdtempSync(join(tmpdir(), 'larkspin-downloads-'));
    try {
      await withPage({}, async (page, { messages }) => {
        await addFingerprints(page);
        const cdp = await page.createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
        const pads = [RIGHT | A, LEFT, UP | B, DOWN | A];
        const status = () => page.$eval('#status', (element) => element.textContent);
        const playOn = () => page.evaluate((pads) => window.larkspin.step(300, pads) || window.fingerprintNow(), pads);

        await fromMenu(page, '#load');
        assert.match(await status(), /^Nothing saved in this browser yet\./);

        await playGolden(page, 1200);
        const saved = await page.evaluate(() => Array.from(window.larkspin.saveState()));
        await fromMenu(page, '#save');
        assert.match(await status(), /^Saved in this browser\./);
        await fromMenu(page, '#download');
        assert.match(await status(), /^Downloaded as larkspin\.state\./);
        const after = await playOn();

        await fromMenu(page, '#load');
        assert.match(await status(), /^Loaded the match saved in this browser\./);
        assert.deepEqual(await playOn(), after, 'loading from storage gave another continuation');

        let file = '';
        for (let i = 0; i < 100 && !file; i++) {
          file = readdirSync(downloads).find((name) => name === 'larkspin.state') ?? '';
          if (!file) await new Promise((done) => setTimeout(done, 50));
        }
        assert.ok(file, 'no larkspin.state downloaded');
        assert.deepEqual(readdirSync(downloads), ['larkspin.state'], 'Save downloaded something too');
        const downloaded = readFileSync(join(downloads, file));
        assert.deepEqual(Array.from(downloaded), saved, 'the download is not the savestate');
        const input = await page.$('#load-file');
        await input.uploadFile(join(downloads, file));
        await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Loaded larkspin.state'));
        assert.deepEqual(await playOn(), after, 'loading the file gave another continuation');

        const layout = savestateLayout();
        const header = downloaded.subarray(0, layout.header_size);
        const version = layout.version_offset;
        const refused = [
          ['noise.state', Buffer.from(Array.from({ length: downloaded.length }, (_, i) => (i * 97 + 13) & 0xff))],
          ['short.state', downloaded.subarray(0, downloaded.length - 1)],
          ['empty.state', Buffer.alloc(0)],
          ['damaged.state', Buffer.concat([header, Buffer.alloc(downloaded.length - layout.header_size, 0xff)])],
          ['version2.state', Buffer.concat([downloaded.subarray(0, version), Buffer.from([2, 0, 0, 0]), downloaded.subarray(version + 4)])],
        ];
        for (const [name, bytes] of refused) {
          const before = await page.evaluate(() => window.fingerprintNow().state);
          writeFileSync(join(downloads, name), bytes);
          await input.uploadFile(join(downloads, name));
          await page.waitForFunction((name) => document.getElementById('status').textContent.startsWith(`Could not load ${name}:`), {}, name);
          assert.equal(
            await status(),
            `Could not load ${name}: it is not a savestate of this larkspin. The match goes on as it was.`,
          );
          assert.equal(await page.evaluate(() => window.fingerprintNow().state), before, `${name} changed the match`);
        }
        // Storage that something else wrote to.
        for (const stored of ['%%% not base64', btoa(layout.magic)]) {
          const before = await page.evaluate(() => window.fingerprintNow().state);
          await page.evaluate((stored) => localStorage.setItem('larkspin.savestate', stored), stored);
          await fromMenu(page, '#load');
          assert.equal(
            await status(),
            'Could not load the match saved in this browser: it is not a savestate of this larkspin. The match goes on as it was.',
          );
          assert.equal(await page.evaluate(() => window.fingerprintNow().state), before, `"${stored}" changed the match`);
        }
        assert.ok(messages.includes('warn: [larkspin] not a savestate of this larkspin'), 'the core gave no warning');
      });
    } finally {
      rmSync(downloads, { recursive: true, force: true });
    }
  },

  // The page's own Save keeps the bots' memories and the seats with the
  // match: save, play on, load, play on gives the same frames, and the record
  // comes back byte for byte. The savestate alone (a file) starts the bots afresh.
  async bot_memory_travels_with_save() {
    await withPage({}, async (page) => {
      await addFingerprints(page);
      const playOn = () =>
        page.evaluate(() => {
          const states = [];
          for (let i = 0; i < 400; i++) {
            window.larkspin.step(1, [0, 0, 0, 0]);
            states.push(window.fingerprintNow().state);
          }
          return states;
        });
      await page.evaluate(() => {
        for (const port of [1, 2, 3]) window.larkspin.setSeat(port, 'bot');
        window.larkspin.step(1500, [0, 0, 0, 0]);
      });
      // What Save keeps in storage: the savestate, then the seat record
      // (web/seat_record.h: each seat's BotMemory from byte 16 on, 20 bytes each).
      const stored = () => page.evaluate(() => Array.from(atob(localStorage.getItem('larkspin.savestate')), (c) => c.charCodeAt(0)));
      const memories = (bytes) => bytes.slice(bytes.length - 80);
      const saved = await page.evaluate(() => Array.from(window.larkspin.saveState()));
      await fromMenu(page, '#save');
      assert.equal(await page.$eval('#status', (element) => element.textContent), 'Saved in this browser.');
      const kept = await stored();
      assert.equal(kept.length, saved.length + 96, 'storage holds the savestate and the seat record');
      assert.deepEqual(kept.slice(0, saved.length), saved, 'storage holds another savestate');
      assert.ok(memories(kept).some((byte) => byte !== 0), 'the bots remember nothing');
      const first = await playOn();
      await page.evaluate(() => window.larkspin.setSeat(3, 'nobody'));
      await fromMenu(page, '#load');
      assert.deepEqual(await page.evaluate(() => window.larkspin.seats()), ['nobody', 'bot', 'bot', 'bot'], 'the seats were not loaded');
      assert.deepEqual(await playOn(), first, 'loading gave another continuation');
      // Everything came back byte for byte: saved again at once, the same record.
      await fromMenu(page, '#load');
      await fromMenu(page, '#save');
      assert.deepEqual(await stored(), kept, 'the seat record did not come back as it was saved');
      // The core's savestate alone (a file): the same match, the bots without their memory.
      assert.ok(await page.evaluate((bytes) => window.larkspin.loadState(new Uint8Array(bytes)), saved));
      await fromMenu(page, '#save');
      const fresh = await stored();
      assert.deepEqual(fresh.slice(0, saved.length), saved, 'the loaded match differs');
      assert.ok(memories(fresh).every((byte) => byte === 0), 'the bots kept their memory over a loaded file');
    });
  },
};

await runCase(cases);
