// The two node servers against a bad client: the static server
// (web/node/serve.mjs) and the online one (web/node/online_server.mjs,
// started as a program with its options, as scripts/play-web.sh does). Each
// serves a small site made here in a temporary folder; everything goes over
// loopback, every socket is closed and the servers stopped, so the test ends
// by itself. The last case loads the built page from the online server in
// chromium and has it open a room under its Content-Security-Policy.
//   node server_test.mjs CASE   (LARKSPIN_ONLINE_MODULES; the page's case
//                                also LARKSPIN_WEB_SITE, LARKSPIN_NODE_MODULES:
//                                see harness.mjs)
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../../web/node/serve.mjs';
import { puppeteer, runCase, setting } from './harness.mjs';

const onlineServer = fileURLToPath(new URL('../../web/node/online_server.mjs', import.meta.url));
const evil = 'http://evil.example';

// The ws package the signalling server itself uses (node 20 has no WebSocket of its own).
function wsModule() {
  const require = createRequire(join(setting('LARKSPIN_ONLINE_MODULES'), 'package.json'));
  return createRequire(require.resolve('peer'))('ws');
}

// A small site in a temporary folder, with a secret next to it (outside the
// site) and links inside the site to it, to a folder outside, and to a file
// of the site itself. `body(site, top)` runs with it; it is gone after.
async function withTemporarySite(body) {
  const top = mkdtempSync(join(tmpdir(), 'larkspin-server-'));
  try {
    const site = join(top, 'site');
    mkdirSync(join(site, 'sub'), { recursive: true });
    mkdirSync(join(top, 'elsewhere'));
    writeFileSync(join(site, 'index.html'), '<!DOCTYPE html>\n<title>site</title>\n');
    writeFileSync(join(site, 'main.js'), 'export const site = true;\n');
    writeFileSync(join(site, 'sub', 'inner.js'), 'export const inner = true;\n');
    writeFileSync(join(top, 'secret.txt'), 'the secret\n');
    writeFileSync(join(top, 'elsewhere', 'other.txt'), 'another secret\n');
    symlinkSync(join(top, 'secret.txt'), join(site, 'secret.txt'));
    symlinkSync('../../secret.txt', join(site, 'sub', 'relative-secret.txt'));
    symlinkSync(join(top, 'elsewhere'), join(site, 'elsewhere'));
    symlinkSync('/etc/passwd', join(site, 'passwd'));
    symlinkSync('main.js', join(site, 'same.js'));
    await body(site, top);
  } finally {
    rmSync(top, { recursive: true, force: true });
  }
}

// One HTTP request on a connection of its own, the path sent as it is (no
// URL normalisation on the way): { status, headers, body }.
function get(port, path, { method = 'GET', headers = {} } = {}) {
  return new Promise((done, fail) => {
    const request = httpRequest({ host: '127.0.0.1', port, path, method, headers, agent: false }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => {
        body += chunk;
      });
      response.on('end', () => done({ status: response.statusCode, headers: response.headers, body }));
    });
    request.on('error', fail);
    request.end();
  });
}

// The online server as a program (`options` after the site), until
// `body(port)` is done.
async function withOnlineServer(site, options, body) {
  const child = spawn(process.execPath, [onlineServer, site, '--port', '0',
    '--modules', setting('LARKSPIN_ONLINE_MODULES'), ...options], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  try {
    const port = await new Promise((done, fail) => {
      let out = '';
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const at = out.match(/is at http:\/\/127\.0\.0\.1:(\d+)\//);
        if (at) done(Number(at[1]));
      });
      exited.then(({ code }) => fail(new Error(`the online server ended (exit ${code}) before it listened:\n${out}`)));
    });
    await body(port);
    // Whatever the case did, the server is still there to be stopped.
    assert.ok(child.exitCode === null && child.signalCode === null,
      `the online server ended by itself (exit ${child.exitCode}, signal ${child.signalCode})`);
    assert.equal((await get(port, '/online.json')).status, 200, 'the online server no longer answers');
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
  }
}

