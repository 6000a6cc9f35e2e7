// Keeps the page working offline.  The build writes in each file the page
// needs, with its SHA-256, and a version made of every file the site
// serves, this one included: a new build, even of this file alone, is a
// new version with a cache of its own.
const version = '@VERSION@';
const files = @FILES@;
// Cache Storage belongs to the whole origin: other applications may keep
// caches in it, and other copies of this page at other paths.  Each cache
// is named by this worker's scope and its version (the build names it),
// and only this scope's older versions are deleted.  One more, named by
// the scope alone, holds the version of the worker that serves.
const cache = '@CACHE@'.replace('{scope}', self.registration.scope);
const prefix = cache.slice(0, -version.length);
const serving = prefix.trimEnd();

async function sha256(response) {
	const hash = await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer());
	return [...new Uint8Array(hash)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// What the host sent is not this version's, even from the server itself:
// a host that alters the document, or a deploy not yet complete.  The
// worker cannot tell which; the page can say that it cannot be kept.
class NotKept extends Error {}

// Each file as the HTTP cache has it, which the page's own load has just
// filled: nothing is downloaded twice from a host that lets it be cached.
// Only a file that is not this version's (an older one that the HTTP cache
// kept, or a deploy not yet complete) is asked again of the server itself.
async function get(file, hash) {
	let r = await fetch(file);
	if (!r.ok || await sha256(r) !== hash)
		r = await fetch(file, { cache: 'reload' });
	if (!r.ok || await sha256(r) !== hash)
		throw new NotKept(`${file} is not this version's`);
	// A host may answer dir/ with a redirect to dir/index.html; a browser
	// refuses a response marked as redirected as the answer to a
	// navigation, so the cache keeps a copy that is not.
	return r.redirected ? new Response(await r.blob(),
		{ status: r.status, statusText: r.statusText, headers: r.headers }) : r;
}

// Whether a cache holds every file of this version.
async function whole(c) {
	for (const [file, hash] of Object.entries(files)) {
		const r = await c.match(file);
		if (!r || await sha256(r) !== hash)
			return false;
	}
	return true;
}

// A cache holds one version whole, or nothing; and no worker writes into
// or deletes a cache that another one serves from.  A cache of this
// version's name that is there already is another worker's of this
// version (a host that changed this file, and not what it names) or what
// an install cut off left: the first is used as it is if whole, and not
// touched otherwise; the second is made again.
async function fill() {
	if (await caches.has(cache)) {
		if (await whole(await caches.open(cache)))
			return;
		const served = await caches.open(serving).then((c) => c.match('version'))
			.then((r) => r?.text());
		if (self.registration.active && served === version)
			throw new Error('the cache of this version is not whole, and another worker serves from it');
		await caches.delete(cache);
	}
	const c = await caches.open(cache);
	try {
		for (const [file, hash] of Object.entries(files))
			await c.put(file, await get(file, hash));
	} catch (e) {
		await caches.delete(cache);
		throw e;
	}
}

// An install that fails leaves the worker that serves as it is.  What is
// known is said to the pages: this copy cannot be kept (its files are not
// this version's, or the browser has no room for them).
self.addEventListener('install', (event) => {
	event.waitUntil(fill().then(() => self.skipWaiting(), async (e) => {
		if (e instanceof NotKept || e?.name === 'QuotaExceededError')
			for (const client of await self.clients.matchAll({ type: 'window', includeUncontrolled: true }))
				client.postMessage('money: not kept');
		throw e;
	}));
});

// The older versions go once this one serves; not while another worker is
// installing, whose cache may be among them.
self.addEventListener('activate', (event) => {
	event.waitUntil(caches.open(serving).then((c) => c.put('version', new Response(version)))
		.catch(() => {})
		.then(() => self.registration.installing ? [] : caches.keys())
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
	event.respondWith(caches.match(key, { cacheName: cache, ignoreSearch: true })
		.then((hit) => hit || fetch(event.request)));
});
