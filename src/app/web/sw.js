// The game's service worker: it keeps the whole build in the browser's cache, so that the game
// installed to a phone's home screen starts with no network at all. The build step writes the
// digest of the build and the list of its files in place of the two markers below, so every
// new build has a cache of its own and replaces the old one whole, never file by file (a new
// ragbox.js beside an old ragbox.wasm would not start).
'use strict';

const BUILD = '__RAGBOX_BUILD__';
const FILES = __RAGBOX_FILES__;
const CACHE = `ragbox-${BUILD}`;

self.addEventListener('install', (event) => {
  // Everything is fetched before the new build takes over; a failed download leaves the old
  // build in charge. `no-cache` asks the server whether what the browser holds is still this
  // build's file: on a first visit the page has just downloaded every file, and the server's
  // "not modified" keeps the worker from downloading them a second time.
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(FILES.map((file) => new Request(file, { cache: 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('ragbox-') && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    // The page's address may carry a query (?stats); the cached page is the same file.
    const cached = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
    if (cached) return cached;
    return fetch(request);
  })());
});
