// Keeps the page working offline: its files are cached when it is first
// loaded, and served from the cache.  The build writes in the list of files
// and a hash of their contents, so a new build is a new cache.
const cache = 'money-@VERSION@';
const files = [@FILES@];

self.addEventListener('install', (event) => {
	event.waitUntil(caches.open(cache).then((c) => c.addAll(files))
		.then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
	event.waitUntil(caches.keys()
		.then((keys) => Promise.all(keys.filter((k) => k !== cache)
			.map((k) => caches.delete(k))))
		.then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
	event.respondWith(caches.open(cache)
		.then((c) => c.match(event.request, { ignoreSearch: true }))
		.then((hit) => hit || fetch(event.request)));
});
