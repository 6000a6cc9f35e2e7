// The site on Debian's web servers, each with the build's configuration
// (servers.mjs), checked through HTTP as a browser would meet it, with no
// browser: on each server,
//
//   - every file of the site comes with the headers of _headers,
//     Cache-Control: no-cache and its type;
//   - compression is offered: gzip, and brotli where the server has it
//     (zstd from Caddy, which has none), at the sizes zlib and brotli give;
//   - a revalidation with the ETag, and with If-Modified-Since, gets a
//     304, for a compressed response too (which Apache's ETag breaks
//     unless the build's file mends it), and the access log counts them;
//   - /money redirects to /money/, its query string kept, and
//     /money/index.html is the document;
//   - neither _headers nor any configuration is served;
//   - no header but the build's and the server's own: the test's own
//     configuration may set none, and servers.mjs refuses one that does;
//   - a second build deployed is served, with its own policy; taken
//     offline, the server refuses connections, and then answers again.
//
//   node serving.mjs SITE HOSTING SOURCE MODULE NODE_MODULES OUTDIR [SERVER...]
//
// SITE and HOSTING are the build's; SOURCE, MODULE and NODE_MODULES make
// the second build in OUTDIR, as build.mjs does.  By default every server.
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { extname, join, relative, resolve, sep } from 'node:path';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { types } from '../hosting.js';
import { made, written } from './figures.mjs';
import { configure, names, nginxBrotli, start } from './servers.mjs';

const [site, hosting, source, module, modules, outdir, ...chosen] = process.argv.slice(2).map((a, i) => i < 6 ? resolve(a) : a);
if (!outdir) {
	console.error('usage: node serving.mjs SITE HOSTING SOURCE MODULE NODE_MODULES OUTDIR [SERVER...]');
	process.exit(2);
}
const servers = chosen.length ? chosen : names;

let failures = 0;
let current = '';
const check = (ok, what) => {
	if (!ok) {
		failures++;
		console.log(`FAIL ${current}: ${what}`);
	}
	return ok;
};

// A GET as a browser sends it, with these headers: the response, its
// body as sent and as decoded.
function get(url, headers = {}) {
	return new Promise((done, fail) => {
		const req = request(url, { headers }, (res) => {
			const parts = [];
			res.on('data', (d) => parts.push(d));
			res.on('end', () => {
				const body = Buffer.concat(parts);
				const enc = res.headers['content-encoding'];
				let decoded = body;
				try {
					decoded = enc === 'gzip' ? gunzipSync(body) : enc === 'br' ? brotliDecompressSync(body) : enc === 'zstd' ? zstd(body) : body;
				} catch (e) {
					decoded = Buffer.from(`(not ${enc}: ${e.message})`);
				}
				done({ status: res.statusCode, headers: res.headers, body, decoded });
			});
		});
		req.on('error', fail);
		req.setTimeout(10000, () => req.destroy(new Error(`${url}: no answer in 10 s`)));
		req.end();
	});
}
// Node 18 and 20 have no zstd: a body in it is checked by its size alone.
const zstd = (body) => body;

const walk = (d) => readdirSync(d, { withFileTypes: true }).flatMap((e) =>
	e.isDirectory() ? walk(join(d, e.name)) : [join(d, e.name)]);

// The headers that _headers asks for every file, as the static hosts that
// read it read it.
function asked(dir) {
	const headers = {};
	for (const line of readFileSync(join(dir, '_headers'), 'utf8').split('\n')) {
		const m = /^\s+([\w-]+):\s*(.*)$/.exec(line);
		if (m)
			headers[m[1].toLowerCase()] = m[2];
		else if (line.trim() && line.trim() !== '/*')
			throw new Error(`${dir}/_headers: a path other than /*: ${line}`);
	}
	return headers;
}
const typeOf = Object.fromEntries(types.map(([ext, type]) => [`.${ext}`, type]));

// What a server sends of its own, beside the build's headers: anything
// else comes from a configuration.
const own = new Set(['date', 'server', 'connection', 'keep-alive', 'content-length', 'transfer-encoding', 'etag',
	'last-modified', 'accept-ranges', 'vary', 'content-encoding', 'content-type', 'location']);

