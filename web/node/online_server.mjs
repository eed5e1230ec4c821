// The web player with online play: the site, the PeerJS client the page
// loads for it, and a signalling server (the `peer` package's, as the
// lockfile in web/online pins it) for browsers to find each other, all on
// one port. Matches themselves go browser to browser; the server only
// introduces them. It listens on 127.0.0.1 unless told another address.
//
//   node web/node/online_server.mjs SITE_DIR [--host ADDR] [--port N]
//        [--ice-server URL]... [--ice-username NAME --ice-credential SECRET]
//        [--tls-cert FILE --tls-key FILE]
//
// The page learns where to signal and which ICE servers (STUN/TURN) to use
// from /online.json: none unless given here, so browsers on one network
// connect directly and nothing is asked of any outside server. Browsers
// allow WebRTC on http://127.0.0.1 and http://localhost; elsewhere the page
// must come over HTTPS (--tls-cert, --tls-key).
import { readFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { createRequire } from 'node:module';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import { listen, siteHandler } from './serve.mjs';

export const signallingPath = '/signal';

// `modules`: the folder holding node_modules with peer and peerjs
// (web/online after `npm ci` there).
export async function serveOnline({ site, modules, host = '127.0.0.1', port = 0, iceServers = [], tls = null }) {
  const require = createRequire(`${modules}/package.json`);
  const express = require('express');
  const { ExpressPeerServer } = require('peer');
  const peerjsClient = require.resolve('peerjs/dist/peerjs.min.js');

  const app = express();
  app.disable('x-powered-by');
  const server = tls ? createHttpsServer(tls, app) : createHttpServer(app);
  const settings = JSON.stringify({ signalling: { path: signallingPath }, iceServers });
  app.get('/online.json', (request, response) => {
    response.set('cache-control', 'no-cache').type('application/json').send(settings);
  });
  app.get('/vendor/peerjs.min.js', (request, response) => {
    response.set('cache-control', 'no-cache').sendFile(peerjsClient);
  });
  app.use(signallingPath, ExpressPeerServer(server, { path: '/', allow_discovery: false, concurrent_limit: 256 }));
  app.use(siteHandler(site));
  return listen(server, port, host);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const usage = 'usage: node online_server.mjs SITE_DIR [--host ADDR] [--port N] [--ice-server URL]... ' +
    '[--ice-username NAME --ice-credential SECRET] [--tls-cert FILE --tls-key FILE]';
  let parsed;
  try {
    parsed = parseArgs({
      allowPositionals: true,
      options: {
        host: { type: 'string', default: '127.0.0.1' },
        port: { type: 'string', default: '8060' },
        'ice-server': { type: 'string', multiple: true, default: [] },
        'ice-username': { type: 'string' },
        'ice-credential': { type: 'string' },
        'tls-cert': { type: 'string' },
        'tls-key': { type: 'string' },
        modules: { type: 'string', default: fileURLToPath(new URL('../online', import.meta.url)) },
      },
    });
  } catch (error) {
    console.error(`${error.message}\n${usage}`);
    process.exit(2);
  }
  const { values: o, positionals } = parsed;
  const port = Number(o.port);
  if (positionals.length !== 1 || !Number.isInteger(port) || port < 0 || port > 65535 ||
      Boolean(o['tls-cert']) !== Boolean(o['tls-key'])) {
    console.error(usage);
    process.exit(2);
  }
  const iceServers = o['ice-server'].map((url) => ({
    urls: url,
    ...(o['ice-username'] ? { username: o['ice-username'], credential: o['ice-credential'] ?? '' } : {}),
  }));
  const tls = o['tls-cert'] ? { cert: readFileSync(o['tls-cert']), key: readFileSync(o['tls-key']) } : null;
  const server = await serveOnline({ site: positionals[0], modules: o.modules, host: o.host, port, iceServers, tls });
  const shown = o.host.includes(':') ? `[${o.host}]` : o.host;
  console.log(`larkspin is at http${tls ? 's' : ''}://${shown}:${server.address().port}/ with online play ` +
    '(Ctrl-C stops the server)');
}
