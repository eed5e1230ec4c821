// Playing offline: on a secure page (HTTPS or localhost) the service worker
// of sw.js keeps the site's files, so that the page installs as an app and
// plays with the network gone. A new version of the site takes the place of
// the old one in the background and is played from the next visit on.
// The worker is registered once the page has loaded (its modules and the
// .wasm, which index.html preloads, are in), so that its fetching every file
// does not hold up the page's own on a first visit.
export function keepForOffline() {
  if (!window.isSecureContext || !('serviceWorker' in navigator)) return;
  const register = () => navigator.serviceWorker.register('sw.js').catch((error) => {
    // Offline, the check for a new version fails: the kept version plays on.
    console.warn('The service worker was not registered:', error);
  });
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register, { once: true });
}
