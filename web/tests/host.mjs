// One static host on 127.0.0.1 for the page's tests and its benchmark.  It
// serves a site as a static host would, in one of the ways hosts differ,
// each a named profile: another profile is one more entry of the table.
//
//   const host = await serve(site, profile)   the site at /, served by the
//                                             profile of that name
//   host.profile = 'max-age'                  another profile, from the next
//                                             request on
//   host.sites['/money/'] = other             another site, or another build,
//                                             at a path; changed at any time
//                                             (a deploy)
//   host.pages[path] = text                   a page of the test's own (or
//                                             a script, by its name)
//   host.hold = 'tail'                        holds back the end of each
//                                             document sent, where the page's
//                                             script and the module are, so
//                                             that a press can be made before
//                                             either has come; 'module', the
//                                             module alone
//   host.release()                            sends what is held back
//   host.offline = true                       takes the network away: each
//                                             connection is dropped
//   host.cut                                  set by the cut-off profile once
//                                             it has sent sw.js; cleared by
//                                             the test
//   host.log                                  one entry per request: url,
//                                             path, status (a number, or
//                                             'dropped'), encoding, bytes
//
// /narrow.html?frame=W&height=H&page=P is the page at P (by default /) in
// a frame W px wide (and H px high, by default 880), for a browser whose
// window cannot be made that small.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, relative, resolve, sep } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

// What each profile sends.  cacheControl: the header on every response;
// etag: a strong ETag, and 304 for a request that has it; compress: brotli
// or gzip by Accept-Encoding; charset: the one Content-Type names for text;
// type: false for no Content-Type at all; script: the type of a script
// (sw.js), where it is not JavaScript's; headers: the headers the site's
// _headers asks for; vary: a Vary header; redirect: dir/ answered with a
// redirect to dir/index.html; alter: what the host does to a document
// before it sends it; cut: every connection dropped once sw.js has been
// sent (host.cut); drop: every request whose URL it matches dropped;
// missing: every path it matches not found, answered with its name's type;
// quota: sw.js sent with a first line that makes every
// write into a cache fail, as a browser whose storage is full does (it
// also makes sw.js another file than the build's).
const noStore = { cacheControl: 'no-store', etag: false, compress: false, charset: null, headers: true };
export const profiles = {
	// No HTTP cache at all, so that offline only the service worker can
	// answer; the headers of _headers, as a well-configured host sends
	// them; text/html with no charset.  The tests' host.
	'no-store': noStore,
	// max-age with an ETag, as many static hosts send.  Its responses vary
	// by the cookie, which the tests change before they take the network
	// away (harness.mjs, offline): the HTTP cache then cannot answer for
	// the worker.
	'max-age': { ...noStore, cacheControl: 'max-age=600', etag: true, vary: 'Cookie' },
	// A good host for a slow phone: every file compressed (brotli at
	// quality 11, gzip at level 9) and revalidated on each visit, with
	// no-cache and a strong ETag.  The file names carry no hash, so a host
	// may not let a browser keep them unasked.  The benchmark's host.
	good: { cacheControl: 'no-cache', etag: true, compress: true, charset: 'utf-8', headers: false },
	// A charset that is not the document's, as a host set up for another
	// language sends.
	'iso-8859-1': { ...noStore, charset: 'iso-8859-1' },
	'windows-1251': { ...noStore, charset: 'windows-1251' },
	// One whose escapes (ESC, SO, SI) shift into other characters.
	'iso-2022-jp': { ...noStore, charset: 'iso-2022-jp' },
	// No Content-Type at all: with the nosniff of _headers, and without it,
	// where the browser sniffs the type.
	'no-type': { ...noStore, type: false },
	'no-type-sniffed': { ...noStore, type: false, headers: false },
	// Scripts as plain text, as a server whose table of types has no .js
	// sends them.
	'plain-script': { ...noStore, script: 'text/plain' },
	// sw.js left out of a deploy, its not found answered with the type its
	// name has, as a server that types a response by its path, before it
	// looks for the file, sends it.
	'sw-missing': { ...noStore, missing: /\/sw\.js$/ },
	redirect: { ...noStore, redirect: true },
	// Hosts that alter the document: one that injects a script (analytics,
	// a live reload), and a minifier (comments, and white space between
	// tags).
	injects: { ...noStore, alter: (h) => h.replace('</body>', '<script>/* the host\'s */</script></body>') },
	minifies: { ...noStore, alter: (h) => h.replace(/<!--[^]*?-->/g, '').replace(/>\s+</g, '><') },
	// A deploy cut off half-way, once sw.js has been sent.
	'cut-off': { ...noStore, cut: true },
	// A network that drops as sw.js is fetched, a passing failure.
	'sw-dropped': { ...noStore, drop: /\/sw\.js(\?|$)/ },
	quota: { ...noStore, quota: true },
	// A site's path without its slash answered with its document, as
	// nginx's try_files $uri $uri/index.html does: the page's relative
	// links then lead to the host's root.
	slashless: { ...noStore, slashless: true },
};

