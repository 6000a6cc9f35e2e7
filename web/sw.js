// Keeps the page working offline.  The build writes in each file the page
// needs, with its SHA-256, and a version made of them all: a new build is a
// new cache.
const version = '@VERSION@';
const files = @FILES@;
// Cache Storage belongs to the whole origin: other applications may keep
// caches in it, and other copies of this page at other paths.  Each cache
// is named by this worker's scope and its version, and only this scope's
// older versions are deleted.
const prefix = `money ${self.registration.scope} `;
const cache = prefix + version;

async function sha256(response) {
	const hash = await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer());
	return [...new Uint8Array(hash)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// Each file as the HTTP cache has it, which the page's own load has just
// filled: nothing is downloaded twice from a host that lets it be cached.
// Only a file that is not this version's (an older one that the HTTP cache
// kept, or a deploy not yet complete) is asked again of the server itself.
// A cache holds one version whole, or nothing.
async function fill() {
	const c = await caches.open(cache);
	try {
		for (const [file, hash] of Object.entries(files)) {
			let r = await fetch(file);
			if (!r.ok || await sha256(r) !== hash)
				r = await fetch(file, { cache: 'reload' });
			if (!r.ok || await sha256(r) !== hash)
				throw new Error(`${file} is not this version's`);
			await c.put(file, r);
		}
	} catch (e) {
		await caches.delete(cache);
		throw e;
	}
}

self.addEventListener('install', (event) => {
	event.waitUntil(fill().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
	event.waitUntil(caches.keys()
		.then((keys) => Promise.all(keys.filter((k) => k.startsWith(prefix) && k !== cache)
			.map((k) => caches.delete(k))))
		.then(() => self.clients.claim()));
});

// The page from its cache, whatever the query string; the document also
// as index.html.
const scope = new URL(self.registration.scope).pathname;
self.addEventListener('fetch', (event) => {
	const url = new URL(event.request.url);
	const key = url.origin === location.origin && url.pathname === `${scope}index.html` ?
		'./' : event.request;
	event.respondWith(caches.open(cache)
		.then((c) => c.match(key, { ignoreSearch: true }))
		.then((hit) => hit || fetch(event.request)));
});
