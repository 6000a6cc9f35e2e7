// A static server for the site on 127.0.0.1, as any static host would
// serve it, for the browser tests and the benchmark.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';

// A delay holds back the end of the document, where the page's script and
// the module are, so that a press can be made before either has come; stop() takes the
// network away.
export function serve(dir) {
	const site = resolve(dir);
	const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
			'.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.png': 'image/png',
			'.webmanifest': 'application/manifest+json' };
	const server = { requests: [], missing: [], delay: 0 };
	const http = createServer((req, res) => {
		const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
		const file = join(site, path.endsWith('/') ? `${path}index.html` : path);
		server.requests.push(req.url);
		// The page in a frame of a given width, for a browser whose
		// window cannot be made that narrow.
		const frame = new URL(req.url, 'http://x').searchParams.get('frame');
		if (path === '/narrow.html' && frame) {
			res.writeHead(200, { 'Content-Type': 'text/html', 'Cache-Control': 'no-store' }).end(
				`<!doctype html><link rel="icon" href="icon.svg"><body style="margin:0"><iframe src="/" style="border:0;width:${Number(frame)}px;height:880px"></iframe>`);
			return;
		}
		if (!file.startsWith(site) || !existsSync(file) || !extname(file)) {
			server.missing.push(req.url);
			res.writeHead(404).end();
			return;
		}
		const body = readFileSync(file);
		// No HTTP cache: offline, only the service worker can answer.
		res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream',
				     'Cache-Control': 'no-store' });
		const at = extname(file) === '.html' && server.delay ?
			body.indexOf('<script', body.indexOf('</main>')) : -1;
		if (at < 0)
			return res.end(body);
		res.write(body.subarray(0, at));
		setTimeout(() => res.end(body.subarray(at)), server.delay);
	});
	return new Promise((resolve) => http.listen(0, '127.0.0.1', () => {
		server.origin = `http://127.0.0.1:${http.address().port}`;
		server.stop = () => new Promise((done) => {
			http.close(done);
			http.closeAllConnections();
		});
		resolve(server);
	}));
}

