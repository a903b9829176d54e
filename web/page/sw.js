// The service worker: keeps every file of this build in a cache named after
// the build, answers from it first, so a second visit plays with the network
// off; a new build replaces the old cache.
'use strict';
const build = /*GRAVFLOW_BUILD*/{"version": "dev", "files": []}/*END*/;
const cacheName = 'gravflow-' + build.version;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(build.files)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('gravflow-') && n !== cacheName).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(cacheName).then(async (cache) => {
    // The page asks for its files with "?v=<build>"; the cache holds them plain.
    const hit = await cache.match(request, { ignoreSearch: true });
    if (hit) return hit;
    return fetch(request);
  }));
});
