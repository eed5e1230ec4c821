// Online play in Debian's chromium: pages of one room find each other through
// the signalling server (web/node/online_server.mjs) and talk over WebRTC.
// Runs inside a private network namespace holding only loopback (ctest starts
// it so), where chromium offers loopback candidates only when asked to with
// --allow-loopback-in-peer-connection and once the page may use a (fake)
// microphone: the test grants that, never the page.
// The four-page match runs over a bad network: larkspin-netfault holds every
// UDP packet (WebRTC's; signalling goes over TCP, untouched) 40 ± 10 ms and
// drops 1 % of them; the five-page room from its link to its end, and the
// room a stranger sends offers that never open, run over plain loopback.
//   node online_browser_test.mjs CASE   (LARKSPIN_WEB_SITE, LARKSPIN_NODE_MODULES,
//                                         LARKSPIN_ONLINE_MODULES, LARKSPIN_HOST,
//                                         LARKSPIN_NETFAULT: see harness.mjs)
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { serveOnline } from '../../web/node/online_server.mjs';
import { accessibilityProblems, fromMenu, hostMovieStates, matchIn, puppeteer, random, runCase, savestateLayout, setting } from './harness.mjs';
import { badNetwork, elapsed, online, pressAtRandom, replayAgrees, settled, settleTo } from './online_pages.mjs';