// A signalling WebSocket from the client's side as PeerJS opens one.
// Resolves to { opened: true, socket, message } once the server has said
// its first word (OPEN), or { refused: status } when the upgrade is
// answered otherwise. `headers` go with the upgrade request; `origin`
// (undefined: no Origin header) and `localAddress` as ws takes them.
let peers = 0;
function signal(port, { origin, localAddress, headers = {}, path = '/signal/peerjs' } = {}) {
  const WebSocket = wsModule();
  const id = `servertest${process.pid}x${++peers}`;
  const url = `ws://127.0.0.1:${port}${path}?key=peerjs&id=${id}&token=t${peers}`;
  return new Promise((done, fail) => {
    const socket = new WebSocket(url, { origin, localAddress, headers, perMessageDeflate: false });
    let settled = false;
    const settle = (outcome, error) => {
      if (settled) return;
      settled = true;
      if (error) fail(error);
      else done(outcome);
    };
    socket.on('unexpected-response', (request, response) => {
      response.resume();
      settle({ refused: response.statusCode });
      request.destroy();
    });
    socket.once('message', (data) => settle({ opened: true, socket, message: JSON.parse(String(data)) }));
    socket.on('error', (error) => settle(null, error));
    socket.once('close', (code) => settle(null, new Error(`the signalling socket closed (${code}) before any word`)));
  });
}

// Closes an opened signalling socket; resolves once it is closed.
function closed(socket) {
  return new Promise((done) => {
    if (socket.readyState === socket.CLOSED) {
      done();
      return;
    }
    socket.once('close', () => done());
    socket.close();
  });
}

// Opens `count` signalling sockets with these options, each of which must open.
async function openMany(port, count, options) {
  const sockets = [];
  for (let i = 0; i < count; i++) {
    const outcome = await signal(port, options);
    assert.equal(outcome.refused, undefined, `connection ${i + 1} of ${count} was refused (${outcome.refused})`);
    assert.equal(outcome.message.type, 'OPEN', `connection ${i + 1}: ${JSON.stringify(outcome.message)}`);
    sockets.push(outcome.socket);
  }
  return sockets;
}

// A connection that may have to wait for the server to have seen an
// earlier one of its address close: tried again (a bounded number of
// times) while it is refused with 429.
async function signalOnceFreed(port, options) {
  for (let tries = 0; ; tries++) {
    const outcome = await signal(port, options);
    if (outcome.refused !== 429 || tries >= 200) return outcome;
    await new Promise((done) => setTimeout(done, 25));
  }
}

// What every response carries, whoever serves it.
function checkCommonHeaders(where, headers, port) {
  assert.equal(headers['x-content-type-options'], 'nosniff', `${where}: no nosniff`);
  const policy = headers['content-security-policy'];
  assert.ok(policy, `${where}: no Content-Security-Policy`);
  const directives = new Map(policy.split(';').map((d) => d.trim().split(/\s+/)).map(([name, ...values]) => [name, values]));
  assert.deepEqual(directives.get('frame-ancestors'), ["'none'"], `${where}: ${policy}`);
  assert.deepEqual(directives.get('default-src'), ["'self'"], `${where}: ${policy}`);
  assert.deepEqual(directives.get('script-src'), ["'self'", "'wasm-unsafe-eval'"], `${where}: ${policy}`);
  assert.deepEqual(directives.get('style-src'), ["'self'"], `${where}: ${policy}`);
  assert.deepEqual(directives.get('object-src'), ["'none'"], `${where}: ${policy}`);
  assert.deepEqual(directives.get('base-uri'), ["'none'"], `${where}: ${policy}`);
  assert.deepEqual(directives.get('worker-src'), ["'self'"], `${where}: ${policy}`);
  assert.deepEqual(directives.get('connect-src'), ["'self'", `ws://127.0.0.1:${port}`, `wss://127.0.0.1:${port}`],
    `${where}: ${policy}`);
  assert.equal(headers['x-powered-by'], undefined, `${where}: X-Powered-By ${headers['x-powered-by']}`);
}

