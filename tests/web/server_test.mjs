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
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { createServer, request as httpRequest } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import vm from 'node:vm';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { precompress } from '../../web/precompress.mjs';
import { launchChromium } from '../../web/node/chromium.mjs';
import { createIdRegistry, defaultTurnTtl } from '../../web/node/online_server.mjs';
import { listen, serve, siteHandler } from '../../web/node/serve.mjs';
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
// URL normalisation on the way): { status, headers, body, bytes } (the body
// as text and as it came). With `ca` (a certificate) over HTTPS, trusting it.
function get(port, path, { method = 'GET', headers = {}, ca } = {}) {
  return new Promise((done, fail) => {
    const send = ca ? httpsRequest : httpRequest;
    const request = send({ host: '127.0.0.1', port, path, method, headers, agent: false, ca }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => {
        chunks.push(chunk);
      });
      response.on('end', () => {
        const bytes = Buffer.concat(chunks);
        done({ status: response.statusCode, headers: response.headers, body: bytes.toString('utf8'), bytes });
      });
    });
    request.on('error', fail);
    request.end();
  });
}

// The online server as a program (`options` after the site), until
// `body(port)` is done.
function withOnlineServer(site, options, body) {
  return withServerCommand(process.execPath, [onlineServer, site, '--port', '0',
    '--modules', setting('LARKSPIN_ONLINE_MODULES'), ...options], body);
}

// The online server started with this command line, listening on
// 127.0.0.1 (over HTTPS with `ca`, its certificate), until `body(port)` is
// done.
async function withServerCommand(command, args, body, { ca } = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  try {
    const port = await new Promise((done, fail) => {
      let out = '';
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const at = out.match(new RegExp(`is at ${ca ? 'https' : 'http'}://127\\.0\\.0\\.1:(\\d+)/`));
        if (at) done(Number(at[1]));
      });
      exited.then(({ code }) => fail(new Error(`the online server ended (exit ${code}) before it listened:\n${out}`)));
    });
    await body(port);
    // Whatever the case did, the server is still there to be stopped.
    assert.ok(child.exitCode === null && child.signalCode === null,
      `the online server ended by itself (exit ${child.exitCode}, signal ${child.signalCode})`);
    assert.equal((await get(port, '/online.json', { ca })).status, 200, 'the online server no longer answers');
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
  }
}

// The static server on `site` until `body(port)` is done.
async function withStaticServer(site, body) {
  const server = await serve(site, 0);
  try {
    await body(server.address().port);
  } finally {
    server.close();
    server.closeAllConnections();
  }
}

// `check(port, name)` against each server in turn, both serving `site`.
async function onBothServers(site, check) {
  await withStaticServer(site, (port) => check(port, 'serve.mjs'));
  await withOnlineServer(site, [], (port) => check(port, 'online_server.mjs'));
}

