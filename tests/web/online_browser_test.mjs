// Online play in Debian's chromium: pages of one room find each other through
// the signalling server (web/node/online_server.mjs) and talk over WebRTC.
// Runs inside a private network namespace holding only loopback (ctest starts
// it so), where chromium offers loopback candidates only when asked to with
// --allow-loopback-in-peer-connection and once the page may use a (fake)
// microphone: the test grants that, never the page.
//   node online_browser_test.mjs CASE   (LARKSPIN_WEB_SITE, LARKSPIN_NODE_MODULES,
//                                         LARKSPIN_ONLINE_MODULES: see harness.mjs)
import assert from 'node:assert/strict';
import { serveOnline } from '../../web/node/online_server.mjs';
import { puppeteer, runCase, setting } from './harness.mjs';

const chromiumArgs = ['--no-sandbox', '--mute-audio', '--allow-loopback-in-peer-connection',
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'];

// `count` pages of the site, each in a browser of its own, served with
// online play; `body(pages, url)` runs with them.
async function withOnlinePages(count, body, { iceServers = [] } = {}) {
  const server = await serveOnline({ site: setting('LARKSPIN_WEB_SITE'), modules: setting('LARKSPIN_ONLINE_MODULES'),
    iceServers });
  const url = `http://127.0.0.1:${server.address().port}/?test`;
  const browsers = [];
  const errors = [];
  try {
    const pages = [];
    for (let i = 0; i < count; i++) {
      const browser = await puppeteer().launch({
        executablePath: process.env.LARKSPIN_CHROMIUM || '/usr/bin/chromium', headless: true, pipe: true,
        args: chromiumArgs,
      });
      browsers.push(browser);
      const page = await browser.newPage();
      page.on('pageerror', (error) => errors.push(`page ${i + 1}: ${error.message}`));
      await page.goto(url, { waitUntil: 'load' });
      await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
      await page.evaluate(() => window.larkspin.ready);
      // The harness's grant, so that chromium gathers loopback candidates.
      await page.evaluate(async () => {
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
        for (const track of stream.getTracks()) track.stop();
      });
      pages.push(page);
    }
    await body(pages, url);
    assert.deepEqual(errors, [], 'errors in the pages');
  } finally {
    for (const browser of browsers) await browser.close();
    server.close();
    server.closeAllConnections();
  }
}

await runCase({
  // A room's creator and a joiner meet by the room's code; pads go over an
  // unordered channel that never resends, the room's business over a
  // reliable one; no ICE server is used unless the server names one.
  async two_pages_meet_in_a_room() {
    await withOnlinePages(2, async ([creator, joiner]) => {
      const code = await creator.evaluate(async () => {
        const { Transport, newRoomCode } = await import('/online/transport.js');
        const code = newRoomCode();
        const t = await Transport.open({ id: code });
        window.room = { t, opened: [], control: [] };
        t.onOpen = (id) => window.room.opened.push(id);
        t.onInputs = (id, bytes) => t.sendInputs(id, bytes); // echo
        t.onControl = (id, data) => window.room.control.push([id, data]);
        return code;
      });
      assert.match(code, /^[a-z2-9]{16}$/);
      const joined = await joiner.evaluate(async (code) => {
        const { Transport } = await import('/online/transport.js');
        const t = await Transport.open();
        window.room = { t };
        const opened = new Promise((done) => { t.onOpen = done; });
        t.connect(code);
        await opened;
        return t.id;
      }, code);
      await creator.waitForFunction(() => window.room.opened.length > 0, { polling: 50, timeout: 10000 });
      const result = await joiner.evaluate(async (code) => {
        const { t } = window.room;
        const times = [];
        let answered = null;
        t.onInputs = (id, bytes) => answered?.(bytes);
        for (let i = 0; i < 300; i++) {
          const sent = new Uint8Array([1, i & 255, i >> 8]);
          const start = performance.now();
          const echoed = new Promise((done) => { answered = done; });
          t.sendInputs(code, sent);
          const back = await Promise.race([
            echoed,
            new Promise((done) => setTimeout(() => done(null), 1000)),
          ]);
          if (back === null || back[1] !== sent[1] || back[2] !== sent[2]) return { lost: i };
          times.push(performance.now() - start);
        }
        t.sendControl(code, { kind: 'hello', seat: 2 });
        times.sort((a, b) => a - b);
        const pc = t.links.get(code).connection.peerConnection;
        return {
          id: t.id, median: times[150], channel: t.inputsChannel(code), iceServers: t.iceServers,
          configured: pc.getConfiguration().iceServers,
        };
      }, code);
      assert.equal(result.lost, undefined, `echo ${result.lost} never came back`);
      console.log(`pads channel echo: median ${result.median.toFixed(2)} ms over 300`);
      assert.deepEqual(result.channel, { ordered: false, maxRetransmits: 0 });
      assert.deepEqual(result.iceServers, []);
      assert.deepEqual(result.configured, [], 'the connection was given ICE servers nobody configured');
      await creator.waitForFunction(() => window.room.control.length > 0, { polling: 50, timeout: 5000 });
      const seen = await creator.evaluate(() => ({ opened: window.room.opened, control: window.room.control }));
      assert.equal(result.id, joined);
      assert.deepEqual(seen.opened, [joined]);
      assert.deepEqual(seen.control, [[joined, { kind: 'hello', seat: 2 }]]);
    });
  },

  // The ICE servers a server is started with are the ones pages use.
  async configured_ice_servers_reach_the_page() {
    const stun = { urls: 'stun:127.0.0.1:3478' };
    await withOnlinePages(1, async ([page]) => {
      const settings = await page.evaluate(async () => {
        const { onlineSettings } = await import('/online/transport.js');
        return onlineSettings();
      });
      assert.deepEqual(settings.iceServers, [stun]);
    }, { iceServers: [stun] });
  },
});
