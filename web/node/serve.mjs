// A static file server for the web player's site, on 127.0.0.1 only.
//   node web/node/serve.mjs SITE_DIR [PORT]
// As a module, serve() also mounts further folders under their own paths
// (the browser tests add their helpers that way) and can take port 0 for
// any free port.
import { createServer } from 'node:http';
import { createReadStream, statSync } from 'node:fs';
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

// The file under `root` for a URL path, or null when it leaves `root` or is no file.
function fileFor(root, path) {
  let relative;
  try {
    relative = decodeURIComponent(path);
  } catch {
    return null;
  }
  if (relative.endsWith('/')) relative += 'index.html';
  const file = resolve(root, `.${relative}`);
  if (file !== root && !file.startsWith(root + sep)) return null;
  try {
    return statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

// A request handler serving `site` at / and each of `mounts` ({ '/prefix/':
// folder }) under its prefix.
export function siteHandler(site, mounts = {}) {
  const roots = [...Object.entries(mounts), ['/', site]].map(([prefix, dir]) => [prefix, resolve(dir)]);
  return (request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const [prefix, root] = roots.find(([p]) => path.startsWith(p));
    const file = request.method === 'GET' || request.method === 'HEAD' ? fileFor(root, path.slice(prefix.length - 1)) : null;
    if (!file) {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
      return;
    }
    response.writeHead(200, {
      'content-type': types[extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-cache',
    });
    if (request.method === 'HEAD') response.end();
    else createReadStream(file).pipe(response);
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