// A second build, another style and so another policy, as build.mjs
// makes it.
function secondBuild() {
	const dir = join(outdir, 'second');
	rmSync(dir, { recursive: true, force: true });
	mkdirSync(dir, { recursive: true });
	cpSync(source, join(dir, 'source'), { recursive: true, filter: (f) => !f.includes(`${sep}tests`) });
	writeFileSync(join(dir, 'source', 'style.css'), `${readFileSync(join(source, 'style.css'), 'utf8')}\nmain { outline: 0; }\n`);
	const r = spawnSync(process.execPath, [join(dir, 'source', 'build.mjs'), join(dir, 'source'), module, modules,
		join(dir, 'site'), join(dir, 'site.json'), join(dir, 'hosting')], { encoding: 'utf8' });
	if (r.status !== 0)
		throw new Error(`the second build: ${r.stderr}`);
	return { site: join(dir, 'site'), hosting: join(dir, 'hosting') };
}

// What the build's document takes at each level, as zlib and brotli make it.
const document = readFileSync(join(site, 'index.html'));
const sizeAt = new Map();
const figure = (kind, level) => sizeAt.get(`${kind} ${level}`) ??
	sizeAt.set(`${kind} ${level}`, made(document, kind, level)).get(`${kind} ${level}`);
// The compression each server offers with the build's configuration, and
// the levels it compresses at, as HOSTING.md says.
const offers = {
	nginx: { gzip: 6, ...(existsSync(nginxBrotli) && { br: 6 }) }, apache: { gzip: 6, br: 5 }, 'apache-htaccess': { gzip: 6, br: 5 },
	lighttpd: { gzip: 6, br: 5 }, caddy: { gzip: null, zstd: null },
};

