// Keeps the page working offline.  The build writes in each file the page
// needs, with its SHA-256 and its type, the headers the site is sent with,
// and a version made of every file the site serves, this one included: a
// new build, even of this file alone, is a new version with a cache of its
// own.
const version = '@VERSION@';
const files = @FILES@;
const headers = @HEADERS@;
// Cache Storage belongs to the whole origin: other applications may keep
// caches in it, and other copies of this page at other paths.  Each cache
// is named by this worker's scope and its version (the build names it),
// and only this scope's older versions are deleted.  One more, named by
// the scope alone, holds the version of the worker that serves.
const cache = '@CACHE@'.replace('{scope}', self.registration.scope);
const prefix = cache.slice(0, -version.length);
const serving = prefix.trimEnd();

async function sha256(bytes) {
	const hash = await crypto.subtle.digest('SHA-256', bytes);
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
// It is kept with the headers of this build, not the host's: a host's
// policy of another build, sent for a while, would otherwise stay with
// the copy for good; a Vary would hide it from every lookup; and a
// redirect (of dir/ to dir/index.html) would mark it as one, which a
// browser refuses as the answer to a navigation.
async function get(file, { hash, type }) {
	const body = async (r) => r.ok ? r.arrayBuffer() : null;
	let bytes = await body(await fetch(file));
	if (!bytes || await sha256(bytes) !== hash)
		bytes = await body(await fetch(file, { cache: 'reload' }));
	if (!bytes || await sha256(bytes) !== hash)
		throw new NotKept(`${file} is not this version's`);
	return new Response(bytes, { headers: { ...headers, 'Content-Type': type } });
}

// What a cache holds of file, whatever Vary a response has.
const kept = (c, file) => c.match(file, { ignoreVary: true });

// Whether a cache holds every file of this version.
async function whole(c) {
	for (const [file, { hash }] of Object.entries(files)) {
		const r = await kept(c, file);
		if (!r || await sha256(await r.arrayBuffer()) !== hash)
			return false;
	}
	return true;
}

// A cache holds one version whole, or nothing; and no worker writes into
// or deletes a cache that another one serves from.  A cache of this
// version's name that is there already is another worker's of this
// version (a host that changed this file, and not what it names) or what
// an install cut off left: the first is used as it is if whole, and not
// touched otherwise; the second is made again.  The worker that serves
// makes its own again (mine).
async function fill(mine = false) {
	if (await caches.has(cache)) {
		if (await whole(await caches.open(cache)))
			return;
		const served = await caches.open(serving).then((c) => c.match('version'))
			.then((r) => r?.text());
		if (!mine && self.registration.active && served === version)
			throw new Error('the cache of this version is not whole, and another worker serves from it');
		await caches.delete(cache);
	}
	const c = await caches.open(cache);
	try {
		for (const [file, about] of Object.entries(files))
			await c.put(file, await get(file, about));
	} catch (e) {
		await caches.delete(cache);
		throw e;
	}
}

// An install that fails leaves the worker that serves as it is.  What is
// known is said to the pages: this copy cannot be kept, its files not
// this version's, or the browser with no room for them.
self.addEventListener('install', (event) => {
	event.waitUntil(fill().then(() => self.skipWaiting(), async (e) => {
		const why = e instanceof NotKept ? 'altered' : e?.name === 'QuotaExceededError' ? 'room' : null;
		if (why)
			for (const client of await self.clients.matchAll({ type: 'window', includeUncontrolled: true }))
				client.postMessage(`money: not kept: ${why}`);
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

// A cache lost while this worker serves (cleared by another application of
// the origin, or in part by the browser) is made again, whole, at a visit
// online; till then the pages come from the network.  Its files are
// counted, not read: a navigation waits for nothing.
let mending = null;
function mend() {
	mending ??= caches.open(cache).then((c) => c.keys())
		.then((keys) => keys.length < Object.keys(files).length && fill(true))
		.catch(() => {})
		.finally(() => { mending = null; });
	return mending;
}

// The page from its cache, whatever the query string; the document also
// as index.html.
const scope = new URL(self.registration.scope).pathname;
self.addEventListener('fetch', (event) => {
	const url = new URL(event.request.url);
	const key = url.origin === location.origin && url.pathname === `${scope}index.html` ?
		'./' : event.request;
	event.respondWith(caches.match(key, { cacheName: cache, ignoreSearch: true, ignoreVary: true })
		.then((hit) => hit || fetch(event.request)));
	if (event.request.mode === 'navigate')
		event.waitUntil(mend());
});