const cases = {
  // Every answer of the static server, found or not, says nosniff and
  // carries the page's policy, and nothing says what serves it.
  async static_server_headers() {
    await withTemporarySite(async (site) => {
      const server = await serve(site, 0);
      const { port } = server.address();
      try {
        const table = [
          ['/', 'GET', 200, 'text/html; charset=utf-8'],
          ['/index.html', 'GET', 200, 'text/html; charset=utf-8'],
          ['/main.js', 'GET', 200, 'text/javascript; charset=utf-8'],
          ['/main.js', 'HEAD', 200, 'text/javascript; charset=utf-8'],
          ['/missing.js', 'GET', 404, 'text/plain'],
          ['/main.js', 'POST', 404, 'text/plain'],
        ];
        for (const [path, method, status, type] of table) {
          const response = await get(port, path, { method, headers: { origin: evil } });
          const where = `${method} ${path}`;
          assert.equal(response.status, status, where);
          assert.equal(response.headers['content-type'], type, where);
          checkCommonHeaders(where, response.headers, port);
          assert.equal(response.headers['access-control-allow-origin'], undefined, where);
        }
      } finally {
        server.close();
        server.closeAllConnections();
      }
    });
  },

  // The online server's answers: the site, its settings, the PeerJS client
  // and the signalling server's own HTTP paths all carry nosniff and the
  // policy, no X-Powered-By, and no Access-Control-Allow-Origin for a
  // foreign page, a preflight included; an origin given with --allow-origin
  // gets CORS on the signalling paths.
  async online_server_headers() {
    const friend = 'https://friend.example';
    await withTemporarySite(async (site) => {
      await withOnlineServer(site, ['--allow-origin', friend], async (port) => {
        const table = [
          ['/', 'GET', 200],
          ['/main.js', 'GET', 200],
          ['/missing.js', 'GET', 404],
          ['/online.json', 'GET', 200],
          ['/vendor/peerjs.min.js', 'GET', 200],
          ['/signal', 'GET', 200],
          ['/signal/', 'GET', 200],
          ['/signal/peerjs/id', 'GET', 200],
          ['/signal/peerjs/peers', 'GET', 401],
          ['/signal/peerjs/id', 'OPTIONS', 200],
          ['/signal/nothing/here', 'GET', 404],
        ];
        for (const [path, method, status] of table) {
          for (const origin of [evil, null, 'null']) {
            const headers = origin === null ? {} : { origin };
            if (method === 'OPTIONS') headers['access-control-request-method'] = 'GET';
            const response = await get(port, path, { method, headers });
            const where = `${method} ${path} from ${origin ?? 'no Origin'}`;
            assert.equal(response.status, status, where);
            checkCommonHeaders(where, response.headers, port);
            for (const header of Object.keys(response.headers)) {
              assert.ok(!header.startsWith('access-control-'), `${where}: ${header}: ${response.headers[header]}`);
            }
          }
        }
        const settings = JSON.parse((await get(port, '/online.json')).body);
        assert.deepEqual(settings.signalling, { path: '/signal' });
        // The origin allowed from elsewhere may fetch from the signalling server.
        const allowed = await get(port, '/signal/peerjs/id', { headers: { origin: friend } });
        assert.equal(allowed.headers['access-control-allow-origin'], friend);
        assert.equal(allowed.headers['x-powered-by'], undefined);
      });
    });
  },

  // A link inside the site to a file or folder outside it is not followed,
  // by either server, and neither is any way up out of the folder; files of
  // the site, and a link to one, are served; a path no URL can be made of
  // is not found, and the server goes on.
  async links_out_of_the_site_are_not_served() {
    const table = [
      // Paths no URL can be made of (the static server used to end on them).
      ['//', 404],
      ['/\\', 404],
      ['/main.js', 200, 'export const site = true;\n'],
      ['/sub/inner.js', 200, 'export const inner = true;\n'],
      ['/same.js', 200, 'export const site = true;\n'],
      ['/sub/../main.js', 200, 'export const site = true;\n'],
      ['/secret.txt', 404],
      ['/sub/relative-secret.txt', 404],
      ['/elsewhere/other.txt', 404],
      ['/elsewhere/', 404],
      ['/passwd', 404],
      ['/../secret.txt', 404],
      ['/%2e%2e/secret.txt', 404],
      ['/..%2fsecret.txt', 404],
      ['/sub/..%2f..%2fsecret.txt', 404],
      ['/%2e%2e%2f%2e%2e%2fetc/passwd', 404],
      ['/..%5csecret.txt', 404],
      ['/main.js%00', 404],
      ['/%E0%A4%A', 404],
      ['/sub', 404],
    ];
    await withTemporarySite(async (site, top) => {
      const check = async (port, server) => {
        for (const [path, status, body] of table) {
          const response = await get(port, path);
          assert.equal(response.status, status, `${server}: GET ${path}: ${response.status}`);
          if (body !== undefined) assert.equal(response.body, body, `${server}: GET ${path}`);
          assert.ok(!response.body.includes('secret') && !response.body.includes('root:'), `${server}: GET ${path} told a secret`);
        }
      };
      const server = await serve(site, 0);
      try {
        await check(server.address().port, 'serve.mjs');
      } finally {
        server.close();
        server.closeAllConnections();
      }
      await withOnlineServer(site, [], (port) => check(port, 'online_server.mjs'));
      // A site folder that is itself reached through a link is still served.
      symlinkSync(site, join(top, 'linked-site'));
      const linked = await serve(join(top, 'linked-site'), 0);
      try {
        const port = linked.address().port;
        assert.equal((await get(port, '/main.js')).status, 200, 'a site reached through a link');
        assert.equal((await get(port, '/secret.txt')).status, 404, 'a site reached through a link');
      } finally {
        linked.close();
        linked.closeAllConnections();
      }
    });
  },

  // The signalling WebSocket opens for a page of the site itself (the scheme
  // and Host it came to) and for an origin given with --allow-origin; a
  // foreign page's, a missing or "null" Origin, the site's name under
  // another scheme and another path are refused before any WebSocket.
  async signalling_takes_only_the_sites_origin() {
    const friend = 'https://friend.example';
    await withTemporarySite(async (site) => {
      await withOnlineServer(site, ['--allow-origin', `${friend}/`], async (port) => {
        const own = `http://127.0.0.1:${port}`;
        const table = [
          [{ origin: evil }, 403],
          [{ origin: 'null' }, 403],
          [{}, 403],
          [{ origin: `https://127.0.0.1:${port}` }, 403],
          [{ origin: `http://127.0.0.1:${port + 1}` }, 403],
          [{ origin: `http://localhost:${port}` }, 403],
          [{ origin: `${own}, ${evil}` }, 403],
          [{ origin: 'http://friend.example' }, 403],
          // The site is the one the request names in Host: a request to
          // another name is another site's, whose own page may signal and
          // this one's may not.
          [{ origin: evil, headers: { host: 'evil.example' } }, 'open'],
          [{ origin: own, headers: { host: 'evil.example' } }, 403],
          [{ origin: own, path: '/signal/peerjs/other' }, 400],
          [{ origin: own, path: '/elsewhere' }, 400],
          [{ origin: own }, 'open'],
          [{ origin: friend }, 'open'],
        ];
        for (const [options, expected] of table) {
          const outcome = await signal(port, options);
          const where = JSON.stringify(options);
          if (expected === 'open') {
            assert.equal(outcome.refused, undefined, `${where}: refused (${outcome.refused})`);
            assert.equal(outcome.message.type, 'OPEN', `${where}: ${JSON.stringify(outcome.message)}`);
            await closed(outcome.socket);
          } else {
            assert.equal(outcome.refused, expected, `${where}: ${outcome.opened ? 'opened' : outcome.refused}`);
          }
        }
      });
    });
  },

  // One address may hold --per-address signalling connections at once; the
  // next one is refused, whatever X-Forwarded-For it claims (no proxy is
  // trusted), while another address (127.0.0.2) still gets in, and a
  // connection closed frees its place.
  async one_address_cannot_take_every_connection() {
    await withTemporarySite(async (site) => {
      await withOnlineServer(site, ['--per-address', '3'], async (port) => {
        const origin = `http://127.0.0.1:${port}`;
        const sockets = await openMany(port, 3, { origin });
        try {
          assert.equal((await signal(port, { origin })).refused, 429, 'a fourth connection from 127.0.0.1');
          const forwarded = await signal(port, { origin, headers: { 'x-forwarded-for': '198.51.100.9' } });
          assert.equal(forwarded.refused, 429, 'X-Forwarded-For taken from an untrusted peer');
          sockets.push(...await openMany(port, 3, { origin, localAddress: '127.0.0.2' }));
          assert.equal((await signal(port, { origin, localAddress: '127.0.0.2' })).refused, 429, 'a fourth from 127.0.0.2');
          await closed(sockets.shift());
          const again = await signalOnceFreed(port, { origin });
          assert.equal(again.refused, undefined, `a place freed is not taken again (${again.refused})`);
          sockets.push(again.socket);
        } finally {
          for (const socket of sockets) await closed(socket);
        }
      });
    });
  },

  // Behind a trusted proxy (--trust-proxy 127.0.0.1) the client is the
  // address the proxy put last in X-Forwarded-For: each such address has its
  // own --per-address connections, one cannot pass for another by putting
  // addresses before the proxy's, and the proxy's X-Forwarded-Proto and
  // -Host tell the page's origin.
  async a_trusted_proxy_tells_the_client() {
    await withTemporarySite(async (site) => {
      await withOnlineServer(site, ['--per-address', '2', '--trust-proxy', '127.0.0.1'], async (port) => {
        const origin = `http://127.0.0.1:${port}`;
        const from = (address) => ({ origin, headers: { 'x-forwarded-for': address } });
        const sockets = [];
        try {
          sockets.push(...await openMany(port, 2, from('198.51.100.7')));
          assert.equal((await signal(port, from('198.51.100.7'))).refused, 429, 'a third from 198.51.100.7');
          assert.equal((await signal(port, from('198.51.100.8, 198.51.100.7'))).refused, 429,
            'a client naming another address before its own');
          sockets.push(...await openMany(port, 2, from('198.51.100.7, 198.51.100.8')));
          assert.equal((await signal(port, from('198.51.100.8'))).refused, 429, 'a third from 198.51.100.8');
          // A proxy that forwards the proxy's own address: the address before it counts.
          sockets.push(...await openMany(port, 1, from('198.51.100.20, 127.0.0.1')));
          // IPv6 clients count by their /64.
          sockets.push(...await openMany(port, 2, from('2001:db8:1:2::5, ::ffff:127.0.0.1')));
          assert.equal((await signal(port, from('2001:db8:1:2:ffff::9'))).refused, 429, 'another address of the same /64');
          sockets.push(...await openMany(port, 1, from('2001:db8:1:3::5')));
          // The page's origin as the proxy tells it.
          const proxied = { 'x-forwarded-for': '198.51.100.30', 'x-forwarded-proto': 'https',
            'x-forwarded-host': 'larkspin.example' };
          sockets.push(...await openMany(port, 1, { origin: 'https://larkspin.example', headers: proxied }));
          assert.equal((await signal(port, { origin, headers: proxied })).refused, 403, 'the address behind the proxy');
          // The proxy's own connections are those of no client behind it: a
          // request without X-Forwarded-For counts as the proxy's.
          sockets.push(...await openMany(port, 2, { origin }));
          assert.equal((await signal(port, { origin })).refused, 429, 'a third from the proxy itself');
        } finally {
          for (const socket of sockets) await closed(socket);
        }
      });
      // A proxy not trusted tells nothing: its headers count for nothing.
      await withOnlineServer(site, ['--per-address', '1', '--trust-proxy', '127.0.0.9'], async (port) => {
        const origin = `http://127.0.0.1:${port}`;
        const [socket] = await openMany(port, 1, { origin, headers: { 'x-forwarded-for': '198.51.100.7' } });
        try {
          assert.equal((await signal(port, { origin, headers: { 'x-forwarded-for': '198.51.100.8' } })).refused, 429);
          const proxied = { 'x-forwarded-proto': 'https', 'x-forwarded-host': 'larkspin.example' };
          assert.equal((await signal(port, { origin: 'https://larkspin.example', headers: proxied })).refused, 403);
        } finally {
          await closed(socket);
        }
      });
    });
  },

  // What a client sends over its signalling socket costs the server
  // nothing: a message larger than any PeerJS sends (64 KiB) closes that
  // socket (1009), a broken frame closes it (1002), a message that is no
  // JSON (or JSON of no object) is dropped and the socket stays; the server
  // stands and others still signal (withOnlineServer checks that it still
  // answers, too).
  async bad_messages_leave_the_server_standing() {
    await withTemporarySite(async (site) => {
      await withOnlineServer(site, [], async (port) => {
        const origin = `http://127.0.0.1:${port}`;
        const closedWith = (socket, send) => new Promise((done) => {
          socket.once('close', (code) => done(code));
          send();
        });
        const big = (await signal(port, { origin })).socket;
        const payload = JSON.stringify({ type: 'HEARTBEAT', padding: 'x'.repeat(64 * 1024) });
        assert.equal(await closedWith(big, () => big.send(payload)), 1009, 'a message over 64 KiB');

        // A frame with an opcode no WebSocket has (3: final, masked with a
        // zero key, 2 bytes), written past ws's sender onto its TCP socket.
        const broken = (await signal(port, { origin })).socket;
        const frame = Buffer.from([0x83, 0x82, 0, 0, 0, 0, 0x7b, 0x7d]);
        assert.equal(await closedWith(broken, () => broken._socket.write(frame)), 1002, 'a broken frame');

        const [talker, listener] = await openMany(port, 2, { origin });
        try {
          for (const message of ['not json', '{"type":', '1', 'null', '[]', '"OFFER"', '{"type":"__proto__"}',
            '{"type":"OFFER","dst":"__proto__","payload":{}}', '{"type":"LEAVE"}']) {
            talker.send(message);
          }
          // The talker's socket still carries messages: one reaches the listener.
          const listenerId = new URL(listener.url).searchParams.get('id');
          const heard = new Promise((done) => listener.once('message', (data) => done(JSON.parse(String(data)))));
          talker.send(JSON.stringify({ type: 'OFFER', dst: listenerId, payload: { sdp: 'hello' } }));
          const message = await heard;
          assert.equal(message.type, 'OFFER');
          assert.deepEqual(message.payload, { sdp: 'hello' });
          assert.equal(message.src, new URL(talker.url).searchParams.get('id'));
        } finally {
          await closed(talker);
          await closed(listener);
        }
        const after = await signal(port, { origin });
        assert.equal(after.message?.type, 'OPEN', 'a new client after the bad ones');
        await closed(after.socket);
      });
    });
  },

  // Options the server does not understand stop it before it listens.
  async bad_options_are_refused() {
    const table = [
      ['--per-address', '0'],
      ['--per-address', 'many'],
      ['--per-address', '-1'],
      ['--trust-proxy', 'proxy.example'],
      ['--allow-origin', 'friend.example'],
      ['--allow-origin', 'https://friend.example/page'],
      ['--allow-origin', 'ftp://friend.example'],
    ];
    await withTemporarySite(async (site) => {
      for (const options of table) {
        const child = spawn(process.execPath, [onlineServer, site, '--port', '0',
          '--modules', setting('LARKSPIN_ONLINE_MODULES'), ...options], { stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '';
        child.stdout.on('data', (chunk) => {
          out += chunk;
        });
        child.stderr.on('data', (chunk) => {
          out += chunk;
        });
        const code = await new Promise((done) => child.once('exit', done));
        assert.equal(code, 2, `${options.join(' ')}: exit ${code}\n${out}`);
        assert.match(out, /usage:/, options.join(' '));
      }
    });
  },

  // The built page from the online server in chromium: it loads, its core
  // runs, and it opens a room (the PeerJS client, /online.json, the
  // signalling WebSocket) with no Content-Security-Policy violation.
  async the_page_lives_with_its_policy() {
    await withOnlineServer(setting('LARKSPIN_WEB_SITE'), [], async (port) => {
      const browser = await puppeteer().launch({
        executablePath: process.env.LARKSPIN_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        pipe: true,
        args: ['--no-sandbox', '--mute-audio'],
      });
      const problems = [];
      try {
        const page = await browser.newPage();
        page.on('console', (message) => {
          if (message.type() === 'error' || /Content Security Policy|Refused to/.test(message.text())) {
            problems.push(`console: ${message.text()}`);
          }
        });
        page.on('pageerror', (error) => problems.push(`page: ${error.message}`));
        page.on('response', (response) => {
          if (response.status() >= 400) problems.push(`HTTP ${response.status()} for ${response.url()}`);
        });
        await page.evaluateOnNewDocument(() => {
          window.violations = [];
          document.addEventListener('securitypolicyviolation', (event) => {
            window.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
          });
        });
        const response = await page.goto(`http://127.0.0.1:${port}/?test`, { waitUntil: 'load' });
        assert.ok(response.headers()['content-security-policy'], 'the page came without its policy');
        await page.waitForFunction(() => window.larkspin !== undefined, { polling: 50 });
        await page.evaluate(() => window.larkspin.ready);
        await page.evaluate(() => window.larkspin.step(60));
        const code = await page.evaluate(() => window.larkspin.online.create());
        assert.match(code, /^[a-z2-9]{16}$/);
        assert.ok(await page.evaluate(() => typeof window.peerjs?.Peer === 'function'), 'no PeerJS client');
        const violations = await page.evaluate(() => window.violations);
        assert.deepEqual(violations, [], 'violations of the policy');
        assert.deepEqual(problems, [], 'errors in the page');
      } finally {
        await browser.close();
      }
    });
  },
};

await runCase(cases);