// A signalling WebSocket from the client's side as PeerJS opens one.
// Resolves to { opened: true, socket, message } once the server has said
// its first word (OPEN), or { refused: status } when the upgrade is
// answered otherwise. `headers` go with the upgrade request; `origin`
// (undefined: no Origin header) and `localAddress` as ws takes them; `id`
// and `token` are the peer's (made up when not given).
let peers = 0;
function signal(port, { origin, localAddress, headers = {}, path = '/signal/peerjs', id, token } = {}) {
  const WebSocket = wsModule();
  ++peers;
  id ??= `servertest${process.pid}x${peers}`;
  token ??= `t${peers}`;
  const url = `ws://127.0.0.1:${port}${path}?key=peerjs&id=${id}&token=${token}`;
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

// The ICE servers of one answer of /online.json, sent between `before` and
// `after` (ms), against the `urls` and TURN secret they were made from:
// STUN URLs bare; each TURN URL with a username "<expiry>:<name>", the
// expiry `ttl` seconds after the answer, and the password coturn computes
// for it with the secret. Returns the TURN usernames.
function checkTurnCredentials(iceServers, urls, { secret, ttl, before, after }) {
  assert.deepEqual(iceServers.map((entry) => entry.urls), urls);
  return iceServers.flatMap((entry) => {
    if (/^stuns?:/.test(entry.urls)) {
      assert.deepEqual(Object.keys(entry), ['urls'], `${entry.urls} has credentials`);
      return [];
    }
    assert.deepEqual(Object.keys(entry).sort(), ['credential', 'urls', 'username'], entry.urls);
    const [, expiry] = entry.username.match(/^(\d+):./) ?? assert.fail(`${entry.urls}: username ${entry.username}`);
    assert.ok(Number(expiry) >= Math.floor(before / 1000) + ttl && Number(expiry) <= Math.floor(after / 1000) + ttl,
      `${entry.urls}: expiry ${expiry} is not ${ttl} s after ${before / 1000}`);
    assert.equal(entry.credential, createHmac('sha1', secret).update(entry.username).digest('base64'), entry.urls);
    return [entry.username];
  });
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
      await onBothServers(site, check);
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

  // Both servers answer a client that takes brotli or gzip with the file's
  // compressed copy (web/precompress.mjs writes them; brotli preferred), its
  // Content-Encoding, the file's own Content-Type, the copy's length and
  // Vary: Accept-Encoding, and bytes that inflate to the file; any other
  // client gets the file itself. A copy is no file of the site under its
  // own name, one older than its file is not sent, and each encoding has an
  // ETag of its own that a client gets a 304 for.
  async compressed_copies_by_accept_encoding() {
    const table = [
      [undefined, null],
      ['', null],
      ['identity', null],
      ['deflate, zstd', null],
      ['gzip', 'gzip'],
      ['br', 'br'],
      ['BR', 'br'],
      ['gzip, deflate, br, zstd', 'br'],
      ['br;q=0, gzip', 'gzip'],
      ['gzip;q=0, br;q=0', null],
      ['*', 'br'],
      ['*;q=0', null],
      ['*, br;q=0', 'gzip'],
    ];
    const inflate = { br: brotliDecompressSync, gzip: gunzipSync, null: (bytes) => bytes };
    await withTemporarySite(async (site) => {
      const words = Array.from({ length: 400 }, (_, i) => `  'word ${i % 37}',`).join('\n');
      const files = {
        '/page.js': [join(site, 'page.js'), `export const words = [\n${words}\n];\n`, 'text/javascript; charset=utf-8'],
        '/': [join(site, 'index.html'), `<!DOCTYPE html>\n<title>site</title>\n${'<p>a page of words</p>\n'.repeat(200)}`,
          'text/html; charset=utf-8'],
        '/main.js': [join(site, 'main.js'), 'export const site = true;\n', 'text/javascript; charset=utf-8'],
      };
      for (const [file, text] of Object.values(files)) writeFileSync(file, text);
      precompress(site);
      for (const copy of ['page.js.br', 'page.js.gz', 'index.html.br', 'index.html.gz']) {
        assert.ok(statSync(join(site, copy)).isFile(), `no ${copy}`);
      }
      const check = async (port, server) => {
        for (const [path, [, text, type]] of Object.entries(files)) {
          const small = path === '/main.js'; // too small to gain from either
          for (const [accepted, expected] of table) {
            const encoding = small ? null : expected;
            const where = `${server}: ${path} for Accept-Encoding ${accepted ?? '(none)'}`;
            const headers = accepted === undefined ? {} : { 'accept-encoding': accepted };
            const response = await get(port, path, { headers });
            assert.equal(response.status, 200, where);
            assert.equal(response.headers['content-encoding'], encoding ?? undefined, where);
            assert.equal(response.headers['content-type'], type, where);
            assert.match(response.headers.vary ?? '', /accept-encoding/i, where);
            assert.equal(Number(response.headers['content-length']), response.bytes.length, where);
            assert.equal(inflate[encoding](response.bytes).toString('utf8'), text, where);
            if (encoding) assert.ok(response.bytes.length < Buffer.byteLength(text), `${where}: no smaller`);
            checkCommonHeaders(where, response.headers, port);
            const head = await get(port, path, { method: 'HEAD', headers });
            assert.equal(head.headers['content-encoding'], response.headers['content-encoding'], `HEAD ${where}`);
            assert.equal(head.headers['content-length'], response.headers['content-length'], `HEAD ${where}`);
            assert.equal(head.bytes.length, 0, `HEAD ${where}`);
            // The representation's own ETag: a 304 with no body for it, the
            // whole answer for another encoding's.
            const again = await get(port, path, { headers: { ...headers, 'if-none-match': response.headers.etag } });
            assert.equal(again.status, 304, `${where}: again with its ETag`);
            assert.equal(again.bytes.length, 0, `${where}: again with its ETag`);
            checkCommonHeaders(`${where}: 304`, again.headers, port);
          }
          if (small) continue;
          const [br, plain] = await Promise.all([get(port, path, { headers: { 'accept-encoding': 'br' } }), get(port, path)]);
          assert.notEqual(br.headers.etag, plain.headers.etag, `${server}: ${path}: one ETag for two encodings`);
          const other = await get(port, path, { headers: { 'if-none-match': br.headers.etag } });
          assert.equal(other.status, 200, `${server}: ${path}: the brotli ETag for the plain file`);
          assert.equal(other.body, text, `${server}: ${path}`);
        }
        for (const copy of ['/page.js.br', '/page.js.gz', '/index.html.br', '/index.html.gz']) {
          const response = await get(port, copy, { headers: { 'accept-encoding': 'gzip, br' } });
          assert.equal(response.status, 404, `${server}: ${copy} under its own name`);
        }
      };
      await onBothServers(site, check);

      // page.js changed after its copies were written: sent as it now is.
      const changed = 'export const words = [];\n';
      writeFileSync(join(site, 'page.js'), changed);
      const later = new Date(Date.now() + 60_000);
      utimesSync(join(site, 'page.js'), later, later);
      await withStaticServer(site, async (port) => {
        const response = await get(port, '/page.js', { headers: { 'accept-encoding': 'br, gzip' } });
        assert.equal(response.headers['content-encoding'], undefined, 'a copy older than its file was sent');
        assert.equal(response.body, changed);
      });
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

  // A peer id goes with the token it was first registered with: while it
  // is held nobody else takes it, and once freed only that token does (a
  // room's code with the room's secret). Ids never seen are anyone's.
  // The registry alone, on its own clock: a freed id is kept for its token
  // for the grace period, and of more freed ids than it keeps the longest
  // freed go first, whatever is held meanwhile.
  async the_id_registry_forgets_the_longest_freed_first() {
    const registry = createIdRegistry({ graceMs: 1000, mostFreed: 2 });
    const steps = [
      // [what, call, id, token, time, answer]
      ['a new id', 'claim', 'a', 'ta', 0, 'taken'],
      ['held, its own token', 'claim', 'a', 'ta', 0, 'held'],
      ['freed, another token', 'free', 'a', null, 10, undefined],
      ['', 'claim', 'a', 'tx', 20, 'secret'],
      ['b and c freed after a: one freed id too many', 'claim', 'b', 'tb', 30, 'taken'],
      ['', 'free', 'b', null, 40, undefined],
      ['', 'claim', 'c', 'tc', 50, 'taken'],
      ['', 'free', 'c', null, 60, undefined],
      ['a, the longest freed, forgotten', 'claim', 'a', 'tx', 70, 'taken'],
      ['b still kept', 'claim', 'b', 'tx', 80, 'secret'],
      ['b past its grace', 'claim', 'b', 'tx', 1041, 'taken'],
      ['c kept until its own', 'claim', 'c', 'tx', 1059, 'secret'],
      ['c with its token', 'claim', 'c', 'tc', 1059, 'taken'],
    ];
    for (const [what, call, id, token, time, answer] of steps) {
      assert.equal(registry[call](id, ...(call === 'claim' ? [token, time] : [time])), answer, `${what} (${call} ${id} at ${time})`);
    }
  },

  async an_id_goes_with_its_token() {
    await withTemporarySite(async (site) => {
      await withOnlineServer(site, [], async (port) => {
        const origin = `http://127.0.0.1:${port}`;
        const code = `roomcode${process.pid}`;
        const as = (token, id = code) => signalOnceFreed(port, { origin, id, token });
        const first = await as('secret1');
        assert.equal(first.message?.type, 'OPEN', 'the first registration of a code');
        const table = [
          ['another token while held', 'secret2', 409],
          ['the same token while held', 'secret1', 409],
        ];
        for (const [what, token, status] of table) assert.equal((await as(token)).refused, status, what);
        await closed(first.socket);
        // The server may see the socket close a moment after the client does.
        const asOnceFreed = async (token) => {
          for (let tries = 0; ; tries++) {
            const outcome = await as(token);
            if (outcome.refused !== 409 || tries >= 200) return outcome;
            await new Promise((done) => setTimeout(done, 25));
          }
        };
        const freedOutcomes = [];
        for (const token of ['secret2', 'peerjs-made-up']) freedOutcomes.push((await asOnceFreed(token)).refused);
        assert.deepEqual(freedOutcomes, [403, 403], 'a freed code taken without its secret');
        const again = await as('secret1');
        assert.equal(again.message?.type, 'OPEN', 'the code not taken again with its secret');
        const stranger = await as('anything', `other${process.pid}`);
        assert.equal(stranger.message?.type, 'OPEN', 'a new id refused');
        const noToken = await signal(port, { origin, id: `bare${process.pid}`, token: '' });
        assert.equal(noToken.refused, 400, 'an id without a token');
        for (const socket of [again.socket, stranger.socket]) await closed(socket);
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

  // Each answer of /online.json gives the TURN URLs credentials of its own
  // that coturn's use-auth-secret takes, ending --turn-ttl seconds later
  // (an hour unless told), and the STUN URL none; nothing may keep the
  // answer, and the secret itself is never in it.
  async online_json_gives_fresh_turn_credentials() {
    const secret = 'the relay secret';
    const urls = ['stun:127.0.0.1:3478', 'turn:127.0.0.1:3478?transport=udp', 'turns:turn.example:5349?transport=tcp'];
    const options = [...urls.flatMap((url) => ['--ice-server', url]), '--turn-secret', secret];
    await withTemporarySite(async (site) => {
      for (const [ttlOptions, ttl, fetches] of [[['--turn-ttl', '600'], 600, 3], [[], defaultTurnTtl, 1]]) {
        await withOnlineServer(site, [...options, ...ttlOptions], async (port) => {
          const usernames = [];
          for (let i = 0; i < fetches; i++) {
            const before = Date.now();
            const response = await get(port, '/online.json');
            const after = Date.now();
            assert.equal(response.status, 200);
            assert.match(response.headers['cache-control'], /^no-store$/);
            assert.ok(!response.body.includes(secret), 'the secret itself is in the answer');
            const turn = checkTurnCredentials(JSON.parse(response.body).iceServers, urls, { secret, ttl, before, after });
            assert.equal(turn.length, 2);
            usernames.push(turn[0]);
          }
          assert.equal(new Set(usernames).size, fetches, `answers share their credentials: ${usernames}`);
        });
      }
    });
  },

  // The service unit in web/online: systemd finds nothing wrong in it and
  // its hardening stands (systemd-analyze), and its command line, with the
  // machine's paths, names and secret made the test's own, serves rooms over
  // HTTPS with fresh TURN credentials and CORS for the origin it allows.
  async the_service_unit_serves_rooms() {
    const unitFile = fileURLToPath(new URL('../../web/online/larkspin-online.service', import.meta.url));
    for (const args of [['verify', unitFile], ['security', '--offline=yes', '--threshold=20', unitFile]]) {
      const run = spawnSync('systemd-analyze', args, { encoding: 'utf8' });
      assert.equal(run.status, 0, `systemd-analyze ${args[0]}: ${run.error ?? `exit ${run.status}`}\n${run.stdout}${run.stderr}`);
      if (args[0] === 'verify') assert.equal(run.stdout + run.stderr, '', 'systemd-analyze verify');
    }
    const text = readFileSync(unitFile, 'utf8').replace(/\\\n/g, ' ');
    const values = (key) => text.split('\n').filter((line) => line.startsWith(`${key}=`)).map((line) => line.slice(key.length + 1).trim());
    assert.equal(values('ExecStart').length, 1);
    assert.equal(values('EnvironmentFile').length, 1, 'the TURN secret comes from no EnvironmentFile');
    const credentials = new Set(values('LoadCredential').map((entry) => entry.split(':')[0]));
    const [command, script, , ...words] = values('ExecStart')[0].split(/\s+/);
    assert.equal(command, '/usr/bin/node');
    assert.match(script, /\/web\/node\/online_server\.mjs$/);
    assert.equal(words.length % 2, 0, `options without values: ${words.join(' ')}`);

    const top = mkdtempSync(join(tmpdir(), 'larkspin-unit-'));
    try {
      const files = { cert: join(top, 'cert.pem'), key: join(top, 'key.pem') };
      execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
        '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
        '-keyout', files.key, '-out', files.cert], { stdio: 'ignore' });
      const secret = 'the secret of the unit test';
      const urls = [];
      const origins = [];
      const options = [];
      for (let i = 0; i < words.length; i += 2) {
        const [option, value] = words.slice(i, i + 2);
        const credential = value.match(/^%d\/(.+)$/)?.[1];
        if (option === '--host') options.push(option, '127.0.0.1');
        else if (option === '--port') options.push(option, '0');
        else if (option === '--tls-cert' || option === '--tls-key') {
          assert.ok(credentials.has(credential), `${option} ${value} is no LoadCredential`);
          options.push(option, option === '--tls-cert' ? files.cert : files.key);
        } else if (option === '--turn-secret') {
          assert.match(value, /^\$\{\w+\}$/, 'the TURN secret is written in the unit');
          options.push(option, secret);
        } else {
          if (option === '--ice-server') urls.push(value);
          if (option === '--allow-origin') origins.push(value);
          options.push(option, value);
        }
      }
      assert.ok(urls.some((url) => url.startsWith('turn:')), 'the unit names no TURN server');
      const ca = readFileSync(files.cert);
      await withTemporarySite(async (site) => {
        const args = [onlineServer, site, ...options, '--modules', setting('LARKSPIN_ONLINE_MODULES')];
        await withServerCommand(process.execPath, args, async (port) => {
          const before = Date.now();
          const response = await get(port, '/online.json', { ca });
          checkTurnCredentials(JSON.parse(response.body).iceServers, urls, { secret, ttl: defaultTurnTtl, before, after: Date.now() });
          for (const origin of origins) {
            const allowed = await get(port, '/signal/peerjs/id', { ca, headers: { origin } });
            assert.equal(allowed.headers['access-control-allow-origin'], origin);
          }
        }, { ca });
      });
    } finally {
      rmSync(top, { recursive: true, force: true });
    }
  },

  // Options the server does not understand stop it before it listens.
  async bad_options_are_refused() {
    const table = [
      ['--per-address', '0'],
      ['--per-address', 'many'],
      ['--per-address', '-1'],
      ['--most-connections', '0'],
      ['--most-connections', 'lots'],
      ['--trust-proxy', 'proxy.example'],
      ['--allow-origin', 'friend.example'],
      ['--allow-origin', 'https://friend.example/page'],
      ['--allow-origin', 'ftp://friend.example'],
      ['--ice-server', 'turn:127.0.0.1:3478'],
      ['--ice-server', 'stun:127.0.0.1:3478', '--turn-secret', 'secret'],
      ['--ice-server', 'turn:127.0.0.1:3478', '--turn-secret', ''],
      ['--ice-server', 'turn:127.0.0.1:3478', '--turn-secret', 'secret', '--turn-ttl', '0'],
      ['--ice-server', 'turn:127.0.0.1:3478', '--turn-secret', 'secret', '--turn-ttl', 'an hour'],
      ['--ice-server', 'https://turn.example'],
      ['--ice-server', 'turn:127.0.0.1:3478', '--ice-username', 'player', '--ice-credential', 'secret'],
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

  // The built index.html names every module main.js imports statically,
  // however deep, exactly once: main.js as its module script, each other
  // one in a <link rel="modulepreload">, and no module outside that graph
  // (test-interface.js, imported only under ?test, is not). The .wasm is
  // preloaded as the emscripten loader fetches it (as="fetch", crossorigin).
  // The graph is walked here with V8's own module parser
  // (vm.SourceTextModule: node --experimental-vm-modules).
  async the_built_page_preloads_its_module_graph() {
    if (!vm.SourceTextModule) throw new Error('vm.SourceTextModule is missing: run node with --experimental-vm-modules');
    const site = setting('LARKSPIN_WEB_SITE');
    const html = readFileSync(join(site, 'index.html'), 'utf8');
    const head = html.slice(0, html.search(/<\/head>/i));
    const tags = [...head.matchAll(/<(script|link)\b([^>]*)>/gi)].map(([, name, attributes]) => ({
      name,
      ...Object.fromEntries([...attributes.matchAll(/([a-z-]+)(?:\s*=\s*"([^"]*)")?/gi)]
        .map(([, key, value]) => [key.toLowerCase(), value ?? ''])),
    }));
    const scripts = tags.filter((tag) => tag.name === 'script' && tag.type === 'module').map((tag) => tag.src);
    assert.deepEqual(scripts, ['main.js'], 'the page\'s module scripts');

    const graph = [];
    for (const waiting = [...scripts]; waiting.length > 0;) {
      const name = waiting.shift();
      if (graph.includes(name)) continue;
      graph.push(name);
      const url = pathToFileURL(join(site, name));
      const module = new vm.SourceTextModule(readFileSync(url, 'utf8'), { identifier: url.href });
      for (const specifier of module.dependencySpecifiers) {
        waiting.push(relative(site, fileURLToPath(new URL(specifier, url))).split('\\').join('/'));
      }
    }
    for (const deep of ['larkspin-core.js', 'online/ring.js', 'online/timesync.js']) {
      assert.ok(graph.includes(deep), `the walk missed ${deep}: ${graph.join(' ')}`);
    }
    assert.ok(!graph.includes('test-interface.js'), 'test-interface.js is imported statically');

    const listed = [...scripts, ...tags.filter((tag) => tag.name === 'link' && tag.rel === 'modulepreload').map((tag) => tag.href)];
    const twice = listed.filter((name, i) => listed.indexOf(name) !== i);
    assert.deepEqual(twice, [], 'modules named twice');
    assert.deepEqual([...listed].sort(), [...graph].sort(), 'the modules named against the graph');
    const fetched = tags.filter((tag) => tag.name === 'link' && tag.rel === 'preload');
    assert.deepEqual(fetched.map(({ href, as, crossorigin }) => ({ href, as, crossorigin })),
      [{ href: 'larkspin-core.wasm', as: 'fetch', crossorigin: '' }], 'the other preloads');
  },

  // The built site's compressed copies: each inflates to its file and is
  // smaller; the .wasm, the page and its largest modules have both.
  async the_built_site_has_its_compressed_copies() {
    const site = setting('LARKSPIN_WEB_SITE');
    const names = readdirSync(site, { recursive: true }).map(String);
    const copies = names.filter((name) => /\.(br|gz)$/.test(name));
    for (const name of ['larkspin-core.wasm', 'larkspin-core.js', 'index.html', 'main.js', 'core.js', 'sw.js']) {
      for (const suffix of ['.br', '.gz']) assert.ok(copies.includes(name + suffix), `no ${name}${suffix}`);
    }
    for (const copy of copies) {
      const file = readFileSync(join(site, copy.slice(0, -3)));
      const packed = readFileSync(join(site, copy));
      const inflated = copy.endsWith('.br') ? brotliDecompressSync(packed) : gunzipSync(packed);
      assert.ok(inflated.equals(file), `${copy} does not inflate to its file`);
      assert.ok(packed.length < file.length, `${copy} is no smaller than its file`);
    }
  },

  // A first visit in chromium, the built site served by serve.mjs: the page
  // asks once for itself, main.js and each module and the .wasm it preloads
  // (the preloads are the answers its imports and the emscripten loader
  // take), all of them come as brotli, "Click to play" shows, and every
  // file's bytes come once: a second use of a file (the manifest's icon
  // after the page's, the service worker keeping the site) gets a 304.
  async a_first_visit_fetches_each_file_once() {
    const site = setting('LARKSPIN_WEB_SITE');
    const answers = [];
    const handler = siteHandler(site);
    const server = await listen(createServer((request, response) => {
      response.on('finish', () => answers.push({
        path: new URL(request.url, 'http://127.0.0.1').pathname,
        status: response.statusCode,
        encoding: response.getHeader('content-encoding'),
        worker: /\/sw\.js$/.test(request.headers.referer ?? ''),
      }));
      handler(request, response);
    }), 0);
    const browser = await launchChromium(puppeteer());
    const problems = [];
    try {
      const page = await browser.newPage();
      page.on('console', (message) => {
        if (['error', 'warning'].includes(message.type())) problems.push(`console: ${message.text()}`);
      });
      page.on('pageerror', (error) => problems.push(`page: ${error.message}`));
      await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
      await page.waitForFunction(() => {
        const start = document.getElementById('start');
        return !start.disabled && start.textContent === 'Click to play';
      }, { polling: 50 });
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => undefined));
      assert.deepEqual(problems, [], 'errors in the page');
    } finally {
      await browser.close();
      server.close();
      server.closeAllConnections();
    }
    const count = (list) => list.reduce((counts, { path }) => counts.set(path, (counts.get(path) ?? 0) + 1), new Map());
    const byPage = answers.filter(({ worker }) => !worker);
    const html = readFileSync(join(site, 'index.html'), 'utf8');
    const preloaded = [...html.matchAll(/<link rel="(?:module)?preload" href="([^"]+)"/g)].map(([, href]) => `/${href}`);
    assert.ok(preloaded.includes('/larkspin-core.wasm') && preloaded.includes('/online/ring.js'), preloaded.join(' '));
    for (const path of ['/', '/main.js', ...preloaded]) {
      const asks = byPage.filter((each) => each.path === path);
      assert.equal(asks.length, 1, `the page asked for ${path} ${asks.length} times`);
      assert.equal(asks[0].status, 200, `${path}: ${JSON.stringify(asks[0])}`);
      assert.equal(asks[0].encoding, 'br', `${path} came uncompressed`);
    }
    const byWorker = answers.filter(({ worker }) => worker);
    assert.ok(byWorker.some(({ path }) => path === '/larkspin-core.wasm'), 'the service worker kept nothing');
    const whole = [...count(answers.filter(({ status }) => status === 200))].filter(([, times]) => times > 1);
    assert.deepEqual(whole, [], 'files whose bytes came more than once');
    assert.equal(answers.filter(({ path, status }) => path === '/icon.svg' && status === 200).length, 1, 'icon.svg');
  },

  // The built page from the online server in chromium: it loads, its core
  // runs, and it opens a room (the PeerJS client, /online.json, the
  // signalling WebSocket) with no Content-Security-Policy violation.
  async the_page_lives_with_its_policy() {
    await withOnlineServer(setting('LARKSPIN_WEB_SITE'), [], async (port) => {
      const browser = await launchChromium(puppeteer());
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
