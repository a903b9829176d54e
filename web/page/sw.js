// The service worker: keeps every file of this build in a cache named after
// the build, answers from it first, so a second visit plays with the network
// off; a new build replaces the old cache.
'use strict';
const build = /*GRAVFLOW_BUILD*/{"version": "dev", "files": []}/*END*/;
const cacheName = 'gravflow-' + build.version;

// The page has put the game's files it downloaded into this cache already;
// only the rest (the shell, the manifest, the icons) is fetched here.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then(async (cache) => {
    const missing = [];
    for (const file of build.files) if (!(await cache.match(file))) missing.push(file);
    await cache.addAll(missing);
  }).then(() => self.skipWaiting()));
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
    // The page asks for its files with "?v=<build>"; the cache holds them
    // plain. Every page of the site is the one shell.
    const hit = await cache.match(request.mode === 'navigate' ? './' : request, { ignoreSearch: true });
    if (hit) return hit;
    return fetch(request);
  }));
});
