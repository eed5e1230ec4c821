// Online rooms between homes. A little internet of network namespaces,
// built here inside the namespaces ctest starts the test in (`unshare -nm`,
// with a tmpfs on /run so that `ip netns` leaves nothing on the machine):
// this namespace is the internet, a bridge at 203.0.113.1/24 holding the
// site with its signalling server (TLS, as in production) and coturn; each
// home is a namespace of its own (198.18.K.2) behind a router namespace
// (198.18.K.1 inside, 203.0.113.1K outside) that masquerades with
// iptables-legacy: endpoint-independent (plain MASQUERADE keeps the source
// port), symmetric (--random-fully: a new port for every destination), or
// masquerading but dropping every UDP packet (a network that blocks UDP).
// Each home runs its own headless Chromium. Only addresses of the ranges
// kept for documentation and benchmarking are used, and nothing here has a
// way out of the outer namespace.
//
// Chromium is told to trust the test's own certificate (by its key's hash)
// and to show its host candidates rather than mDNS names: both in this
// harness only.
//   node nat_test.mjs CASE   (LARKSPIN_WEB_SITE, LARKSPIN_NODE_MODULES, LARKSPIN_ONLINE_MODULES,
//                             LARKSPIN_HOST, LARKSPIN_NETFAULT: see harness.mjs)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, createPublicKey } from 'node:crypto';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serveOnline } from '../../web/node/online_server.mjs';
import { puppeteer, random, runCase, setting } from './harness.mjs';
import { turnPort, withCoturn } from './coturn.mjs';
import { badNetwork, elapsed, online, pressAtRandom, replayAgrees, settled, settleTo } from './online_pages.mjs';

const internet = '203.0.113.1';
const turnSecret = 'a-secret-of-the-tests-own';

