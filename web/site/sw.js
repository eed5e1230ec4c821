// The web player's service worker: the site's files kept in a cache named
// for this version of the site, served from there first, so that the page
// plays with the network gone after its first visit. The build writes the
// version (a hash of every file kept) and the files' names in below
// (web/site-version.cmake). A new version is a new sw.js: the browser
// installs it on the next visit, it fetches every file afresh, takes over at
// once and drops the old versions' caches. Pages with ?test in the address
// (and what they fetch) always go to the network.
const version = '@SITE_VERSION@';
const files = '@SITE_FILES@'.split(' ');
const cacheName = `larkspin-${version}`;

const underTest = (address) => address !== '' && new URL(address).searchParams.has('test');

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(cacheName)
      .then((cache) => cache.addAll(['./', ...files].map((file) => new Request(file, { cache: 'reload' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith('larkspin-') && name !== cacheName).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || underTest(request.url) || underTest(request.referrer)) return;
  // The server's online settings always from the server; with the network
  // gone, no online play.
  if (new URL(request.url).pathname.endsWith('/online.json')) {
    event.respondWith(fetch(request).catch(() => new Response(JSON.stringify({ signalling: null, iceServers: [] }),
      { headers: { 'content-type': 'application/json' } })));
    return;
  }
  // The page itself under any query, the rest as asked for.
  const kept = caches.match(request, { cacheName, ignoreSearch: request.mode === 'navigate' });
  event.respondWith(kept.then((response) => response ?? fetch(request)));
});
