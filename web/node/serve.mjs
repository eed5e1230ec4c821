// A static file server for the web player's site, on 127.0.0.1 only.
//   node web/node/serve.mjs SITE_DIR [PORT]
// As a module, serve() also mounts further folders under their own paths
// (the browser tests add their helpers that way) and can take port 0 for
// any free port.
//
// Every response says X-Content-Type-Options: nosniff and carries the page's
// Content-Security-Policy (pagePolicy below). Only files whose real path (links
// followed) lies inside the folder served are served.
//
// A file with a compressed copy beside it (FILE.br, FILE.gz: the build's
// web/precompress.mjs writes them) goes out as that copy to a client whose
// Accept-Encoding takes it, brotli first, then gzip, with its
// Content-Encoding and the file's own Content-Type; any other client gets the
// file itself, and the copies are never served under their own names (nor
// in place of a file changed after them). Files
// carry an ETag, so that a browser (or the service worker) that has one
// checks it again for a 304 instead of fetching it whole.
import { createServer } from 'node:http';
import { createReadStream, existsSync, realpathSync, statSync } from 'node:fs';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

// The Content-Security-Policy the page lives with, for a page at `host` (the
// Host it was asked for, as "name:port"): its scripts, styles, workers (the
// service worker, the sound's AudioWorklet) and WebAssembly from the site
// only; it connects to the site itself, where it fetches and signals, named
// also in its ws: and wss: forms since some browsers do not count those as
// 'self'; images from the site, data: and blob: ones; no plugins, no <base>,
// no framing. A Host that is no plain name or address with a port (an IPv6
// literal, which CSP cannot name, or anything stranger) leaves just 'self'.
export function pagePolicy(host) {
  const sockets = typeof host === 'string' && /^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*(:[0-9]{1,5})?$/.test(host)
    ? ` ws://${host} wss://${host}` : '';
  return [
    "default-src 'self'",
    "script-src 'self' 'wasm-unsafe-eval'",
    "style-src 'self'",
    "img-src 'self' data: blob:",
    `connect-src 'self'${sockets}`,
    "worker-src 'self'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'self'",
    "frame-ancestors 'none'",
  ].join('; ');
}

// The headers every response carries: nosniff and `policy` as the
// Content-Security-Policy (none when `policy` is null).
export function securityHeaders(policy) {
  return { 'x-content-type-options': 'nosniff', ...(policy === null ? {} : { 'content-security-policy': policy }) };
}

const inside = (root, file) => file === root || file.startsWith(root.endsWith(sep) ? root : root + sep);

// The file under `root` for a URL path, or null when it leaves `root`, is no
// file, or is reached through a link that leads out of `root`. Returns the
// real path, so that the file read is the one checked.
function fileFor(root, path) {
  let relative;
  try {
    relative = decodeURIComponent(path);
  } catch {
    return null;
  }
  if (relative.endsWith('/')) relative += 'index.html';
  const file = resolve(root, `.${relative}`);
  if (!inside(root, file)) return null;
  try {
    const real = realpathSync(file);
    if (!inside(realpathSync(root), real)) return null;
    return statSync(real).isFile() ? real : null;
  } catch {
    return null;
  }
}

// The compressed copies a server may send, in the order preferred.
const encodings = [['br', '.br'], ['gzip', '.gz']];

// Whether an Accept-Encoding header takes `encoding` (listed, or under *,
// and not with q=0).
export function accepts(header, encoding) {
  const weights = new Map(String(header ?? '').split(',').map((part) => {
    const [name, ...parameters] = part.trim().toLowerCase().split(';').map((piece) => piece.trim());
    const q = parameters.find((parameter) => /^q\s*=/.test(parameter));
    return [name, q === undefined ? 1 : Number(q.replace(/^q\s*=/, ''))];
  }));
  const weight = weights.get(encoding) ?? weights.get('*') ?? 0;
  return weight > 0;
}

