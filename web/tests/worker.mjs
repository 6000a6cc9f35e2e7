// The worker and the host: the page on the hosts it meets, offline, beside
// other applications, across deploys, framed by another site, installed,
// and opened from disk.
//
// | situation | host | promise |
// |---|---|---|
// | offline, also with a query string a link may add | no-store: only the worker can answer | the page answers; no request goes out but the browser's checks of sw.js |
// | beside another application's cache (/other/) and another copy of the page (/money-beta/) | max-age with an ETag | each keeps its cache; the first visit fetches no file twice (not WebKit: its worker under automation refetches) |
// | a second build deployed at /money/ | max-age | its worker takes over; the next visit shows it, from one cache of its own |
// | a third build whose deploy is not complete | max-age | its worker does not install, leaves no cache; the second goes on serving, offline too, at /money/, /money/index.html and /money-beta/?q=1 |
// | the whole run | any | no request left the page's origins; nothing was not found |
// | another site frames the page | _headers' frame-ancestors | the frame does not hold the page (where the driver tells what a frame holds) |
// | installable | | Chromium finds nothing in the way |
// | opened from disk | file: | the status says what serving adds, and how; the page answers |
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { serve } from './host.mjs';
import { agrees, answered, cacheNames, check, controlled, engine, fill, offline, offlineAnswer, pause, rebuild,
	 same, status } from './harness.mjs';

// The worker on an origin shared with others, from a host that lets files
// be cached (max-age and an ETag): another application's cache (at
// /other/) and another copy of the page (at /money-beta/) keep their
// caches when the page at /money/ is visited and when a second build of
// it is deployed; that build is what the next visit shows, from a cache
// that holds it alone; the first visit fetches each file once; and
// offline each copy answers.
async function workerSituations(tab, host, site) {
	const origin = host.origin;
	host.profile = 'max-age';
	host.pages['/other/'] = '<!doctype html><title>other</title><link rel="icon" href="data:,"><script>' +
		"caches.open('other').then((c) => c.put('/other/data', new Response('kept')))" +
		'.then(() => { document.title = "ready"; })</script>';
	await tab.goto(`${origin}/other/`);
	const deadline = Date.now() + 10000;
	while (await tab.eval(() => document.title) !== 'ready' && Date.now() < deadline)
		await new Promise((r) => setTimeout(r, 20));
	host.sites['/money/'] = site;
	host.sites['/money-beta/'] = site;
	const scope = (path) => (k) => k.startsWith(`money ${origin}${path} `);
	for (const path of ['/money/', '/money-beta/']) {
		const before = host.log.length;
		await tab.goto(`${origin}${path}`);
		check(await controlled(tab), `${path}: no service worker within 10 s`);
		const asked = host.log.slice(before).filter((e) => e.status === 200).map((e) => e.url)
			.filter((r) => r.startsWith(path));
		const twice = asked.filter((r, i) => asked.indexOf(r) !== i);
		// WebKit's worker, under automation, does not find the page's
		// files in the HTTP cache, and fetches them again.
		check(twice.length === 0 || engine === 'webkit',
		      `${path}: fetched twice on the first visit: ${twice.join(' ')}`);
	}
	const first = await cacheNames(tab);

	// A second build: the same page laid out again from one changed file.
	const second = rebuild('second');
	host.sites['/money/'] = second;
	// The visit after the deploy still shows the first build, from the
	// cache; its worker finds the new one, which takes over.
	await tab.goto(`${origin}/money/`);
	const updated = await tab.eval(() => new Promise((done) => {
		navigator.serviceWorker.addEventListener('controllerchange', () => done(true));
		navigator.serviceWorker.getRegistration().then((r) => r.update());
		setTimeout(() => done(false), 10000);
	}));
	check(updated, 'the second build\'s worker did not take over within 10 s');
	await tab.reload();
	same(await tab.eval(() => document.querySelector('h1').textContent), 'money, second build',
	     'the visit after the second build\'s worker took over');
	const after = await cacheNames(tab);
	const mine = after.filter(scope('/money/'));
	check(mine.length === 1 && !first.includes(mine[0]),
	      `/money/: want one cache, of the second build: ${JSON.stringify({ first, after })}`);
	for (const kept of [...first.filter((k) => !scope('/money/')(k))])
		check(after.includes(kept), `the cache ${JSON.stringify(kept)} is gone`);

	// A third build whose deploy is not complete: a file that is not the
	// one its worker was built with, even from the server itself.  Its
	// worker does not install, leaves no cache, and the second build goes
	// on serving, offline too.
	const third = rebuild('third');
	writeFileSync(join(third, 'index.html'), `${readFileSync(join(third, 'index.html'), 'utf8')}<!-- half -->`);
	host.sites['/money/'] = third;
	await tab.goto(`${origin}/money/`);
	const installed = await tab.eval(() => navigator.serviceWorker.getRegistration()
		.then((r) => r.update().then(() => r.installing || r.waiting)
			.then((w) => !w ? false : new Promise((done) => {
				w.addEventListener('statechange', () => w.state === 'redundant' ? done(false) :
					w.state === 'activated' && done(true));
				setTimeout(() => done(null), 10000);
			}))).catch(() => false));
	check(installed === false, `the third build's worker, with a file not its own: installed ${installed}`);
	same(JSON.stringify(await cacheNames(tab)), JSON.stringify(after), 'the caches after the third build\'s failed install');

	await offline(host, async () => {
		for (const [path, title] of [['/money/', 'money, second build'], ['/money/index.html', 'money, second build'],
					     ['/money-beta/?q=1', 'money']]) {
			await tab.goto(`${origin}${path}`);
			await offlineAnswer(tab, path);
			same(await tab.eval(() => document.querySelector('h1').textContent), title, `offline, ${path}`);
		}
	});
	host.profile = 'no-store';
}

