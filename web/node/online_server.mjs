// The web player with online play: the site, the PeerJS client the page
// loads for it, and a signalling server (the `peer` package's, as the
// lockfile in web/online pins it) for browsers to find each other, all on
// one port. Matches themselves go browser to browser; the server only
// introduces them. It listens on 127.0.0.1 unless told another address.
//
//   node web/node/online_server.mjs SITE_DIR [--host ADDR] [--port N]
//        [--ice-server URL]... [--turn-secret SECRET [--turn-ttl SECONDS]]
//        [--tls-cert FILE --tls-key FILE]
//        [--per-address N] [--most-connections N] [--trust-proxy ADDR]...
//        [--allow-origin ORIGIN]...
//
// The page learns where to signal and which ICE servers (STUN/TURN) to use
// from /online.json: none unless given here, so browsers on one network
// connect directly and nothing is asked of any outside server. A TURN
// server (a turn: or turns: URL) is one run with coturn's use-auth-secret
// and the same --turn-secret: each answer of /online.json gives every TURN
// URL credentials of its own that end --turn-ttl seconds later (coturn's
// REST form: the username is "<unix time of expiry>:<a name>", the
// password base64 of HMAC-SHA1(secret, username)), and no password that
// lasts is ever handed out. Browsers
// allow WebRTC on http://127.0.0.1 and http://localhost; elsewhere the page
// must come over HTTPS (--tls-cert, --tls-key).
//
// What one client may take of the signalling server:
//   - at most --per-address signalling connections (WebSockets) at once
//     from one address (32 unless told: many players may share an address
//     behind a carrier's NAT), an IPv6 address counting with the rest of its
//     /64; past that the upgrade is refused with 429, so that one client
//     cannot take all of the server's --most-connections (256 unless told:
//     64 rooms of four; each costs about 17 KiB, see signal_bench.mjs);
//   - the address is the connection's own unless it comes from a proxy
//     named with --trust-proxy, when it is the one that proxy (and any
//     trusted proxy before it) put last in X-Forwarded-For; from a trusted
//     proxy X-Forwarded-Proto and X-Forwarded-Host also tell the page's own
//     origin;
//   - a WebSocket is taken only from a page of the site itself (an Origin
//     of the scheme and Host the request came to) or of an origin given with
//     --allow-origin; any other Origin gets 403, and so does a request with
//     none: browsers always send one, and a client that does not is no page
//     of the site (a program that wants to signal can send the site's
//     origin, the check is there for browsers);
//   - a signalling message is at most 64 KiB (PeerJS's are a few); a larger
//     one or a broken frame costs the client its socket, a message that is
//     no JSON is dropped, and neither ends the server;
//   - responses under /signal carry no CORS headers except for the origins
//     given with --allow-origin, and no X-Powered-By.
// Every response carries nosniff and the page's Content-Security-Policy
// (serve.mjs's pagePolicy) for the host the page is at.
import { createHmac, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { STATUS_CODES, createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { createRequire } from 'node:module';
import { isIP, isIPv6 } from 'node:net';
import { dirname, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import { listen, pagePolicy, securityHeaders, siteHandler } from './serve.mjs';

export const signallingPath = '/signal';
export const defaultPerAddress = 32;
// Signalling connections the server holds at once, unless serveOnline is told
// another count (a benchmark's many rooms).
export const defaultConcurrentLimit = 256;
const maxMessage = 64 * 1024;
const expireMs = 1000; // how long an offer waits for a page to take it
const expireCheckMs = 500; // how often waiting offers are looked at
// A page whose signalling socket says nothing for this long is gone (PeerJS
// says something every 5 s): the room code of a host whose machine vanished
// is free for the page taking its place within this long.
const aliveMs = 15000;
// How long the TURN credentials of one answer of /online.json stay good for
// a new relay. A page fetches them as it opens its room's signalling and
// makes every connection of that room with them (a guest who joins later, a
// page taking the host's place), so they should last out most rooms; coturn
// checks them only as a relay is first asked for, so a link already relayed
// is not cut off when they end. An hour, and what a page lets slip (its
// credentials are in its memory and its network log) is of no use to anyone
// for long.
export const defaultTurnTtl = 3600;

const isTurnUrl = (url) => /^turns?:/i.test(url);

// The ICE servers as one answer of /online.json gives them: each entry with
// TURN URLs (turn:, turns:) with credentials of its own ending `ttl` seconds
// after `now` (ms), the rest as they are. `name` goes after the expiry in
// the username, for coturn's log.
function iceServersWithCredentials(iceServers, { secret, ttl, now = Date.now(), name }) {
  const username = `${Math.floor(now / 1000) + ttl}:${name}`;
  const credential = createHmac('sha1', secret).update(username).digest('base64');
  return iceServers.map((entry) => ([entry.urls].flat().some(isTurnUrl) ? { ...entry, username, credential } : entry));
}

// The ICE servers and TURN secret serveOnline is given, checked: entries of
// { urls } alone (no standing username or password), TURN URLs only with a
// secret, a secret only with TURN URLs, a lifetime in whole seconds.
function checkIce(iceServers, turnSecret, turnTtl) {
  const urls = iceServers.flatMap((entry) => {
    const list = [entry?.urls].flat();
    if (!list.length || list.some((url) => typeof url !== 'string' || !/^(stun|stuns|turn|turns):/i.test(url)) ||
        Object.keys(entry).some((key) => key !== 'urls')) {
      throw new Error(`--ice-server: ${JSON.stringify(entry)} is no STUN or TURN server ({ urls } alone)`);
    }
    return list;
  });
  const turn = urls.some(isTurnUrl);
  if (turn && !turnSecret) throw new Error('a TURN --ice-server needs --turn-secret (coturn\'s static-auth-secret)');
  if (turnSecret && !turn) throw new Error('--turn-secret without any turn: or turns: --ice-server');
  if (turnSecret !== null && (typeof turnSecret !== 'string' || !turnSecret)) throw new Error('--turn-secret is empty');
  if (!Number.isInteger(turnTtl) || turnTtl < 1) throw new Error(`--turn-ttl: ${turnTtl} is no count of seconds`);
}

// An address as compared: IPv4 ones mapped into IPv6 as plain IPv4, IPv6 in
// full lower-case form; null for anything else.
export function normalAddress(address) {
  if (typeof address !== 'string') return null;
  let text = address.trim().replace(/%.*$/, ''); // no zone
  const mapped = text.match(/^::ffff:(\d+\.\d+\.\d+\.\d+)$/i);
  if (mapped) text = mapped[1];
  if (isIP(text) === 4) return text;
  if (!isIPv6(text)) return null;
  // Eight groups of four hex digits (an embedded IPv4 tail as two groups).
  let [head, tail = null] = text.toLowerCase().split('::');
  const groups = (part) => {
    if (!part) return [];
    return part.split(':').flatMap((group) => {
      if (!group.includes('.')) return [group.padStart(4, '0')];
      const b = group.split('.').map(Number);
      return [((b[0] << 8) | b[1]).toString(16).padStart(4, '0'), ((b[2] << 8) | b[3]).toString(16).padStart(4, '0')];
    });
  };
  head = groups(head);
  const rest = tail === null ? [] : groups(tail);
  const filled = tail === null ? head : [...head, ...Array(8 - head.length - rest.length).fill('0000'), ...rest];
  const full = filled.join(':');
  const v4 = full.match(/^0000:0000:0000:0000:0000:ffff:([0-9a-f]{4}):([0-9a-f]{4})$/);
  if (v4) {
    const [hi, lo] = [parseInt(v4[1], 16), parseInt(v4[2], 16)];
    return `${hi >> 8}.${hi & 255}.${lo >> 8}.${lo & 255}`;
  }
  return full;
}

// What connections are counted under: an IPv4 address, or an IPv6 one's /64
// (what one home or one phone is given).
function addressKey(address) {
  return address.includes(':') ? `${address.split(':').slice(0, 4).join(':')}::/64` : address;
}

// The parts of the online server that judge a request: its client's address
// and whether its Origin may signal.
export function requestRules({ tls = false, trustProxy = [], allowOrigins = [] } = {}) {
  const trusted = new Set(trustProxy.map((address) => {
    const normal = normalAddress(address);
    if (!normal) throw new Error(`--trust-proxy: "${address}" is no IP address`);
    return normal;
  }));
  const allowed = new Set(allowOrigins.map(originOf));
  const fromProxy = (request) => trusted.has(normalAddress(request.socket.remoteAddress));
  const first = (value) => (value ?? '').split(',')[0].trim();

  // Express's "trust proxy" with a list of addresses: from the connection's
  // address back through X-Forwarded-For (last entry first) while the
  // address is a trusted proxy's.
  function clientAddress(request) {
    const direct = normalAddress(request.socket.remoteAddress) ?? String(request.socket.remoteAddress);
    if (!trusted.has(direct)) return direct;
    const forwarded = [request.headers['x-forwarded-for']].flat().filter(Boolean).join(',')
      .split(',').map((entry) => entry.trim()).filter(Boolean).reverse();
    let address = direct;
    for (const entry of forwarded) {
      if (!trusted.has(address)) break;
      // An entry that is no address ends the walk: the last good one stands.
      const normal = normalAddress(entry);
      if (!normal) break;
      address = normal;
    }
    return address;
  }

  // The origin of the site the request came to: its scheme and Host (a
  // trusted proxy's X-Forwarded-Proto and X-Forwarded-Host when it sends
  // them); null if the Host is missing or no host.
  function ownOrigin(request) {
    let scheme = tls ? 'https' : 'http';
    let host = request.headers.host;
    if (fromProxy(request)) {
      const proto = first(request.headers['x-forwarded-proto']).toLowerCase();
      if (proto === 'http' || proto === 'https') scheme = proto;
      host = first(request.headers['x-forwarded-host']) || host;
    }
    if (!host || !/^([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?$/.test(host)) return null;
    try {
      return new URL(`${scheme}://${host}`).origin;
    } catch {
      return null;
    }
  }

  // Whether a request with this Origin header may signal: the site's own
  // origin or one allowed; a missing or unreadable Origin may not.
  function originAllowed(request) {
    const origin = request.headers.origin;
    if (typeof origin !== 'string') return false;
    let normal;
    try {
      normal = new URL(origin).origin;
    } catch {
      return false;
    }
    if (normal === 'null') return false;
    return allowed.has(normal) || normal === ownOrigin(request);
  }

  // The host the page is at, as pagePolicy wants it.
  function pageHost(request) {
    const origin = ownOrigin(request);
    return origin ? new URL(origin).host : undefined;
  }

  return { clientAddress, ownOrigin, originAllowed, pageHost, allowed };
}

// An origin as given to --allow-origin ("https://example.org", a trailing
// slash allowed), in its normal form; throws for anything else.
export function originOf(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    url = null;
  }
  if (!url || !['http:', 'https:'].includes(url.protocol) || `${url.origin}/` !== url.href.replace(/\/?$/, '/') ||
      url.username || url.password) {
    throw new Error(`--allow-origin: "${text}" is no origin (scheme://host[:port])`);
  }
  return url.origin;
}

// Refuses an upgrade request with `status`, closing its connection.
function refuseUpgrade(socket, status) {
  socket.on('error', () => {});
  socket.once('finish', () => socket.destroy());
  socket.end(`HTTP/1.1 ${status} ${STATUS_CODES[status]}\r\nConnection: close\r\nContent-Type: text/plain\r\n` +
    `X-Content-Type-Options: nosniff\r\nContent-Length: ${STATUS_CODES[status].length + 1}\r\n\r\n${STATUS_CODES[status]}\n`);
}

// Which peer id goes with which token (a page's secret; a room's code with
// the room's secret, which its host gives every member): the first page to
// register an id sets its token. While the id is held, nobody else may
// register it; once freed, only its token takes it again, until `graceMs`
// have passed (the room's pages may take its code over meanwhile, and no
// outsider can pose as the room). Of the freed ids at most `mostFreed` are
// remembered, the longest freed forgotten first, beside the `mostHeld` that
// the server's connections may hold.
// claim(id, token, now) -> 'taken', or why not: 'held' or 'secret';
// free(id, now) when the id's socket closes.
export function createIdRegistry({
  graceMs = 10 * 60 * 1000, mostHeld = defaultConcurrentLimit, mostFreed = 4 * mostHeld,
} = {}) {
  const held = new Map(); // id -> its token
  const freed = new Map(); // id -> { token, freedAt }, in the order they were freed
  // The longest freed go first, and no further than the first still kept:
  // a claim costs the same however many ids are held or remembered.
  const forgetOld = (now) => {
    for (const [id, entry] of freed) {
      if (now - entry.freedAt < graceMs && freed.size <= mostFreed) break;
      freed.delete(id);
    }
  };
  return {
    claim(id, token, now) {
      forgetOld(now);
      if (held.has(id)) return 'held';
      const entry = freed.get(id);
      if (entry && entry.token !== token) return 'secret';
      freed.delete(id);
      held.set(id, token);
      return 'taken';
    },
    free(id, now) {
      const token = held.get(id);
      if (token === undefined) return;
      held.delete(id);
      freed.set(id, { token, freedAt: now });
      forgetOld(now);
    },
  };
}

// `modules`: the folder holding node_modules with peer and peerjs
// (web/online after `npm ci` there). `iceServers`: entries of { urls }, as
// --ice-server; `turnSecret` and `turnTtl` (seconds): as --turn-secret and
// --turn-ttl. `perAddress`, `trustProxy` (addresses) and `allowOrigins`: as
// --per-address, --trust-proxy and --allow-origin. `concurrentLimit`: the
// signalling connections held at once from all addresses.
export async function serveOnline({
  site, modules, host = '127.0.0.1', port = 0, iceServers = [], turnSecret = null, turnTtl = defaultTurnTtl,
  tls = null, perAddress = defaultPerAddress, trustProxy = [], allowOrigins = [], concurrentLimit = defaultConcurrentLimit,
}) {
  if (!Number.isInteger(perAddress) || perAddress < 1) throw new Error(`--per-address: ${perAddress} is no count`);
  if (!Number.isInteger(concurrentLimit) || concurrentLimit < 1) throw new Error(`${concurrentLimit} connections is no count`);
  checkIce(iceServers, turnSecret, turnTtl);
  const rules = requestRules({ tls: Boolean(tls), trustProxy, allowOrigins });
  const require = createRequire(resolve(modules, 'package.json'));
  const express = require('express');
  const { ExpressPeerServer } = require('peer');
  const { WebSocketServer } = createRequire(require.resolve('peer'))('ws'); // the ws that peer uses
  const peerjsClient = require.resolve('peerjs/dist/peerjs.min.js');
  // The room panel's QR code of its link: the package's ES module, beside
  // the CommonJS file its exports resolve to here.
  const qrcodeModule = resolve(dirname(require.resolve('qrcode-generator')), 'qrcode.mjs');

  const app = express();
  app.disable('x-powered-by');
  const server = tls ? createHttpsServer(tls, app) : createHttpServer(app);
  const policy = (request) => pagePolicy(rules.pageHost(request));
  app.use((request, response, next) => {
    response.set(securityHeaders(policy(request)));
    next();
  });
  // Fresh TURN credentials in every answer, which nothing may keep.
  app.get('/online.json', (request, response) => {
    const servers = turnSecret === null ? iceServers : iceServersWithCredentials(iceServers,
      { secret: turnSecret, ttl: turnTtl, name: `larkspin-${randomBytes(6).toString('hex')}` });
    response.set('cache-control', 'no-store').type('application/json')
      .send(JSON.stringify({ signalling: { path: signallingPath }, iceServers: servers }));
  });
  app.get('/vendor/peerjs.min.js', (request, response) => {
    response.set('cache-control', 'no-cache').sendFile(peerjsClient);
  });
  app.get('/vendor/qrcode.mjs', (request, response) => {
    response.set('cache-control', 'no-cache').type('text/javascript').sendFile(qrcodeModule);
  });

  // The signalling WebSockets: upgrades are judged here (path, Origin,
  // connections from the address, the id's token) before ws takes them.
  const open = new Map(); // address key -> signalling connections open
  const registry = createIdRegistry({ mostHeld: concurrentLimit });
  const createWebSocketServer = ({ path }) => {
    const sockets = new WebSocketServer({ noServer: true, path, maxPayload: maxMessage });
    server.on('upgrade', (request, socket, head) => {
      let url = null;
      try {
        url = new URL(request.url, 'http://upgrade');
      } catch {
        // refused below
      }
      if (url?.pathname !== path) return refuseUpgrade(socket, 400);
      if (!rules.originAllowed(request)) return refuseUpgrade(socket, 403);
      const id = url.searchParams.get('id');
      const token = url.searchParams.get('token');
      if (!id || !token) return refuseUpgrade(socket, 400);
      const key = addressKey(rules.clientAddress(request));
      const count = open.get(key) ?? 0;
      if (count >= perAddress) return refuseUpgrade(socket, 429);
      if (socket.destroyed) return undefined;
      const claimed = registry.claim(id, token, Date.now());
      if (claimed !== 'taken') return refuseUpgrade(socket, claimed === 'held' ? 409 : 403);
      open.set(key, count + 1);
      socket.once('close', () => {
        const left = open.get(key) - 1;
        if (left > 0) open.set(key, left);
        else open.delete(key);
        registry.free(id, Date.now());
      });
      sockets.handleUpgrade(request, socket, head, (ws) => sockets.emit('connection', ws, request));
      return undefined;
    });
    return sockets;
  };
  const peerServer = ExpressPeerServer(server, {
    path: '/', allow_discovery: false, concurrent_limit: concurrentLimit, createWebSocketServer,
    // An offer to a code nobody holds is answered (EXPIRE) within about 1.5
    // s, so that a page at a dead room's link is told soon after.
    expire_timeout: expireMs, cleanup_out_msgs: expireCheckMs, alive_timeout: aliveMs,
    // CORS only for the origins allowed to signal from elsewhere; the
    // site's own pages need none.
    corsOptions: { origin: (origin, done) => done(null, rules.allowed.has(origin) ? origin : false) },
  });
  peerServer.disable('x-powered-by');
  // The peer server reports a client's broken frames, messages over the size
  // and messages that are no JSON as 'error' events of its app, which would
  // end the process with nobody listening: they are the client's fault and
  // cost it its socket (or its message), nothing more.
  peerServer.on('error', () => {});
  app.use(signallingPath, peerServer);
  app.use(siteHandler(site, {}, { policy }));
  return listen(server, port, host);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const usage = 'usage: node online_server.mjs SITE_DIR [--host ADDR] [--port N] [--ice-server URL]... ' +
    '[--turn-secret SECRET [--turn-ttl SECONDS]] [--tls-cert FILE --tls-key FILE] ' +
    '[--per-address N] [--most-connections N] [--trust-proxy ADDR]... [--allow-origin ORIGIN]...';
  let parsed;
  try {
    parsed = parseArgs({
      allowPositionals: true,
      options: {
        host: { type: 'string', default: '127.0.0.1' },
        port: { type: 'string', default: '8060' },
        'ice-server': { type: 'string', multiple: true, default: [] },
        'turn-secret': { type: 'string' },
        'turn-ttl': { type: 'string', default: String(defaultTurnTtl) },
        'tls-cert': { type: 'string' },
        'tls-key': { type: 'string' },
        'per-address': { type: 'string', default: String(defaultPerAddress) },
        'most-connections': { type: 'string', default: String(defaultConcurrentLimit) },
        'trust-proxy': { type: 'string', multiple: true, default: [] },
        'allow-origin': { type: 'string', multiple: true, default: [] },
        modules: { type: 'string', default: fileURLToPath(new URL('../online', import.meta.url)) },
      },
    });
  } catch (error) {
    console.error(`${error.message}\n${usage}`);
    process.exit(2);
  }
  const { values: o, positionals } = parsed;
  const port = Number(o.port);
  const perAddress = /^[0-9]+$/.test(o['per-address']) ? Number(o['per-address']) : NaN;
  const turnTtl = /^[0-9]+$/.test(o['turn-ttl']) ? Number(o['turn-ttl']) : NaN;
  const concurrentLimit = /^[0-9]+$/.test(o['most-connections']) ? Number(o['most-connections']) : NaN;
  const iceServers = o['ice-server'].map((url) => ({ urls: url }));
  const turnSecret = o['turn-secret'] ?? null;
  if (positionals.length !== 1 || !Number.isInteger(port) || port < 0 || port > 65535 ||
      Boolean(o['tls-cert']) !== Boolean(o['tls-key']) || !(perAddress >= 1) || !(concurrentLimit >= 1)) {
    console.error(usage);
    process.exit(2);
  }
  try {
    requestRules({ trustProxy: o['trust-proxy'], allowOrigins: o['allow-origin'] });
    checkIce(iceServers, turnSecret, turnTtl);
  } catch (error) {
    console.error(`${error.message}\n${usage}`);
    process.exit(2);
  }
  const tls = o['tls-cert'] ? { cert: readFileSync(o['tls-cert']), key: readFileSync(o['tls-key']) } : null;
  const server = await serveOnline({
    site: positionals[0], modules: o.modules, host: o.host, port, iceServers, turnSecret, turnTtl, tls,
    perAddress, trustProxy: o['trust-proxy'], allowOrigins: o['allow-origin'], concurrentLimit,
  });
  const shown = o.host.includes(':') ? `[${o.host}]` : o.host;
  console.log(`larkspin is at http${tls ? 's' : ''}://${shown}:${server.address().port}/ with online play ` +
    '(Ctrl-C stops the server)');
}