const run = (...command) => execFileSync(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
const inside = (space, ...command) => run('ip', 'netns', 'exec', space, ...command);

// The internet and one home per entry of `routers` ('masquerade',
// 'symmetric' or 'no-udp'); returns each home's name and address.
function buildInternet(routers) {
  run('ip', 'link', 'set', 'lo', 'up');
  run('ip', 'link', 'add', 'inet0', 'type', 'bridge');
  run('ip', 'addr', 'add', `${internet}/24`, 'dev', 'inet0');
  run('ip', 'link', 'set', 'inet0', 'up');
  return routers.map((kind, i) => {
    const k = i + 1;
    const [router, home] = [`router${k}`, `home${k}`];
    run('ip', 'netns', 'add', router);
    run('ip', 'netns', 'add', home);
    run('ip', 'link', 'add', `wan${k}`, 'type', 'veth', 'peer', 'name', 'wan', 'netns', router);
    run('ip', 'link', 'set', `wan${k}`, 'master', 'inet0', 'up');
    run('ip', '-n', router, 'link', 'add', 'lan', 'type', 'veth', 'peer', 'name', 'eth0', 'netns', home);
    run('ip', '-n', router, 'addr', 'add', `203.0.113.${10 + k}/24`, 'dev', 'wan');
    run('ip', '-n', router, 'addr', 'add', `198.18.${k}.1/24`, 'dev', 'lan');
    run('ip', '-n', home, 'addr', 'add', `198.18.${k}.2/24`, 'dev', 'eth0');
    for (const [space, link] of [[router, 'lo'], [router, 'wan'], [router, 'lan'], [home, 'lo'], [home, 'eth0']]) {
      run('ip', '-n', space, 'link', 'set', link, 'up');
    }
    run('ip', '-n', router, 'route', 'add', 'default', 'via', internet);
    run('ip', '-n', home, 'route', 'add', 'default', 'via', `198.18.${k}.1`);
    inside(router, 'sysctl', '-qw', 'net.ipv4.ip_forward=1');
    const masquerade = ['iptables-legacy', '-t', 'nat', '-A', 'POSTROUTING', '-o', 'wan', '-j', 'MASQUERADE'];
    inside(router, ...masquerade, ...(kind === 'symmetric' ? ['--random-fully'] : []));
    // Nothing from outside is for the router itself, as at home: a packet
    // that comes to a public port before the home has sent through it is
    // dropped, and leaves no mapping behind that would move the port the
    // home's own packets then go out on.
    inside(router, 'iptables-legacy', '-A', 'INPUT', '-i', 'wan', '-j', 'DROP');
    if (kind === 'no-udp') inside(router, 'iptables-legacy', '-A', 'FORWARD', '-i', 'lan', '-p', 'udp', '-j', 'DROP');
    return { kind, router, home, address: `198.18.${k}.2` };
  });
}

// A certificate for the internet's address, made for this run, and the
// hash of its key that the test's Chromium is told to trust.
function certificate(dir) {
  const [key, cert] = [join(dir, 'key.pem'), join(dir, 'cert.pem')];
  run('openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=larkspin test',
    '-addext', `subjectAltName=IP:${internet}`, '-keyout', key, '-out', cert);
  const spki = createPublicKey(readFileSync(cert)).export({ type: 'spki', format: 'der' });
  return { tls: { cert: readFileSync(cert), key: readFileSync(key) }, spki: createHash('sha256').update(spki).digest('base64') };
}

// A headless Chromium in `home`'s namespace, its page at the site; the
// browser closes with the returned page's browser.
async function pageAt(home, url, dir, spki) {
  const wrapper = join(dir, `chromium-${home}`);
  writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${home} ${process.env.LARKSPIN_CHROMIUM || '/usr/bin/chromium'} "$@"\n`);
  chmodSync(wrapper, 0o755);
  const browser = await puppeteer().launch({
    executablePath: wrapper, headless: true, pipe: true,
    args: ['--no-sandbox', '--mute-audio', `--ignore-certificate-errors-spki-list=${spki}`,
      '--disable-features=WebRtcHideLocalIpsWithMdns'],
  });
  const page = await browser.newPage();
  const devtools = await page.createCDPSession();
  await devtools.send('Emulation.setFocusEmulationEnabled', { enabled: true });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
  await page.evaluate(() => window.larkspin.ready);
  return page;
}

// The internet with a home for each of `routers`, the site served on it
// (with coturn as STUN and, with `relay`, TURN over UDP and TCP), and a page
// in each home: `body(pages, homes)`. With `faults`, larkspin-netfault on
// every router's forwarded UDP (its options).
async function withHomes(routers, body, { relay = true, faults = null } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'larkspin-homes-'));
  const homes = buildInternet(routers);
  const { tls, spki } = certificate(dir);
  const iceServers = [{ urls: `stun:${internet}:${turnPort}` },
    ...(relay ? ['udp', 'tcp'].map((transport) => ({ urls: `turn:${internet}:${turnPort}?transport=${transport}` })) : [])];
  const server = await serveOnline({ site: setting('LARKSPIN_WEB_SITE'), modules: setting('LARKSPIN_ONLINE_MODULES'),
    host: internet, port: 443, tls, iceServers, ...(relay ? { turnSecret } : {}) });
  const stops = [];
  const pages = [];
  try {
    // The template denies the documentation ranges as peers, as a public
    // relay should: the routers' public addresses are allowed here.
    await withCoturn({ secret: turnSecret, address: internet, more: 'allowed-peer-ip=203.0.113.0-203.0.113.255\n' },
      async () => {
        if (faults) {
          for (const { router } of homes) stops.push(await badNetwork(['--forward', ...faults], ['ip', 'netns', 'exec', router]));
        }
        for (const { home } of homes) pages.push(await pageAt(home, `https://${internet}/?test`, dir, spki));
        console.log(`${elapsed()}: ${pages.length} homes behind ${routers.join(', ')} routers`);
        await body(pages, homes);
        assert.deepEqual(pages.flatMap((page, i) => page.errors.map((error) => `page ${i + 1}: ${error}`)), [],
          'errors in the pages');
      });
  } finally {
    for (const page of pages) await page.browser().close();
    for (const stop of stops) console.log(`larkspin-netfault: ${JSON.stringify(await stop())}`);
    server.close();
    server.closeAllConnections();
    rmSync(dir, { recursive: true, force: true });
  }
}

// A room of `pages` (the first hosts, the others join in turn, `late` of
// them once the match runs): each page's time to join is printed, players
// press keys at random, and every page settles 600 frames more alike, as
// larkspin-host plays the host page's replay. Resolves to each page's paths.
async function playRoom(pages, { late = 0 } = {}) {
  const [host, ...guests] = pages;
  const code = await online(host, 'create');
  const stopPressing = pressAtRandom(pages, random(1812));
  for (const [i, guest] of guests.entries()) {
    if (i === guests.length - late) await settleTo([host], 300);
    const started = Date.now();
    assert.equal(await online(guest, 'join', code), i + 1);
    console.log(`P${i + 2} joined in ${Date.now() - started} ms`);
  }
  const from = await settled(host);
  await settleTo(pages, from + 600);
  await stopPressing();
  const prints = await Promise.all(pages.map((page) => online(page, 'confirmed')));
  const hostPrints = new Map(prints[0]);
  for (const [i, mine] of prints.entries()) {
    const shared = mine.filter(([f]) => f > from && hostPrints.has(f));
    assert.ok(shared.length >= 500, `page ${i + 1} shares only ${shared.length} frames with the host`);
    assert.deepEqual(shared.filter(([f, print]) => hostPrints.get(f) !== print).slice(0, 3), [],
      `page ${i + 1} settles frames unlike the host`);
  }
  console.log(`the host's replay: ${await replayAgrees(host, 'the host')} frames alike in larkspin-host`);
  const paths = await Promise.all(pages.map(async (page) => (await online(page, 'stats')).paths));
  console.log(`paths, page by page: ${JSON.stringify(paths)}`);
  return paths;
}

