// The site on 127.0.0.1 as a good static host serves it, for the page's
// benchmarks: every file read and compressed once at start (brotli at
// quality 11, gzip at level 9), the encoding chosen by Accept-Encoding,
// and each response revalidated: Cache-Control: no-cache with a strong
// ETag, answered 304 when it matches.  The file names carry no hash, so
// a host may not let a browser keep them unasked.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, relative, resolve, sep } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

export const cacheControl = 'no-cache';

const types = {
	'.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
	'.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
	'.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.json': 'application/json',
	'.webmanifest': 'application/manifest+json', '.png': 'image/png', '.ico': 'image/x-icon',
	'.txt': 'text/plain; charset=utf-8', '.xml': 'application/xml',
};
// Already compressed: sent as they are.
const packed = new Set(['.png', '.ico', '.jpg', '.jpeg', '.webp', '.woff2', '.gz', '.br']);

function walk(dir) {
	return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
		e.isDirectory() ? walk(join(dir, e.name)) : e.isFile() ? [join(dir, e.name)] : []);
}

// Each file of the site: its path as served and its bytes raw, gzip -9
// and brotli 11.
export function readSite(dir) {
	const site = resolve(dir);
	const files = new Map();
	let all;
	try {
		all = walk(site).sort();
	} catch (e) {
		throw new Error(`${site}: ${e.code === 'ENOENT' ? 'no such folder' : e.message}; build the page first (cmake --workflow --preset web)`);
	}
	for (const file of all) {
		const raw = readFileSync(file);
		const path = `/${relative(site, file).split(sep).join('/')}`;
		const ext = extname(file);
		const entry = {
			path, raw, type: types[ext] ?? 'application/octet-stream',
			etag: `"${createHash('sha256').update(raw).digest('base64url').slice(0, 22)}"`,
			gzip: gzipSync(raw, { level: 9 }),
			br: brotliCompressSync(raw, { params: {
				[constants.BROTLI_PARAM_QUALITY]: 11,
				[constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
				[constants.BROTLI_PARAM_MODE]: /^text|javascript|json|svg|xml/.test(types[ext] ?? '')
					? constants.BROTLI_MODE_TEXT : constants.BROTLI_MODE_GENERIC } }),
			compress: !packed.has(ext),
		};
		files.set(path, entry);
	}
	if (!files.size)
		throw new Error(`${site}: no files; build the page first (cmake --workflow --preset web)`);
	return files;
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

// Serves dir; resolves to { origin, files, log, stop() }.  log has one
// entry per response: path, status, encoding and body bytes.
export function serve(dir) {
	const files = readSite(dir);
	const log = [];
	const http = createServer((req, res) => {
		let path;
		try {
			path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
		} catch {
			path = '';
		}
		if (path.endsWith('/'))
			path += 'index.html';
		const entry = files.get(path);
		if (!entry || (req.method !== 'GET' && req.method !== 'HEAD')) {
			log.push({ path, status: entry ? 405 : 404, encoding: null, bytes: 0 });
			res.writeHead(entry ? 405 : 404, { 'Content-Type': 'text/plain; charset=utf-8',
							   'Cache-Control': cacheControl }).end(entry ? 'GET only\n' : 'Not found\n');
			return;
		}
		const headers = { 'Cache-Control': cacheControl, ETag: entry.etag, Vary: 'Accept-Encoding' };
		if ((req.headers['if-none-match'] ?? '').split(',').some((t) => t.trim().replace(/^W\//, '') === entry.etag)) {
			log.push({ path, status: 304, encoding: null, bytes: 0 });
			res.writeHead(304, headers).end();
			return;
		}
		const enc = encoding(req.headers['accept-encoding'], entry);
		const body = enc ? entry[enc] : entry.raw;
		headers['Content-Type'] = entry.type;
		headers['Content-Length'] = body.length;
		if (enc)
			headers['Content-Encoding'] = enc;
		log.push({ path, status: 200, encoding: enc, bytes: body.length });
		res.writeHead(200, headers).end(req.method === 'HEAD' ? undefined : body);
	});
	return new Promise((resolveServer, reject) => {
		http.once('error', reject);
		http.listen(0, '127.0.0.1', () => resolveServer({
			origin: `http://127.0.0.1:${http.address().port}`,
			files, log,
			stop: () => new Promise((done) => {
				http.close(() => done());
				http.closeAllConnections();
			}),
		}));
	});
}
