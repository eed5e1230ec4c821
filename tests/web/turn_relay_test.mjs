// The TURN relay of larkspin's rooms in Debian's chromium: coturn started
// here from web/online/turnserver.conf (a copy with a secret of the test's
// own, logging to this test, on 127.0.0.1), the online server giving
// credentials with the same secret, and a page's RTCPeerConnection asking
// the relay for a candidate. Runs inside a private network namespace holding
// only loopback (ctest starts it so): coturn listens on its usual ports
// there, and nothing reaches outside the machine. Chromium offers loopback
// candidates only when asked to with --allow-loopback-in-peer-connection and
// once the page may use a (fake) microphone.
//   node turn_relay_test.mjs CASE   (LARKSPIN_NODE_MODULES, LARKSPIN_ONLINE_MODULES:
//                                     see harness.mjs; LARKSPIN_TURNSERVER:
//                                     coturn's turnserver)
import assert from 'node:assert/strict';
import { createHmac, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serveOnline } from '../../web/node/online_server.mjs';
import { puppeteer, runCase, setting } from './harness.mjs';
import { turnPort, withCoturn, within } from './coturn.mjs';

const chromiumArgs = ['--no-sandbox', '--mute-audio', '--allow-loopback-in-peer-connection',
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'];

// A page from the online server (a site of one empty page) in chromium, its
// grant to use a (fake) microphone given, until `body(page)` is done.
async function withOnlinePage(serverOptions, body) {
  const site = mkdtempSync(join(tmpdir(), 'larkspin-relay-site-'));
  writeFileSync(join(site, 'index.html'), '<!DOCTYPE html>\n<title>relay</title>\n');
  let server = null;
  let browser = null;
  try {
    server = await serveOnline({ site, modules: setting('LARKSPIN_ONLINE_MODULES'), ...serverOptions });
    browser = await puppeteer().launch({
      executablePath: process.env.LARKSPIN_CHROMIUM || '/usr/bin/chromium', headless: true, pipe: true,
      args: chromiumArgs,
    });
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
    await page.evaluate(async () => {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      for (const track of stream.getTracks()) track.stop();
    });
    await body(page);
  } finally {
    await browser?.close();
    server?.close();
    server?.closeAllConnections();
    rmSync(site, { recursive: true, force: true });
  }
}

// What an RTCPeerConnection of `page` that may only use relays gathers with
// these ICE servers, waiting at most `ms` for its gathering to end:
// { complete, candidates: [{ type, address, line }], errors: [{ errorCode, url }] }.
function gatherRelays(page, iceServers, ms = 15000) {
  return page.evaluate(async (iceServers, ms) => {
    const connection = new RTCPeerConnection({ iceServers, iceTransportPolicy: 'relay' });
    const candidates = [];
    const errors = [];
    connection.addEventListener('icecandidate', ({ candidate }) => {
      if (candidate?.candidate) {
        candidates.push({ type: candidate.type, address: candidate.address, line: candidate.candidate });
      }
    });
    connection.addEventListener('icecandidateerror', ({ errorCode, url }) => errors.push({ errorCode, url }));
    const complete = new Promise((done) => {
      connection.addEventListener('icegatheringstatechange', () => {
        if (connection.iceGatheringState === 'complete') done(true);
      });
      setTimeout(() => done(false), ms);
    });
    connection.createDataChannel('pads');
    await connection.setLocalDescription(await connection.createOffer());
    const ended = await complete;
    connection.close();
    return { complete: ended, candidates, errors };
  }, iceServers, ms);
}

const cases = {
  // The credentials of /online.json get the page a relay over UDP and TCP;
  // credentials signed with the same secret but past their expiry, or whose
  // expiry was moved on without the secret, get none: coturn answers 401.
  async a_relay_only_with_live_credentials() {
    const secret = randomBytes(32).toString('hex');
    const urls = [`turn:127.0.0.1:${turnPort}?transport=udp`, `turn:127.0.0.1:${turnPort}?transport=tcp`];
    await withCoturn({ secret }, async (log) => {
      await withOnlinePage({ iceServers: urls.map((url) => ({ urls: url })), turnSecret: secret, turnTtl: 600 }, async (page) => {
        const settings = await page.evaluate(() => fetch('/online.json').then((response) => response.json()));
        assert.equal(settings.iceServers.length, 2);
        const fresh = settings.iceServers[0];
        for (const server of settings.iceServers) {
          const gathered = await gatherRelays(page, [server]);
          const where = `${server.urls}: ${JSON.stringify(gathered)}`;
          assert.ok(gathered.complete, `gathering never ended: ${where}`);
          assert.equal(gathered.candidates.length, 1, `one relay: ${where}`);
          assert.equal(gathered.candidates[0].type, 'relay', where);
          assert.equal(gathered.candidates[0].address, '127.0.0.1', where);
          assert.deepEqual(gathered.errors, [], where);
        }

        const expiry = Number(fresh.username.split(':')[0]);
        const expired = `${Math.floor(Date.now() / 1000) - 60}:larkspin-test`;
        const refused = [
          ['past its expiry', expired, createHmac('sha1', secret).update(expired).digest('base64')],
          ['its expiry moved on', `${expiry + 3600}:${fresh.username.split(':')[1]}`, fresh.credential],
        ];
        for (const [what, username, credential] of refused) {
          const before = log().length;
          const attempt = await gatherRelays(page, urls.map((url) => ({ urls: url, username, credential })));
          assert.ok(attempt.complete, `${what}: gathering never ended: ${JSON.stringify(attempt)}`);
          assert.deepEqual(attempt.candidates, [], `${what}: a relay was given`);
          assert.deepEqual(attempt.errors.map(({ errorCode }) => errorCode), [401, 401], `${what}: ${JSON.stringify(attempt.errors)}`);
          await within(5000, `${what}: coturn's log telling the refusal`, () => log().slice(before).split('\n')
            .some((line) => /ERROR:/.test(line) && line.includes(`user <${username}>`)));
        }
      });
    });
  },
};

await runCase(cases);
// The signalling server keeps timers of its own that it offers no way to
// stop: the test is over, so is the process.
process.exit(0);