// For a file's real path (checked by fileFor), its copy with `suffix` when
// that is a plain file right beside it (no link) and no older than the file
// (a file changed since the build is sent as it now is), else null.
const copyBeside = (file) => (suffix) => {
  const packed = file + suffix;
  try {
    const copy = statSync(packed);
    return realpathSync(packed) === packed && copy.isFile() && copy.mtimeMs >= statSync(file).mtimeMs ? packed : null;
  } catch {
    return null;
  }
};

// What to send for `file` to a client that accepts `acceptEncoding`:
// { file, encoding }, the copy and its encoding when there is one it takes,
// else the file itself (encoding null). `copy(suffix)` gives the file's copy
// with that suffix, or null.
function representation(file, acceptEncoding, copy) {
  for (const [encoding, suffix] of encodings) {
    if (!accepts(acceptEncoding, encoding)) continue;
    const packed = copy(suffix);
    if (packed) return { file: packed, encoding };
  }
  return { file, encoding: null };
}

// Whether `file` is a compressed copy of a file beside it (served only in
// that file's place).
const isCopy = (file) => encodings.some(([, suffix]) => file.endsWith(suffix) && existsSync(file.slice(0, -suffix.length)));

// A request handler serving `site` at / and each of `mounts` ({ '/prefix/':
// folder }) under its prefix. `policy(request)` gives the
// Content-Security-Policy of each response (the page's, pagePolicy, for
// the Host asked for unless given; a string is taken as it is, null sends
// none).
export function siteHandler(site, mounts = {}, { policy = (request) => pagePolicy(request.headers.host) } = {}) {
  const roots = [...Object.entries(mounts), ['/', site]].map(([prefix, dir]) => [prefix, resolve(dir)]);
  const policyFor = typeof policy === 'function' ? policy : () => policy;
  return (request, response) => {
    const headers = securityHeaders(policyFor(request));
    let path;
    try {
      path = new URL(request.url, 'http://127.0.0.1').pathname;
    } catch {
      path = null;
    }
    const [prefix, root] = roots.find(([p]) => path?.startsWith(p)) ?? [];
    const file = root && (request.method === 'GET' || request.method === 'HEAD') ? fileFor(root, path.slice(prefix.length - 1)) : null;
    if (!file || isCopy(file)) {
      response.writeHead(404, { ...headers, 'content-type': 'text/plain' }).end('not found\n');
      return;
    }
    const sent = representation(file, request.headers['accept-encoding'], copyBeside(file));
    const { size, mtimeMs } = statSync(sent.file);
    const etag = `"${size.toString(16)}-${Math.floor(mtimeMs).toString(16)}${sent.encoding ? `-${sent.encoding}` : ''}"`;
    const cacheHeaders = { ...headers, 'cache-control': 'no-cache', vary: 'Accept-Encoding', etag };
    const known = String(request.headers['if-none-match'] ?? '').split(',').map((tag) => tag.trim().replace(/^W\//, ''));
    // Set one by one, so that whoever wraps the handler reads them back.
    for (const [name, value] of Object.entries(cacheHeaders)) response.setHeader(name, value);
    if (known.includes(etag) || known.includes('*')) {
      response.writeHead(304).end();
      return;
    }
    response.setHeader('content-type', types[extname(file)] ?? 'application/octet-stream');
    if (sent.encoding) response.setHeader('content-encoding', sent.encoding);
    response.setHeader('content-length', size);
    response.writeHead(200);
    if (request.method === 'HEAD') response.end();
    else createReadStream(sent.file).pipe(response);
  };
}

// Resolves once `server` listens on host:port (port 0: any free one).
export function listen(server, port, host = '127.0.0.1') {
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => done(server));
  });
}

// Serves `site` at / and each of `mounts` under its prefix on 127.0.0.1.
// Resolves to the listening server; server.address().port is the port.
export function serve(site, port, mounts = {}) {
  return listen(createServer(siteHandler(site, mounts)), port);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [site, port = '8060'] = process.argv.slice(2);
  if (!site) {
    console.error('usage: node serve.mjs SITE_DIR [PORT]');
    process.exit(2);
  }
  const server = await serve(site, Number(port));
  console.log(`larkspin is at http://127.0.0.1:${server.address().port}/ (Ctrl-C stops the server)`);
}