export default async function worker({ tab, host, url, site, origins }) {
	await tab.goto(url);
	// Offline: once the service worker controls the page, take the
	// network away, reload, answer; and with a query string a link may
	// add.  No request may reach the server meanwhile.
	check(await controlled(tab), 'no service worker controls the page within 10 s');
	await offline(host, async () => {
		for (const u of [url, `${url}?from=link`]) {
			await tab.goto(u);
			await offlineAnswer(tab, u);
		}
	});

	await workerSituations(tab, host, site);

	// Nothing left the page's origin: neither what the browser asked for
	// (where its driver tells) nor what the page loaded.
	const loaded = await tab.eval(() => performance.getEntriesByType('resource').map((e) => e.name)
		.concat([location.href]));
	for (const u of [...(tab.requests ?? []), ...loaded])
		check([host.origin, ...origins].some((o) => u.startsWith(`${o}/`)) || u.startsWith('data:'),
		      `a request left the origin: ${u}`);
	const missing = host.log.filter((e) => e.status === 404).map((e) => e.url);
	check(missing.length === 0, `not found: ${missing.join(' ')}`);

	// Another site cannot show the page in a frame, as the host's
	// headers say (frame-ancestors): where the driver tells what a frame
	// holds.
	if (tab.frames) {
		const other = await serve(site);
		other.pages['/frame.html'] = `<!doctype html><title>framed</title><link rel="icon" href="data:,"><iframe src="${url}"></iframe>`;
		await tab.goto(`${other.origin}/frame.html`);
		// Once the frame holds a document: the page, or the browser's
		// word that it was refused.
		const deadline = Date.now() + 10000;
		let framed;
		while (!(framed = await tab.frames()).some((f) => f && f !== 'about:blank') && Date.now() < deadline)
			await pause(20);
		check(framed.length === 1 && framed[0] !== url, `another site shows the page in a frame: ${framed.join(' ')}`);
		await other.stop();
		await tab.goto(url);
	}

	// Installable: a manifest, its icons and a worker, as Chromium wants
	// them (the other engines do not tell).
	if (tab.installability) {
		const errors = await tab.installability();
		check(errors.length === 0, `not installable: ${JSON.stringify(errors)}`);
	}

	// Opened from disk, the page says what serving it adds, and answers.
	await tab.goto(pathToFileURL(join(site, 'index.html')).href);
	const state = await status(tab);
	check(state.includes('python3 -m http.server -b 127.0.0.1 -d build/web/site'),
	      `from disk, the status says how to serve the page: ${JSON.stringify(state)}`);
	await fill(tab, 'amount', '40');
	await fill(tab, 'rate', '4.37');
	await tab.key('Enter');
	agrees(await answered(tab, 0), '40', '4.37');
}