const chromiumArgs = ['--no-sandbox', '--mute-audio', '--allow-loopback-in-peer-connection',
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'];

// `page` once `load()` (a goto or a reload) has brought the site and its
// test interface, given the harness's grant so that chromium gathers
// loopback candidates.
async function loaded(page, load) {
  await load();
  await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
  await page.evaluate(() => window.larkspin.ready);
  await page.evaluate(async () => {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
  });
}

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
      // Every page behaves as the focused one, as each player's would.
      const devtools = await page.createCDPSession();
      await devtools.send('Emulation.setFocusEmulationEnabled', { enabled: true });
      page.on('pageerror', (error) => errors.push(`page ${i + 1}: ${error.message}`));
      await loaded(page, () => page.goto(url, { waitUntil: 'load' }));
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

// Holds `page`'s animation frames as a hidden tab's are held (its live loop
// runs no frame; its messages are still read and answered) until show().
const hide = (page) => page.evaluate(() => {
  const ownFrames = window.requestAnimationFrame.bind(window);
  const held = [];
  window.requestAnimationFrame = (callback) => held.push(callback);
  window.showAgain = () => {
    window.requestAnimationFrame = ownFrames;
    for (const callback of held.splice(0)) ownFrames(callback);
  };
});
const show = (page) => page.evaluate(() => window.showAgain());

// Registers peer id `id` at the signalling server of `url` with `token`,
// as a page of that site would but without PeerJS: 'open' once taken (and
// let go at once), else the HTTP status it was refused with.
function registerAs(url, id, token) {
  const require = createRequire(join(setting('LARKSPIN_ONLINE_MODULES'), 'package.json'));
  const WebSocket = createRequire(require.resolve('peer'))('ws');
  const { host, origin } = new URL(url);
  return new Promise((done, fail) => {
    const socket = new WebSocket(`ws://${host}/signal/peerjs?key=peerjs&id=${id}&token=${token}`, { origin });
    socket.on('unexpected-response', (request, response) => {
      response.resume();
      request.destroy();
      done(response.statusCode);
    });
    socket.once('message', () => {
      socket.close();
      done('open');
    });
    socket.on('error', fail);
  });
}

// Sets the player's name on `page` as its player would, in the room panel.
const nameThePlayer = (page, name) => page.evaluate((name) => {
  const input = document.getElementById('online-name');
  input.value = name;
  input.dispatchEvent(new Event('change'));
}, name);

const cases = {
  // A host and three who join (the last while the match runs) play one
  // match with keys pressed at random on every page: every page settles
  // every frame alike, as larkspin-host plays the host page's replay; pads
  // travel only over the unordered channel; a page that leaves mid-match
  // leaves a bot in its seat on every page, and the others go on; a page
  // whose match is changed under it is caught and mended from the host.
  async four_pages_play_one_room() {
    const network = await badNetwork(['--delay', '40', '--jitter', '10', '--loss', '1', '--seed', '17']);
    await withOnlinePages(4, async (pages) => {
      const [host, ...guests] = pages;
      const code = await online(host, 'create');
      assert.deepEqual(await online(host, 'seats'), ['you', 'bot', 'bot', 'bot']);
      const idle = new Set();
      const stopPressing = pressAtRandom(pages, random(20261217), idle);
      const joinRoom = async (page, seat, why) => {
        const start = Date.now();
        assert.equal(await online(page, 'join', code), seat, why);
        console.log(`P${seat + 1} joined in ${Date.now() - start} ms`);
      };
      // One player waits 4 frames instead of 2: each page's delay is its own.
      await guests[0].$eval('#online-delay', (input) => { input.value = '4'; });
      await joinRoom(guests[0], 1);
      await joinRoom(guests[1], 2);
      await settleTo([host], 600);
      await joinRoom(guests[2], 3, 'a page joining a running match');
      const everyone = await settled(host);
      await settleTo(pages, everyone + 1200);

      // In a room the room's panel shows, the page's own seats and its
      // offline buttons do not.
      for (const page of pages) {
        const shown = await page.evaluate(() => ({
          own: document.getElementById('seats').checkVisibility(),
          room: document.getElementById('online-seats').checkVisibility(),
          rows: document.getElementById('online-seats').children.length,
          off: ['new-match', 'load', 'load-file-button', 'watch-button'].filter((id) => !document.getElementById(id).disabled),
          menu: document.getElementById('pause').textContent,
        }));
        assert.deepEqual(shown, { own: false, room: true, rows: 4, off: [], menu: 'Menu' });
      }
      // The menu opens over a room's match without stopping it, shows the
      // room, and axe-core finds nothing serious there.
      await host.click('#pause');
      const before = await settled(host);
      await settleTo([host], before + 60);
      assert.equal(await host.$eval('#online-room', (room) => room.checkVisibility()), true, 'the menu does not show the room');
      assert.deepEqual(await accessibilityProblems(host), []);
      await host.click('#pause');
      // The four pages as their players see them, beside the test's other pictures.
      const shots = process.env.LARKSPIN_SCREENSHOT;
      if (shots) {
        for (const [i, page] of pages.entries()) {
          await page.screenshot({ path: shots.replace(/\.png$/, `-online-${i + 1}.png`) });
        }
      }
      const prints = await Promise.all(pages.map((p) => online(p, 'confirmed')));
      const stats = await Promise.all(pages.map((p) => online(p, 'stats')));
      stats.forEach((s, i) => console.log(`page ${i + 1}: ${JSON.stringify(s)}`));
      // The delay its player set, or Auto's; every link straight between two pages.
      assert.equal(stats[1].delay, 4);
      stats.forEach((s, i) => {
        assert.ok(Number.isInteger(s.delay) && s.delay >= 1 && s.delay <= 8 && s.rollbacksPerSecond.length === 4, `page ${i + 1}`);
        assert.deepEqual(s.paths, pages.map((_, j) => (j === i ? null : 'direct')), `page ${i + 1}'s paths`);
      });
      const hostPrints = new Map(prints[0]);
      prints.forEach((mine, i) => {
        const shared = mine.filter(([f]) => hostPrints.has(f));
        assert.ok(shared.length >= 1000, `page ${i + 1} shares only ${shared.length} frames with the host`);
        const apart = shared.filter(([f, fp]) => hostPrints.get(f) !== fp);
        assert.deepEqual(apart.slice(0, 3), [], `page ${i + 1} settles frames unlike the host`);
        assert.equal(stats[i].desyncs, 0, `page ${i + 1} saw a desync`);
        assert.equal(stats[i].resyncs, 0, `page ${i + 1} was resynced`);
        assert.ok(stats[i].received.inputs > 0 && stats[i].sent.inputs > 0);
      });
      assert.ok(stats.some((s) => s.framesRolledBack > 0), 'nobody rolled back: were the keys pressed?');

      // The host page's replay, played by larkspin-host, settles alike.
      const movie = await host.evaluate(() => Array.from(window.larkspin.replay()));
      const frames = hostMovieStates(Uint8Array.from(movie));
      let compared = 0;
      for (const [frame, fp] of prints[0]) {
        if (!frames.has(frame)) break;
        assert.equal(frames.get(frame), fp, `frame ${frame}: larkspin-host's replay differs`);
        compared++;
      }
      assert.ok(compared >= 1000, `only ${compared} frames compared with larkspin-host`);

      // A page that stops (its animation frames held, as a hidden tab's are:
      // it runs no frame, but reads and answers what it is sent) holds the
      // others up for a while; then its seat, set aside, holds its last keys
      // on every page and the others play on. Running again, the page takes
      // the host's match and its seat back.
      const sleeper = guests[1];
      idle.add(sleeper);
      await hide(sleeper);
      const hiddenAt = await settled(host);
      await host.waitForFunction(() => window.larkspin.online.seats()[2] === 'away', { polling: 200, timeout: 20000 });
      await settleTo([host, guests[0], guests[2]], hiddenAt + 300);
      assert.equal((await online(host, 'stats')).dropped.gone, 0, 'the hidden page was taken for gone');
      await show(sleeper);
      idle.delete(sleeper);
      await host.waitForFunction(() => window.larkspin.online.seats()[2] === 'player', { polling: 200, timeout: 20000 });
      const woken = (await settled(host)) + 60;
      await settleTo(pages, woken + 300);
      const [hostLater, sleeperLater] = await Promise.all([online(host, 'confirmed'), online(sleeper, 'confirmed')]);
      const hostLaterMap = new Map(hostLater);
      const shared = sleeperLater.filter(([f]) => f > woken && hostLaterMap.has(f));
      assert.ok(shared.length > 200, `the page that woke shares only ${shared.length} frames with the host`);
      assert.deepEqual(shared.filter(([f, fp]) => hostLaterMap.get(f) !== fp), [], 'the page that woke settles unlike the host');
      const { resyncReasons } = await online(sleeper, 'stats');
      assert.ok(resyncReasons.away >= 1, `the page that woke took no snapshot: ${JSON.stringify(resyncReasons)}`);
      console.log(`the hidden page: ${JSON.stringify(resyncReasons)}`);

      // One page closes: its seat becomes a bot on every page.
      await guests[1].close();
      await pages[0].waitForFunction(() => window.larkspin.online.seats()[2] === 'bot', { polling: 200, timeout: 30000 });
      const after = await settled(host);
      const playing = [host, guests[0], guests[2]];
      await settleTo(playing, after + 300);
      for (const page of playing) assert.deepEqual((await online(page, 'seats'))[2], 'bot');

      // A page whose match goes wrong is caught and put right; nobody else starts again.
      const resyncsBefore = await Promise.all([host, guests[2]].map(async (p) => (await online(p, 'stats')).resyncs));
      assert.equal(await online(guests[0], 'perturb'), true);
      await guests[0].waitForFunction(() => window.larkspin.online.stats().resyncs > 0, { polling: 200, timeout: 30000 });
      const mended = (await settled(host)) + 300;
      await settleTo(playing, mended);
      const [h, g] = await Promise.all([online(host, 'confirmed'), online(guests[0], 'confirmed')]);
      const hostNow = new Map(h);
      const late = g.filter(([f]) => f > mended - 200 && hostNow.has(f));
      assert.ok(late.length > 100);
      assert.deepEqual(late.filter(([f, fp]) => hostNow.get(f) !== fp), [], 'the perturbed page stayed apart');
      const report = await online(guests[0], 'report');
      assert.equal(report?.kind, 'larkspin desync report');
      assert.notEqual(report.fingerprint, report.hostFingerprint);
      assert.ok(report.page.state.length > 0 && report.host.state.length > 0 && report.replay.startsWith('QlNWMQ'));
      // Offered in the room's panel, in the menu.
      assert.equal(await guests[0].$eval('#online-report', (b) => !b.hidden && document.getElementById('menu').contains(b)), true);
      const others = await Promise.all([host, guests[2]].map(async (p) => (await online(p, 'stats')).resyncs));
      assert.deepEqual(others, resyncsBefore, 'a page that kept in step was resynced');
      await stopPressing();
    });
    const counts = await network();
    console.log(`larkspin-netfault: ${JSON.stringify(counts)}`);
    assert.ok(counts.held > 0 && counts.dropped > 0, 'the bad network held or dropped nothing');
  },

  // Three named players over a bad network (40 ± 10 ms, 1 % of UDP
  // packets lost); the host's page closes mid-match. The first player left
  // hosts within about 3 s (measured: from the tab closing to the first
  // frame settled under the new host), both pages settle every frame alike
  // before and after, as larkspin-host plays each page's replay, and each
  // says who left and who hosts. A friend opening the room's first link
  // reaches the new host and plays. Nobody without the room's secret may
  // register its code, before or after.
  async three_pages_lose_their_host() {
    const network = await badNetwork(['--delay', '40', '--jitter', '10', '--loss', '1', '--seed', '28']);
    await withOnlinePages(4, async ([ana, bea, cy, dee], url) => {
      for (const [page, name] of [[ana, 'Ana'], [bea, 'Bea'], [cy, 'Cy'], [dee, 'Dee']]) await nameThePlayer(page, name);
      const code = await online(ana, 'create');
      assert.equal(await online(bea, 'join', code), 1);
      assert.equal(await online(cy, 'join', code), 2);
      const stopPressing = pressAtRandom([ana, bea, cy], random(28));
      await settleTo([ana, bea, cy], 600);
      assert.equal(await registerAs(url, code, 'not-the-secret'), 409, 'a stranger took the held code');

      const closedAt = Date.now();
      const lastUnderAna = await settled(bea);
      await ana.close();
      await bea.waitForFunction(() => {
        const online = window.larkspin.online;
        if (!online.hosts()) return false;
        const last = online.confirmed().at(-1)?.[0] ?? 0;
        window.hostedFrom ??= last;
        return last > window.hostedFrom;
      }, { polling: 20, timeout: 20000 });
      const handOver = Date.now() - closedAt;
      console.log(`hand-over: ${handOver} ms from the host's tab closing to the first frame settled under the new host`);
      assert.ok(handOver < 6000, `the hand-over took ${handOver} ms`);
      const news = (page) => page.$$eval('#online-news li', (items) => items.map((item) => item.textContent).reverse());
      await cy.waitForFunction(() => document.querySelectorAll('#online-news li').length >= 2, { polling: 100, timeout: 10000 });
      assert.deepEqual((await news(cy)).slice(-2), ['Ana (P1) left: a bot plays P1.', 'Bea (P2) hosts the room now.']);
      assert.deepEqual((await news(bea)).slice(-2), ['Ana (P1) left: a bot plays P1.', 'You host the room now.']);
      for (const token of ['not-the-secret', 'peerjs-made-up']) {
        assert.equal(await registerAs(url, code, token), 409, 'a stranger took the code its new host holds');
      }

      // A friend at the room's first link plays under the new host.
      assert.equal(await online(dee, 'join', code), 0, 'the friend did not take the seat the host left');
      const joined = await settled(bea);
      await settleTo([bea, cy, dee], joined + 300);
      await stopPressing();
      await cy.waitForFunction(() => document.getElementById('online-news').textContent.includes('Dee (P1) joined.'),
        { polling: 100, timeout: 10000 });
      const shots = process.env.LARKSPIN_SCREENSHOT;
      if (shots) {
        await cy.click('#pause');
        await cy.$eval('#online-news', (list) => list.scrollIntoView({ block: 'end' }));
        await cy.screenshot({ path: shots.replace(/\.png$/, '-presence.png') });
        await cy.click('#pause');
      }

      // The two pages settled every frame alike, before the hand-over and
      // after it, and so did the friend since its welcome.
      const [bPrints, cPrints, dPrints] = await Promise.all([bea, cy, dee].map((p) => online(p, 'confirmed')));
      const beaMap = new Map(bPrints);
      for (const [prints, who, least] of [[cPrints, 'Cy', 600], [dPrints, 'Dee', 200]]) {
        const shared = prints.filter(([f]) => beaMap.has(f));
        assert.ok(shared.length >= least, `${who} shares only ${shared.length} frames with Bea`);
        assert.deepEqual(shared.filter(([f, print]) => beaMap.get(f) !== print).slice(0, 3), [], `${who} settles unlike Bea`);
      }
      assert.ok(cPrints.some(([f]) => f <= lastUnderAna) && cPrints.some(([f]) => f > joined),
        'the frames compared do not span the hand-over');
      for (const [page, who] of [[bea, 'Bea'], [cy, 'Cy'], [dee, 'Dee']]) {
        const stats = await online(page, 'stats');
        assert.equal(stats.desyncs, 0, `${who} saw a desync`);
        console.log(`${who}: larkspin-host plays ${await replayAgrees(page, who)} frames of its replay alike; ` +
          `resyncs ${JSON.stringify(stats.resyncReasons)}`);
      }
    });
    const counts = await network();
    console.log(`larkspin-netfault: ${JSON.stringify(counts)}`);
    assert.ok(counts.held > 0 && counts.dropped > 0, 'the bad network held or dropped nothing');
  },

  // A room's link on a page served over plain http from a name (no
  // clipboard there): its QR code reads back as the link, Copy link selects
  // it and says so. Losing the signalling server is told. A link to a room
  // nobody holds, and one to a room whose host has left, are told within 3
  // s, and leave the address.
  async a_rooms_link_is_shared_and_a_dead_one_told() {
    const server = await serveOnline({ site: setting('LARKSPIN_WEB_SITE'), modules: setting('LARKSPIN_ONLINE_MODULES') });
    const site = `http://larkspin.test:${server.address().port}/`;
    const signalling = []; // the signalling sockets, for the server to lose
    server.on('upgrade', (request, socket) => signalling.push(socket));
    const browser = await puppeteer().launch({
      executablePath: process.env.LARKSPIN_CHROMIUM || '/usr/bin/chromium', headless: true, pipe: true,
      args: [...chromiumArgs, '--host-resolver-rules=MAP larkspin.test 127.0.0.1'],
    });
    const errors = [];
    try {
      const page = async (address) => {
        const opened = await browser.newPage();
        opened.on('pageerror', (error) => errors.push(error.message));
        // No page here connects to another: no grant for loopback candidates
        // (which an insecure page could not ask for anyway).
        await opened.goto(address, { waitUntil: 'load' });
        await opened.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
        await opened.evaluate(() => window.larkspin.ready);
        return opened;
      };
      const host = await page(`${site}?test`);
      assert.equal(await host.evaluate(() => window.isSecureContext), false);
      const code = await online(host, 'create');
      const link = `${site}#room=${code}`;
      await fromMenu(host, '#online-copy');
      assert.deepEqual(await host.evaluate(() => [document.getElementById('status').textContent, String(getSelection())]),
        ['The link is selected: copy it (Ctrl+C, or ⌘C on a Mac) and send it.', link]);
      await host.waitForFunction(() => !document.getElementById('online-qr').hidden);
      const image = await host.$eval('#online-qr', (canvas) => {
        const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
        return { data: Array.from(data), width, height };
      });
      const jsQR = createRequire(join(setting('LARKSPIN_NODE_MODULES'), 'package.json'))('jsqr');
      const read = jsQR(Uint8ClampedArray.from(image.data), image.width, image.height);
      assert.equal(read?.data, link, 'the QR code does not read as the link');
      const shots = process.env.LARKSPIN_SCREENSHOT;
      if (shots) {
        await host.$eval('#online-qr', (qr) => qr.scrollIntoView({ block: 'end' }));
        await host.screenshot({ path: shots.replace(/\.png$/, '-room-link.png') });
      }

      // The signalling server's connections cut: the room says so, and plays on.
      for (const socket of signalling) socket.destroy();
      await host.waitForFunction(() => document.getElementById('status').textContent.startsWith('The signalling server is out of reach'),
        { polling: 50, timeout: 10000 });
      assert.notEqual(await online(host, 'stats'), null, 'the room ended with its signalling');

      // Links to no room: one never made, one whose host has left.
      const { newRoomCode } = await import(`${setting('LARKSPIN_WEB_SITE')}/online/transport.js`);
      await fromMenu(host, '#online-leave');
      for (const [what, dead] of [['a room never made', newRoomCode()], ['a room its host left', code]]) {
        const guest = await page(`${site}?test#room=${dead}`);
        await guest.click('#start');
        const start = Date.now();
        await guest.waitForFunction(() => document.getElementById('status').textContent === 'This room is closed, or the link is wrong.',
          { polling: 50, timeout: 10000 });
        const told = Date.now() - start;
        console.log(`${what}: told in ${told} ms`);
        assert.ok(told < 3000, `${what}: told after ${told} ms`);
        assert.equal(await guest.evaluate(() => location.hash), '', `${what}: the address still names the room`);
        await guest.close();
      }
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      server.close();
      server.closeAllConnections();
    }
  },

  // A room as players come and go. One opens the room's link and clicks to
  // play, as a player does: the time until it has its seat and settles
  // frames is printed. Once four play, a fifth page watches: no seat, yet it
  // settles frames as the host does. A player who reloads is a bot on the
  // others until it clicks to play again and gets its seat back (the token
  // its browser kept), though another who left freed a lower seat. When the
  // host leaves, the first player left hosts and the room plays on; once no
  // player is left the room ends on the watcher's page, which says so
  // plainly, as the players' did when they left: each keeps its replay and
  // plays on with bots.
  async a_room_from_its_link_to_its_end() {
    await withOnlinePages(5, async (pages, url) => {
      const [host, second, linked, fourth, watcher] = pages;
      console.log(`${elapsed()}: five pages open`);
      const code = await online(host, 'create');
      assert.equal(await online(second, 'join', code), 1);
      const stopPressing = pressAtRandom([host, second, linked, fourth], random(5));
      const status = (page) => page.$eval('#status', (element) => element.textContent);
      // Click to play on a page at the room's link: how long until it has a
      // seat and its settled frames move on.
      const clickToPlay = async (page) => {
        const start = Date.now();
        await page.waitForSelector('#start:not([disabled])', { visible: true });
        await page.click('#start');
        await page.waitForFunction(() => window.larkspin.online.seats()?.includes('you') &&
          window.larkspin.online.confirmed().length > 0, { polling: 20, timeout: 30000 });
        const first = await settled(page);
        await page.waitForFunction((f) => window.larkspin.online.confirmed().at(-1)[0] > f,
          { polling: 20, timeout: 30000 }, first);
        return Date.now() - start;
      };
      // `page` settles 200 frames after `after` that the host settled too,
      // and each as the host does (a page that started again from the host's
      // snapshot settles anew from there).
      const agreesWithHost = async (page, after, who, hostPage = host) => {
        for (let tries = 0; ; tries++) {
          const [mine, hosts] = await Promise.all([online(page, 'confirmed'), online(hostPage, 'confirmed')]);
          const hostPrints = new Map(hosts);
          const shared = mine.filter(([f]) => f > after && hostPrints.has(f));
          assert.deepEqual(shared.filter(([f, fp]) => hostPrints.get(f) !== fp).slice(0, 3), [],
            `${who} settles frames unlike the host`);
          if (shared.length >= 200) {
            console.log(`${elapsed()}: ${who} settled 200 frames as the host did`);
            return;
          }
          assert.ok(tries < 120, `${who} shares only ${shared.length} frames with the host ` +
            `(${JSON.stringify(await online(page, 'stats'))})`);
          await new Promise((done) => setTimeout(done, 250));
        }
      };

      const link = `${url}#room=${code}`;
      await linked.goto('about:blank');
      const opened = Date.now();
      await loaded(linked, () => linked.goto(link, { waitUntil: 'load' }));
      await clickToPlay(linked);
      console.log(`from opening the room's link to playing: ${Date.now() - opened} ms`);
      assert.deepEqual(await online(linked, 'seats'), ['player', 'player', 'you', 'bot']);
      assert.equal(await status(linked), 'You play P3 in this room.');

      assert.equal(await online(fourth, 'join', code), 3);
      assert.equal(await online(watcher, 'join', code), null, 'a fifth page took a seat');
      assert.deepEqual(await online(watcher, 'seats'), ['player', 'player', 'player', 'player']);
      assert.equal(await status(watcher), 'You watch this room: its four seats are taken.');
      await agreesWithHost(watcher, await settled(host), 'the watcher');

      // P2 leaves for good while P3 reloads: both seats are bots' on every
      // other page; P3's token, not the first free seat, gives it P3 again.
      await Promise.all([second.close(), loaded(linked, () => linked.reload({ waitUntil: 'load' }))]);
      const stayed = [host, fourth, watcher];
      for (const page of stayed) {
        await page.waitForFunction(() => ['bot', 'bot'].every((kind, i) => window.larkspin.online.seats()[1 + i] === kind),
          { polling: 100, timeout: 30000 });
      }
      console.log(`${elapsed()}: the seats of the page that left and the reloaded one are bots'`);
      console.log(`back in its seat ${await clickToPlay(linked)} ms after Click to play`);
      assert.deepEqual(await online(linked, 'seats'), ['player', 'bot', 'you', 'player']);
      for (const page of stayed) {
        await page.waitForFunction(() => window.larkspin.online.seats()[2] === 'player', { polling: 100, timeout: 30000 });
      }
      const back = await settled(linked);
      await agreesWithHost(linked, back, 'the reloaded page');
      await agreesWithHost(watcher, back, 'the watcher after the reload');
      await stopPressing();
      // The players of P3 and P4 each hold a seat of their page's own (the
      // keyboard's, on the page's first free port) as they play.
      for (const page of [linked, fourth]) await page.keyboard.press('KeyX');

      // The host leaves: P3's page, the first seat still played, hosts the
      // room now, and every page says so and plays on.
      console.log(`${elapsed()}: the host leaves`);
      await host.close();
      const rest = [linked, fourth, watcher];
      const toldOf = (page, news) => page.waitForFunction((news) => [...document.querySelectorAll('#online-news li')]
        .some((item) => item.textContent === news), { polling: 100, timeout: 30000 }, news);
      await toldOf(linked, 'You host the room now.');
      for (const page of [fourth, watcher]) await toldOf(page, 'Player (P3) hosts the room now.');
      console.log(`${elapsed()}: P3 hosts the room`);
      const handedOver = await settled(linked);
      await agreesWithHost(fourth, handedOver, 'P4 under the new host', linked);
      await agreesWithHost(watcher, handedOver, 'the watcher under the new host', linked);

      // P4 leaves, then P3: with no player left the room ends for the
      // watcher as it did for them.
      const leave = (page) => page.evaluate(() => document.getElementById('online-leave').click());
      await leave(fourth);
      await watcher.waitForFunction(() => window.larkspin.online.seats()[3] === 'bot', { polling: 100, timeout: 30000 });
      await leave(linked);
      const told = new Map([
        [linked, 'You left the room.'], [fourth, 'You left the room.'],
        [watcher, 'The room closed: its host has left, and no player is left in it.'],
      ]);
      const layout = savestateLayout();
      const frameOf = async (page) => matchIn(Uint8Array.from(await page.evaluate(() => Array.from(window.larkspin.saveState()))), layout).frame;
      for (const page of rest) {
        const closed = `${told.get(page)} The match goes on here with bots; Download replay keeps it.`;
        await page.waitForFunction((closed) => document.getElementById('status').textContent === closed,
          { polling: 100, timeout: 30000 }, closed).catch(async (error) => {
          throw new Error(`page ${pages.indexOf(page) + 1} says "${await status(page)}", not "${closed}": ${error.message}`);
        });
      }
      console.log(`${elapsed()}: the room ended on every page`);
      const ended = await Promise.all(rest.map(frameOf));
      for (const [i, page] of rest.entries()) {
        const after = await page.evaluate(() => ({
          room: window.larkspin.online.seats(),
          seats: window.larkspin.seats(),
          download: !document.getElementById('download-replay').disabled &&
            document.getElementById('menu').contains(document.getElementById('download-replay')),
          address: location.hash,
        }));
        assert.equal(after.room, null);
        assert.equal(after.address, '', 'the room\'s link stayed in the address');
        // The replay keeps the room's frames (since the page last took the
        // host's match: at least the 200 it settled): larkspin-host plays them.
        const replayed = hostMovieStates(Uint8Array.from(await page.evaluate(() => Array.from(window.larkspin.replay())))).size;
        assert.ok(replayed >= 200 && after.download, `page ${pages.indexOf(page) + 1}'s replay holds ${replayed} frames`);
        // Bots, and the page's own player on the robot they played in the room.
        const bots = ['bot', 'bot', 'bot', 'bot'];
        if (page !== watcher) bots[page === linked ? 2 : 3] = 'human';
        assert.deepEqual(after.seats, bots, `page ${pages.indexOf(page) + 1}'s seats once the room ended`);
        for (let wait = 0; (await frameOf(page)) <= ended[i] + 30; wait++) {
          assert.ok(wait < 100, `page ${pages.indexOf(page) + 1}'s match stopped with the room`);
          await new Promise((done) => setTimeout(done, 50));
        }
      }
    });
  },

  // A stranger who knows the room's code talks to the signalling server
  // without PeerJS: one offer with a real description and never a route
  // (no ICE candidate), and one PeerJS makes no connection of (an unknown
  // serialization). A friend still joins through the link about as fast as
  // one with nobody in the way, and every page keeps settling frames.
  async an_offer_that_never_opens_holds_up_no_one() {
    await withOnlinePages(4, async ([host, first, stranger, friend]) => {
      const code = await online(host, 'create');
      const timedJoin = async (page, seat) => {
        const start = Date.now();
        assert.equal(await online(page, 'join', code), seat);
        return Date.now() - start;
      };
      const plain = await timedJoin(first, 1);
      await settleTo([host, first], (await settled(host)) + 120);
      const offered = await stranger.evaluate(async (code) => {
        const id = `stranger${Math.random().toString(36).slice(2, 10)}`;
        const socket = new WebSocket(`ws://${location.host}/signal/peerjs?key=peerjs&id=${id}&token=t${id}`);
        await new Promise((done, fail) => {
          socket.onmessage = (event) => JSON.parse(event.data).type === 'OPEN' && done();
          socket.onerror = () => fail(new Error('the signalling server refused the socket'));
        });
        const pc = new RTCPeerConnection();
        pc.createDataChannel('dc');
        const offer = await pc.createOffer();
        await pc.setLocalDescription(offer);
        window.kept = { socket, pc }; // alive, and silent, for the rest of the test
        for (const [n, serialization] of [[1, 'json'], [2, 'constructor']]) {
          socket.send(JSON.stringify({ type: 'OFFER', dst: code, payload: { sdp: { type: 'offer', sdp: offer.sdp },
            type: 'data', connectionId: `dc_stranger${n}`, label: `dc_stranger${n}`, serialization, reliable: true } }));
        }
        return id;
      }, code);
      console.log(`a stranger (${offered}) offered the host two connections that never open`);
      const attacked = await timedJoin(friend, 2);
      console.log(`joins: ${plain} ms with nobody in the way, ${attacked} ms past the stranger's offers`);
      assert.ok(attacked < 2 * plain + 2000, `the friend took ${attacked} ms to join, ${plain} ms without the stranger`);
      await settleTo([host, first, friend], (await settled(host)) + 600);
      const stats = await online(host, 'stats');
      assert.equal(stats.resyncs, 0);
      for (const page of [first, friend]) assert.equal((await online(page, 'stats')).resyncs, 0, 'a page had to start again');
    });
  },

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
};

await runCase(cases);
// The signalling server keeps timers of its own that it offers no way to
// stop: the test is over, so is the process.
process.exit(0);