// What the quota profile puts before sw.js.
const full = 'Cache.prototype.put = () => Promise.reject(new DOMException(' +
	'\'The quota has been exceeded.\', \'QuotaExceededError\'));\n';

const types = {
	'.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
	'.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.json': 'application/json',
	'.webmanifest': 'application/manifest+json', '.png': 'image/png', '.ico': 'image/x-icon',
	'.txt': 'text/plain', '.xml': 'application/xml',
};
// Already compressed: sent as they are.
const packed = new Set(['.png', '.ico', '.jpg', '.jpeg', '.webp', '.woff2', '.gz', '.br']);

// A file's bytes raw, gzip -9 and brotli 11, kept by its content; each
// compressed once, when it is first asked for.
const packs = new Map();
function pack(raw, ext) {
	const key = `${ext} ${createHash('sha256').update(raw).digest('base64')}`;
	if (!packs.has(key)) {
		const made = {};
		const once = (name, f) => () => (made[name] ??= f());
		const gzip = once('gzip', () => gzipSync(raw, { level: 9 }));
		const br = once('br', () => brotliCompressSync(raw, { params: {
			[constants.BROTLI_PARAM_QUALITY]: 11,
			[constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
			[constants.BROTLI_PARAM_MODE]: /^text|javascript|json|svg|xml/.test(types[ext] ?? '')
				? constants.BROTLI_MODE_TEXT : constants.BROTLI_MODE_GENERIC } }));
		packs.set(key, {
			raw, get gzip() { return gzip(); }, get br() { return br(); },
			etag: `"${createHash('sha256').update(raw).digest('base64url').slice(0, 22)}"`,
			compress: !packed.has(ext),
		});
	}
	return packs.get(key);
}

function walk(dir) {
	return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
		e.isDirectory() ? walk(join(dir, e.name)) : e.isFile() ? [join(dir, e.name)] : []);
}

// Each file of a site, by its path as served: its bytes raw, gzip -9 and
// brotli 11, compressed now, so that serving them later costs no time.
// For the benchmark's table of what each file costs.
export function siteFiles(dir) {
	const site = resolve(dir);
	let all;
	try {
		all = walk(site).sort();
	} catch (e) {
		throw new Error(`${site}: ${e.code === 'ENOENT' ? 'no such folder' : e.message}; build the page first (cmake --workflow --preset web)`);
	}
	if (!all.length)
		throw new Error(`${site}: no files; build the page first (cmake --workflow --preset web)`);
	const files = new Map(all.map((f) => [`/${relative(site, f).split(sep).join('/')}`, pack(readFileSync(f), extname(f))]));
	for (const f of files.values())
		void [f.gzip, f.br];
	return files;
}

// The headers that the site's _headers file asks a host to send with the
// file at path (its path within the site), read as the hosts that take
// the file read it: a line of its own names a path, where * stands for
// anything; the indented lines under it are the headers of each file that
// it names.
function hostHeaders(site, path) {
	const file = join(site, '_headers');
	const headers = {};
	if (!existsSync(file))
		return headers;
	let applies = false;
	for (const line of readFileSync(file, 'utf8').split('\n')) {
		const header = /^\s+([\w-]+):\s*(.*)$/.exec(line);
		if (header && applies)
			headers[header[1]] = header[2];
		else if (!header && line.trim())
			applies = new RegExp(`^${line.trim().split('*').map((p) => p.replace(/[.?+^$()[\]{}|\\]/g, '\\$&')).join('.*')}$`).test(path);
	}
	return headers;
}

// The encoding to send: brotli, then gzip, of those the client accepts
// (q=0 refuses one), when it is smaller than the file itself.
function encoding(header, entry) {
	if (!entry.compress)
		return null;
	const accepted = new Map();
	for (const part of (header ?? '').split(',')) {
		const [name, ...params] = part.trim().toLowerCase().split(';');
		const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
		if (name)
			accepted.set(name, q ? Number(q.slice(2)) : 1);
	}
	const ok = (name) => (accepted.get(name) ?? accepted.get('*') ?? 0) > 0;
	for (const name of ['br', 'gzip'])
		if (ok(name) && entry[name].length < entry.raw.length)
			return name;
	return null;
}

