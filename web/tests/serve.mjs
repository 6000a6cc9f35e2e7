// A static server on 127.0.0.1, as a static host would serve the site, for
// the browser tests and the benchmark.
//
//   const server = await serve(site)   the site at /
//   server.sites['/money/'] = other    another site, or another build, at a
//                                      path; changed at any time (a deploy)
//   server.caching = 'no-store'        no HTTP cache, so that offline only
//                                      the service worker can answer; or
//                                      'max-age': max-age=600 and an ETag,
//                                      as many static hosts send
//   server.delay = ms                  holds back the end of the document,
//                                      where the page's script and the
//                                      module are, so that a press can be
//                                      made before either has come; with
//   server.hold = 'module'             the module alone
//   server.offline = true              takes the network away: a request
//                                      is counted in server.refused and its
//                                      connection dropped
//   server.downloads                   the URLs of the files sent whole
//                                      (not a 304)
//   server.pages[path] = html          a page of the test's own
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
		'.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.png': 'image/png',
		'.webmanifest': 'application/manifest+json' };

// The headers that the site's _headers file asks a host to send with every
// file ("/*"), as a well-configured host sends them.
function hostHeaders(site) {
	const file = join(site, '_headers');
	const headers = {};
	if (existsSync(file))
		for (const [, name, value] of readFileSync(file, 'utf8').matchAll(/^ +([\w-]+): (.*)$/gm))
			headers[name] = value;
	return headers;
}

export function serve(dir) {
	const server = { sites: { '/': resolve(dir) }, pages: {}, caching: 'no-store', delay: 0,
			 offline: false, downloads: [], refused: [], missing: [] };
	const http = createServer((req, res) => {
		if (server.offline) {
			server.refused.push(req.url);
			req.socket.destroy();
			return;
		}
		const url = new URL(req.url, 'http://x');
		const path = normalize(decodeURIComponent(url.pathname));
		if (server.pages[path] !== undefined) {
			res.writeHead(200, { 'Content-Type': 'text/html', 'Cache-Control': 'no-store' })
				.end(server.pages[path]);
			return;
		}
		// The page in a frame of a given width, for a browser whose
		// window cannot be made that narrow.
		const frame = url.searchParams.get('frame');
		if (path === '/narrow.html' && frame) {
			res.writeHead(200, { 'Content-Type': 'text/html', 'Cache-Control': 'no-store' }).end(
				`<!doctype html><link rel="icon" href="icon.svg"><body style="margin:0"><iframe src="/" style="border:0;width:${Number(frame)}px;height:880px"></iframe>`);
			return;
		}
		// The site whose path is the longest that the request's starts with.
		const at = Object.keys(server.sites).filter((p) => path.startsWith(p))
			.sort((a, b) => b.length - a.length)[0];
		const site = at && server.sites[at];
		const file = site && join(site, path.slice(at.length - 1).replace(/\/$/, '/index.html'));
		if (!file || !file.startsWith(site) || !existsSync(file) || !statSync(file).isFile()) {
			server.missing.push(req.url);
			res.writeHead(404).end();
			return;
		}
		const body = readFileSync(file);
		const headers = { ...hostHeaders(site),
				  'Content-Type': types[extname(file)] ?? 'application/octet-stream' };
		if (server.caching === 'max-age') {
			headers['Cache-Control'] = 'max-age=600';
			headers.ETag = `"${createHash('sha256').update(body).digest('hex').slice(0, 32)}"`;
			if (req.headers['if-none-match'] === headers.ETag) {
				res.writeHead(304, headers).end();
				return;
			}
		} else {
			headers['Cache-Control'] = 'no-store';
		}
		res.writeHead(200, headers);
		server.downloads.push(req.url);
		const held = extname(file) !== '.html' || !server.delay ? -1 : server.hold === 'module' ?
			body.indexOf('<script id="module"') : body.indexOf('<script', body.indexOf('</main>'));
		if (held < 0)
			return res.end(body);
		res.write(body.subarray(0, held));
		setTimeout(() => res.end(body.subarray(held)), server.delay);
	});
	return new Promise((done) => http.listen(0, '127.0.0.1', () => {
		server.origin = `http://127.0.0.1:${http.address().port}`;
		server.stop = () => new Promise((stopped) => {
			http.close(stopped);
			http.closeAllConnections();
		});
		done(server);
	}));
}
