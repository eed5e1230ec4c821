// The web player's service worker: the site's files kept in a cache named
// for this version of the site, served from there first, so that the page
// plays with the network gone after its first visit. The build writes the
// version (a hash of every file kept) and the files' names in below
// (web/site-version.cmake). A new version is a new sw.js: the browser
// installs it on the next visit, it fetches every file again, each checked
// with the server (a file the browser holds that has not changed comes as a
// 304, so a first visit, whose page has just fetched them all, costs
// little), takes over at once and drops the old versions' caches. Pages with
// ?test in the address (and what they fetch) always go to the network.
const version = '@SITE_VERSION@';
const files = '@SITE_FILES@'.split(' ');
const cacheName = `larkspin-${version}`;

const underTest = (address) => address !== '' && new URL(address).searchParams.has('test');

// Keeps every file in `cache`, `atOnce` fetches at a time: the page, which
// may still be loading (sound-worklet.js comes with the first click), keeps
// the rest of the browser's few connections to the site. A file that fails
// fails the install, and the cache goes with it.
async function keepAll(cache, requests, atOnce) {
  const waiting = [...requests];
  const fetchEach = async () => {
    for (let request = waiting.shift(); request; request = waiting.shift()) await cache.add(request);
  };
  try {
    await Promise.all(Array.from({ length: atOnce }, fetchEach));
  } catch (error) {
    waiting.length = 0;
    await caches.delete(cacheName);
    throw error;
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(cacheName)
      .then((cache) => keepAll(cache, ['./', ...files].map((file) => new Request(file, { cache: 'no-cache' })), 2))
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
  // The page itself under any query, the rest as asked for; the cache holds
  // each file once, whatever encoding it came in (the server varies by
  // Accept-Encoding).
  const kept = caches.match(request, { cacheName, ignoreSearch: request.mode === 'navigate', ignoreVary: true });
  event.respondWith(kept.then((response) => response ?? fetch(request)));
});