export function serve(dir, profile = 'no-store') {
	const held = [];
	const host = { sites: { '/': resolve(dir) }, pages: {}, profile, hold: null, offline: false, cut: false, log: [],
		       release: () => held.splice(0).forEach((f) => f()) };
	const http = createServer((req, res) => {
		const p = profiles[host.profile];
		if (!p)
			throw new Error(`no host profile ${host.profile}`);
		const entry = { url: req.url, path: '', status: 0, encoding: null, bytes: 0 };
		host.log.push(entry);
		if (host.offline || (p.cut && host.cut) || p.drop?.test(req.url)) {
			entry.status = 'dropped';
			req.socket.destroy();
			return;
		}
		const typed = (type) => p.charset && /^text\/|javascript/.test(type) ? `${type}; charset=${p.charset}` : type;
		const send = (status, headers, body) => {
			entry.status = status;
			if (headers['Content-Type'])
				headers['Content-Type'] = typed(headers['Content-Type']);
			entry.bytes = body?.length ?? 0;
			res.writeHead(status, { 'Cache-Control': p.cacheControl, ...headers });
			res.end(req.method === 'HEAD' ? undefined : body);
		};
		const url = new URL(req.url, 'http://x');
		let path;
		try {
			path = entry.path = normalize(decodeURIComponent(url.pathname));
		} catch {
			return send(400, { 'Content-Type': 'text/plain' }, 'Bad request\n');
		}
		if (host.pages[path] !== undefined)
			return send(200, { 'Content-Type': types[extname(path)] ?? 'text/html', 'Cache-Control': 'no-store' },
				host.pages[path]);
		if (p.missing?.test(path))
			return send(404, { 'Content-Type': types[extname(path)] }, 'Not found\n');
		const frame = url.searchParams.get('frame');
		if (path === '/narrow.html' && frame)
			return send(200, { 'Content-Type': 'text/html', 'Cache-Control': 'no-store' },
				`<!doctype html><link rel="icon" href="icon.svg"><body style="margin:0"><iframe src="${encodeURI(url.searchParams.get('page') ?? '/')}" style="border:0;width:${Number(frame)}px;height:${Number(url.searchParams.get('height') ?? 880)}px"></iframe>`);
		if (p.slashless && host.sites[`${path}/`])
			path = `${path}/`;
		// The site whose path is the longest that the request's starts with.
		const at = Object.keys(host.sites).filter((s) => path.startsWith(s))
			.sort((a, b) => b.length - a.length)[0];
		const site = at && host.sites[at];
		const file = site && join(site, path.slice(at.length - 1).replace(/\/$/, '/index.html'));
		if (!file || !file.startsWith(site) || !existsSync(file) || !statSync(file).isFile())
			return send(404, { 'Content-Type': 'text/plain' }, 'Not found\n');
		if (req.method !== 'GET' && req.method !== 'HEAD')
			return send(405, { 'Content-Type': 'text/plain' }, 'GET only\n');
		if (p.redirect && path.endsWith('/'))
			return send(301, { Location: `${path}index.html${url.search}`, 'Content-Type': 'text/plain' }, 'Moved\n');
		entry.path = path.replace(/\/$/, '/index.html');
		const ext = extname(file);
		let raw = readFileSync(file);
		if (p.alter && ext === '.html')
			raw = Buffer.from(p.alter(raw.toString('utf8')));
		if (p.quota && path.endsWith('/sw.js'))
			raw = Buffer.concat([Buffer.from(full), raw]);
		const f = pack(raw, ext);
		const type = (ext === '.js' && p.script) || (types[ext] ?? 'application/octet-stream');
		const headers = { ...(p.headers ? hostHeaders(site, path.slice(at.length - 1)) : {}) };
		if (p.type !== false)
			headers['Content-Type'] = type;
		if (p.etag) {
			headers.ETag = f.etag;
			if ((req.headers['if-none-match'] ?? '').split(',').some((t) => t.trim().replace(/^W\//, '') === f.etag))
				return send(304, headers);
		}
		// The end of the document held back, sent as it is.
		const cut = ext !== '.html' || !host.hold ? -1 : host.hold === 'module' ?
			f.raw.indexOf('<script id="module"') : f.raw.indexOf('<script', f.raw.indexOf('</main>'));
		const enc = cut < 0 && p.compress ? encoding(req.headers['accept-encoding'], f) : null;
		if (p.compress || p.vary)
			headers.Vary = [p.compress && 'Accept-Encoding', p.vary].filter(Boolean).join(', ');
		if (enc)
			headers['Content-Encoding'] = entry.encoding = enc;
		const body = enc ? f[enc] : f.raw;
		headers['Content-Length'] = body.length;
		if (cut < 0) {
			send(200, headers, body);
			if (p.cut && path.endsWith('/sw.js'))
				host.cut = true;
			return;
		}
		entry.status = 200;
		entry.bytes = body.length;
		if (headers['Content-Type'])
			headers['Content-Type'] = typed(headers['Content-Type']);
		res.writeHead(200, { 'Cache-Control': p.cacheControl, ...headers });
		// The last bytes before the cut one at a time, as a slow network
		// sends them: Firefox 153 may leave what it received last of a
		// document unparsed until more comes (one held load in 200 under
		// load: its fields never shown, though each byte had been read),
		// and each byte more makes it parse what it has.
		let sent = Math.max(0, cut - 8), timer;
		res.write(body.subarray(0, sent));
		const next = () => {
			if (sent < cut && !res.destroyed) {
				res.write(body.subarray(sent, ++sent));
				timer = setTimeout(next, 25);
			}
		};
		timer = setTimeout(next, 25);
		held.push(() => {
			clearTimeout(timer);
			if (!res.destroyed)
				res.end(body.subarray(sent));
		});
	});
	return new Promise((done, reject) => {
		http.once('error', reject);
		http.listen(0, '127.0.0.1', () => {
			host.origin = `http://127.0.0.1:${http.address().port}`;
			host.stop = () => new Promise((stopped) => {
				http.close(() => stopped());
				http.closeAllConnections();
			});
			done(host);
		});
	});
}