// The path a page should see to the page of each seat, as their routers allow.
function expectedPaths(homes, seatOf = (i) => i) {
  const direct = (a, b) => a.kind === 'masquerade' && b.kind === 'masquerade';
  return homes.map((mine, i) => {
    const paths = [null, null, null, null];
    homes.forEach((theirs, k) => {
      if (k !== i) paths[seatOf(k)] = direct(mine, theirs) ? 'direct' : 'relayed';
    });
    return paths;
  });
}

const cases = {
  // Two homes behind masquerading routers find each other's public ports
  // through coturn's STUN and play directly, the relay never used.
  async homes_punch_through_their_routers() {
    await withHomes(['masquerade', 'masquerade'], async (pages, homes) => {
      assert.deepEqual(await playRoom(pages), expectedPaths(homes));
    }, { relay: false });
  },

  // Four homes: a symmetric router, two masquerading ones (the last joins a
  // running match) and one that drops all UDP, with 20 ± 5 ms and 1 % loss
  // on every router's UDP. The symmetric home plays through coturn's TURN
  // over UDP, the one without UDP through TURN over TCP, and the two
  // masquerading homes reach each other directly.
  async mixed_homes_meet_through_the_relay() {
    await withHomes(['symmetric', 'masquerade', 'no-udp', 'masquerade'], async (pages, homes) => {
      assert.deepEqual(await playRoom(pages, { late: 1 }), expectedPaths(homes));
    }, { faults: ['--delay', '20', '--jitter', '5', '--loss', '1', '--seed', '7'] });
  },

  // What a room costs the relay: four homes behind symmetric routers, so
  // that every link goes through coturn, play for LARKSPIN_RELAY_SECONDS
  // (10 unless set); each page's bytes sent and received a second over all
  // its links (from getStats), and so the relay's, are printed.
  async relayed_room_costs() {
    const seconds = Number(process.env.LARKSPIN_RELAY_SECONDS ?? 10);
    await withHomes(['symmetric', 'symmetric', 'symmetric', 'symmetric'], async (pages) => {
      const [host, ...guests] = pages;
      const code = await online(host, 'create');
      for (const [i, guest] of guests.entries()) assert.equal(await online(guest, 'join', code), i + 1);
      const stopPressing = pressAtRandom(pages, random(3));
      await settleTo(pages, (await settled(host)) + 120);
      const bytes = () => Promise.all(pages.map((page) => online(page, 'bytes')));
      const before = await bytes();
      const started = Date.now();
      await new Promise((done) => setTimeout(done, seconds * 1000));
      const after = await bytes();
      const took = (Date.now() - started) / 1000;
      await stopPressing();
      const rates = after.map((b, i) => ({ sent: (b.sent - before[i].sent) / took, received: (b.received - before[i].received) / took }));
      const paths = await Promise.all(pages.map(async (page) => (await online(page, 'stats')).paths));
      assert.ok(paths.every((mine, i) => mine.every((path, seat) => (seat === i ? path === null : path === 'relayed'))),
        `not every link is relayed: ${JSON.stringify(paths)}`);
      const kB = (n) => (n / 1000).toFixed(1);
      rates.forEach((rate, i) => console.log(`page ${i + 1}: ${kB(rate.sent)} kB/s sent, ${kB(rate.received)} kB/s received`));
      const relay = rates.reduce((all, rate) => all + rate.sent + rate.received, 0);
      console.log(`a relayed four-page room over ${took.toFixed(1)} s: the relay carries ${kB(relay)} kB/s in and out, ` +
        `${(relay * 8 / 1e6).toFixed(2)} Mbit/s`);
      assert.ok(rates.every((rate) => rate.sent > 0 && rate.received > 0), 'a page sent or received nothing');
    });
  },

  // Two symmetric routers and no relay: no path between the pages at all.
  // The page joining the room (its code typed in the room panel) says so,
  // and why, within 20 s, and is in no room.
  async no_path_is_told_plainly() {
    await withHomes(['symmetric', 'symmetric'], async ([host, guest]) => {
      const code = await online(host, 'create');
      const started = Date.now();
      await guest.evaluate((code) => {
        document.getElementById('online-join-code').value = code;
        document.getElementById('online-join').requestSubmit();
      }, code);
      const told = "This page could not reach the room's host: no network path between you was found " +
        '(home routers on both sides let nothing in, and this server offers no relay).';
      await guest.waitForFunction((told) => document.getElementById('status').textContent === told,
        { polling: 100, timeout: 30000 }, told);
      const took = Date.now() - started;
      console.log(`no path: told in ${took} ms`);
      assert.ok(took < 20000, `told only after ${took} ms`);
      assert.equal(await online(guest, 'seats'), null, 'the page is in a room it cannot reach');
    }, { relay: false });
  },
};

await runCase(cases);
// The signalling server keeps timers of its own that it offers no way to
// stop: the test is over, so is the process.
process.exit(0);