const second = secondBuild();
const want = asked(site), wantSecond = asked(second.site);
const files = walk(site).map((f) => relative(site, f).split(sep).join('/')).filter((f) => f !== '_headers');
const path = '/money/';
for (const name of servers) {
	current = name;
	const began = Date.now();
	// A configuration of the test's that sets a header is refused.
	const header = { nginx: 'add_header X-Test 1;', apache: 'Header set X-Test 1', 'apache-htaccess': 'Header set X-Test 1',
		lighttpd: 'setenv.set-response-header = ( "X-Test" => "1" )', caddy: 'header X-Test 1' }[name];
	let refused = '';
	try {
		const c = configure(name, { site, hosting, extra: header });
		rmSync(c.dir, { recursive: true, force: true });
	} catch (e) {
		refused = e.message;
	}
	check(/sets a header/.test(refused), `a configuration of the test's own that sets a header (${header}) was not refused: ${refused}`);

	const s = await start(name, { site, hosting, path });
	const said = [];
	try {
		const url = (f) => `${s.url}${f}`;
		const extra = new Set();
		const headersOf = (f, r) => {
			for (const h of Object.keys(r.headers))
				if (!own.has(h) && !(h in want) && h !== 'cache-control')
					extra.add(`${h} (${f})`);
		};
		// Every file, each with the headers of _headers and its type.
		for (const f of files) {
			const r = await get(url(f), { 'accept-encoding': 'identity' });
			headersOf(f, r);
			check(r.status === 200, `${f}: ${r.status}`);
			check(r.body.equals(readFileSync(join(site, f))), `${f}: not the file's bytes`);
			for (const [h, v] of Object.entries(want))
				check(r.headers[h] === v, `${f}: ${h}: ${r.headers[h]}`);
			check(r.headers['cache-control'] === 'no-cache', `${f}: Cache-Control: ${r.headers['cache-control']}`);
			const type = (r.headers['content-type'] ?? '').split(';')[0].trim();
			check(type === typeOf[extname(f)], `${f}: Content-Type: ${r.headers['content-type']}, want ${typeOf[extname(f)]}`);
			check(r.headers.etag && r.headers['last-modified'], `${f}: ETag ${r.headers.etag}, Last-Modified ${r.headers['last-modified']}`);
		}
		said.push(`${files.length} files with the headers of _headers, no-cache and their types`);

		// The document and the worker, compressed as offered, and revalidated
		// in each encoding, with the ETag and with the date.
		let revalidations = 0;
		const sizes = [];
		for (const enc of ['identity', 'gzip', 'br', 'zstd']) {
			for (const f of ['', 'sw.js']) {
				const file = readFileSync(join(site, f || 'index.html'));
				const r = await get(url(f), { 'accept-encoding': enc });
				headersOf(f || '/', r);
				const offered = enc === 'identity' || enc in offers[name];
				const got = r.headers['content-encoding'] ?? 'identity';
				check(got === (offered ? enc : 'identity'), `${f || path}: asked for ${enc}, got ${got}`);
				if (got !== 'identity' && got !== 'zstd')
					check(r.decoded.equals(file), `${f || path}: its ${got} is not the file`);
				if (got !== 'identity')
					check(/accept-encoding/i.test(r.headers.vary ?? ''), `${f || path}: ${got} without Vary: Accept-Encoding`);
				if (!f && got !== 'identity') {
					sizes.push(`${got} ${written(r.body.length)}`);
					const level = offers[name][got];
					const stated = level && figure(got === 'br' ? 'brotli' : got, level);
					if (level)
						check(stated && Math.abs(r.body.length - stated) <= stated / 100,
						      `the document in ${got} at ${level}: ${r.body.length} bytes, not the ${stated} it takes`);
				}
				for (const [h, v] of [['if-none-match', r.headers.etag], ['if-modified-since', r.headers['last-modified']]]) {
					if (!check(v, `${f || path} in ${got}: no ${h === 'if-none-match' ? 'ETag' : 'Last-Modified'} to revalidate with`))
						continue;
					const again = await get(url(f), { 'accept-encoding': enc, [h]: v });
					revalidations++;
					check(again.status === 304, `${f || path} in ${got}, revalidated with ${h}: ${v}: ${again.status}, not 304`);
					check(again.body.length === 0, `${f || path}: a 304 with a body`);
					headersOf(`${f || '/'}, 304`, again);
				}
			}
		}
		said.push(`the document ${sizes.join(', ')} bytes`);
		const log = await s.log();
		const notModified = log.filter((e) => e.status === 304).length;
		check(notModified === revalidations, `the access log has ${notModified} responses 304, not the ${revalidations} revalidations made`);
		check(log.length && log.every((e) => typeof e.url === 'string' && e.url.startsWith(path) && Number.isInteger(e.bytes)),
		      `the access log's entries: ${JSON.stringify(log.slice(0, 3))}`);
		said.push(`${notModified} revalidations 304, by the access log`);

		// The path without its slash, and the document by its name.
		for (const [from, to] of [['/money', path], ['/money?a=1', `${path}?a=1`]]) {
			const r = await get(`${s.origin}${from}`);
			const location = r.headers.location && new URL(r.headers.location, s.origin).href;
			check([301, 308].includes(r.status) && location === `${s.origin}${to}`, `${from}: ${r.status} to ${r.headers.location}`);
		}
		const named = await get(url('index.html'), { 'accept-encoding': 'identity' });
		check(named.status === 200 && named.body.equals(readFileSync(join(site, 'index.html'))) &&
		      named.headers['content-type']?.startsWith('text/html'), `${path}index.html: ${named.status}, not the document`);
		said.push(`/money ${(await get(`${s.origin}/money`)).status}`);

		// Nothing that is not the site's own.
		const hidden = ['_headers', '.htaccess', 'htaccess', 'money.conf', 'money-build.conf', 'money.caddy', 'money-build.caddy',
			'nginx/money-build.conf', '../hosting/nginx/money-build.conf', '..%2fhosting%2fnginx%2fmoney-build.conf'];
		const statuses = [];
		for (const f of hidden) {
			const r = await get(url(f));
			statuses.push(r.status);
			check([403, 404, 400].includes(r.status), `${f}: ${r.status}, served`);
		}
		said.push(`_headers ${statuses[0]}`);
		check(extra.size === 0, `headers that neither the build nor the server sets: ${[...extra].join(', ')}`);

		// A second build, deployed: its document, with its own policy.
		await s.deploy(second.site, second.hosting);
		const next = await get(url(''), { 'accept-encoding': 'identity' });
		check(next.body.equals(readFileSync(join(second.site, 'index.html'))), 'the second build deployed: not its document');
		check(next.headers['content-security-policy'] === wantSecond['content-security-policy'] &&
		      wantSecond['content-security-policy'] !== want['content-security-policy'],
		      `the second build deployed: its policy is ${next.headers['content-security-policy']}`);
		// Offline, and back.
		await s.offline(true);
		const refusedNow = await get(url('')).then((r) => `${r.status}`, (e) => e.code);
		check(refusedNow === 'ECONNREFUSED', `offline: ${refusedNow}`);
		await s.offline(false);
		const back = await get(url(''), { 'accept-encoding': 'identity' });
		check(back.status === 200 && back.body.equals(next.body), `back online: ${back.status}`);
		said.push('a second build deployed, offline and back');
	} catch (e) {
		check(false, e.stack ?? e);
	} finally {
		await s.stop();
	}
	console.log(`${name}: ${said.join('; ')}: ${((Date.now() - began) / 1000).toFixed(1)} s`);
}
console.log(failures ? `${failures} failed` : `passed on ${servers.join(', ')}`);
process.exit(failures ? 1 : 0);
