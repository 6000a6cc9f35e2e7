// The worker and the host: the page on the hosts it meets, offline, beside
// other applications, across deploys, framed by another site, installed,
// and opened from disk.  Offline, the network is taken away after a new
// cookie by which the max-age host's responses vary, so that only the
// worker's cache can answer; each cache is read whole (every file, its
// hash), not only its name.
//
// | situation | host | promise |
// |---|---|---|
// | a first visit, then offline at /, /index.html and with a query string a link may add | no-store; good (compressed, revalidated); max-age; a redirect of / to /index.html | a worker controls the page; its cache holds every file with its hash, none marked redirected; offline the page answers at each; no request goes out but the browser's checks of sw.js |
// | a first visit, sw.js dropped on its way | sw-dropped | the status says nothing |
// | a first visit | a host that injects a script; a minifier; a browser whose storage is full (quota); sw.js as text/plain, which every engine refuses; sw.js not found, with a JavaScript type; no Content-Type (sniffed), where the engine refuses sw.js without a JavaScript type (Chromium, Firefox; WebKit takes it, and keeps the page as above) | no worker is active, and no cache of the page is left; the status says that this copy works online only, and why (its files not as built; no room); the page answers |
// | beside another application's cache (/other/) and another copy of the page (/money-beta/) | max-age with an ETag | each keeps its cache; the first visit fetches no file twice (not WebKit: its worker under automation refetches); offline, /money/ is the page's own, not the one the other application keeps for that path |
// | a second build deployed at /money/ | max-age | its worker takes over; the next visit shows it, from one cache of its own that holds it whole |
// | a third build whose deploy is not complete | max-age | its worker does not install, leaves no cache; the page the second serves says nothing of it; the second goes on serving, whole, offline too, at /money/, /money/index.html and /money-beta/?q=1, where a file that only the HTTP cache holds cannot be had |
// | a deploy of sw.js alone, and of an icon alone, each cut off once sw.js has been sent | cut-off | the new worker does not install; the cache of the one that serves is whole; offline the page answers |
// | the same deploys, complete | no-store | the new worker takes over, from a cache that holds the new build whole |
// | a deploy of sw.js alone, and the same build, onto a browser whose storage is full (the same build's sw.js, altered by the host, is of the same version) | quota | the cache of the one that serves is whole, whether the new worker installs or not; offline the page answers |
// | a first visit onto a cache of its version that an install cut off left | no-store | the worker makes it again, whole |
// | the same build onto a browser whose storage is full, the cache it serves from having lost a file; then sw.js alone | quota; no-store | the new worker does not install, and leaves that cache as it was; the next, of sw.js alone, fills a cache of its own, whole |
// | the page kept at /money/, then retired as HOSTING.md says: its sw.js (read from the document) and a page that says the page has gone | no-store | the next visit leaves no worker registered and no cache of the page, and keeps another application's and another copy's; the tab shows the server's page |
// | the whole run | any | no request left the page's origins; nothing was not found |
// | every file of the site | _headers, read by path as hosts read it | sent with the document's policy and frame-ancestors, and nosniff |
// | another site frames the page at / and at /index.html | _headers' frame-ancestors | the frame does not hold the page (where the driver tells what a frame holds) |
// | installable | | Chromium finds nothing in the way |
// | opened from disk | file: | the status says what serving it adds, and how; the page answers |
//
// Not run for the worker: a charset (iso-8859-1, windows-1251), which
// cannot change what it keeps: it hashes the bytes and keeps them with its
// build's own type, which names none, and the document, ASCII alone, reads
// alike under any (presses.mjs).
import { appendFileSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { agrees, answered, cacheContents, cacheNames, cacheOf, cachesAt, check, controlled, engine, fill, keeps, offline,
	 offlineAnswer, patience, pause, press, rebuild, same, says, status, until, waitFor } from './harness.mjs';

// What becomes of the worker that registration.update() finds: 'activated',
// 'redundant' (its install failed), or 'none' when there is no new one.
// The registration's installing worker is set before update() resolves.
const update = (tab) => tab.eval((ms) => navigator.serviceWorker.getRegistration()
	.then((r) => r.update().then(() => r.installing ?? r.waiting))
	.then((w) => !w ? 'none' : new Promise((done) => {
		const end = () => ['activated', 'redundant'].includes(w.state) && done(w.state);
		w.addEventListener('statechange', end);
		end();
		setTimeout(() => done(`${w.state} after ${ms / 1000} s`), ms);
	}), (e) => `update: ${e.message}`), patience);

// Waits for the browser's own checks for a new worker to be over: each
// navigation makes one (a soft update), queued with the others of the
// registration, which installs what it finds.  An update made now comes
// after all of them; once one finds no new worker, none is installing.
async function settled(tab, what) {
	const found = [];
	for (let i = 0; i < 3; i++) {
		const became = await update(tab);
		if (became === 'none')
			return;
		found.push(became);
	}
	check(false, `${what}: updates still find a new worker: ${found.join(', ')}`);
}

// Offline, the page answers at path, /index.html and with a query string.
async function answersOffline(tab, host, origin, path = '/') {
	await offline(tab, host, async () => {
		for (const u of [path, `${path}index.html`, `${path}?from=link`]) {
			// A page that does not load fails the check, and the others
			// are still tried.
			try {
				await tab.goto(`${origin}${u}`);
				await offlineAnswer(tab, u);
			} catch (e) {
				check(false, `offline, ${u}: ${e.message}`);
			}
		}
	});
}

// A first visit from each host, on an origin of its own: the page is
// kept, or says that it works online only, and why; which, is each
// engine's for a host that sends no Content-Type (Chromium and Firefox
// refuse sw.js without a JavaScript type); sw.js as text/plain, or not
// found whatever its type, every engine refuses.
async function firstVisits({ tab, site, serve }) {
	for (const [profile, want] of [['no-store', 'kept'], ['good', 'kept'], ['max-age', 'kept'], ['redirect', 'kept'],
				       ['injects', says.altered], ['minifies', says.altered], ['quota', says.room],
				       ['no-type-sniffed', null], ['plain-script', says.altered],
				       ['sw-missing', says.altered]]) {
		const host = await serve(site, profile);
		try {
			await firstVisit(tab, host, site, profile, want);
		} catch (e) {
			check(false, `${profile}: ${e.stack}`);
		}
		await host.stop();
	}
}

async function firstVisit(tab, host, site, profile, want) {
	await tab.goto(`${host.origin}/`);
	// A worker takes control, or the status says the page works online
	// only.
	const became = await tab.eval((ms) => new Promise((done) => {
		const state = document.getElementById('state');
		const now = () => navigator.serviceWorker.controller ? done('kept') :
			/works online only/.test(state.textContent) && done(state.textContent);
		new MutationObserver(now).observe(state, { childList: true, characterData: true, subtree: true });
		navigator.serviceWorker.addEventListener('controllerchange', now);
		now();
		setTimeout(() => done(`neither within ${ms / 1000} s (the status ${JSON.stringify(state.textContent)})`), ms);
	}), patience);
	if (!want)
		console.log(`${engine}: ${profile}: ${became}`);
	check(became === (want ?? became) && (became === 'kept' || Object.values(says).includes(became)),
	      `${profile}: the page is ${JSON.stringify(became)}, want ${JSON.stringify(want)}`);
	if (became !== 'kept') {
		same(await tab.eval(() => navigator.serviceWorker.getRegistration().then((r) => !!r?.active)), false,
		     `${profile}: a worker is active`);
		const left = Object.keys(await cacheContents(tab)).filter((k) => k.startsWith(cachesAt(site, `${host.origin}/`)));
		same(JSON.stringify(left), '[]', `${profile}: the caches left`);
		agrees(await press(tab, '40', '4.37'), '40', '4.37');
	} else if (became === 'kept') {
		await keeps(tab, host.origin, '/', site, profile);
		await answersOffline(tab, host, host.origin);
	}
}

// Builds that change one file: sw.js alone, an icon alone; laid out once.
const built = {};
const swAlone = () => built.sw ??= rebuild('sw-alone', (source) => appendFileSync(join(source, 'sw.js'), '// One more line.\n'));
const iconAlone = () => built.icon ??= rebuild('icon-alone', (source) => appendFileSync(join(source, 'icon.svg'), '<!-- another -->\n'));

// Deploys that fail, each onto the build that serves, on an origin of its
// own: its cache stays whole, and offline the page answers.
async function failedDeploys({ tab, site, serve }) {
	for (const [what, deployed, profile] of [['sw.js alone, cut off', swAlone(), 'cut-off'],
						 ['an icon alone, cut off', iconAlone(), 'cut-off'],
						 ['sw.js alone, the storage full', swAlone(), 'quota'],
						 ['the same build, the storage full', site, 'quota']]) {
		const host = await serve(site, 'no-store');
		await tab.goto(`${host.origin}/`);
		check(await controlled(tab), `before the deploy of ${what}: no service worker controls the page within ${patience / 1000} s`);
		host.sites['/'] = deployed;
		host.profile = profile;
		const became = await update(tab);
		// The build that serves on the host again, so that no check the
		// browser makes later finds the deploy.
		host.sites['/'] = site;
		host.profile = 'no-store';
		console.log(`${engine}: deploy of ${what}: its worker ${became}`);
		check(became !== 'none', `deploy of ${what}: no new worker`);
		await keeps(tab, host.origin, '/', site, `deploy of ${what}`);
		await answersOffline(tab, host, host.origin);
		await host.stop();
	}
}

// The same deploys, complete: the new worker takes over, from a cache that
// holds the new build whole (an icon alone changes what an installed app
// shows).
async function completeDeploys({ tab, site, serve }) {
	for (const [what, deployed] of [['sw.js alone', swAlone()], ['an icon alone', iconAlone()]]) {
		const host = await serve(site, 'no-store');
		await tab.goto(`${host.origin}/`);
		check(await controlled(tab), `before the deploy of ${what}: no service worker controls the page within ${patience / 1000} s`);
		host.sites['/'] = deployed;
		same(await update(tab), 'activated', `the deploy of ${what}, complete: its worker`);
		await keeps(tab, host.origin, '/', deployed, `the deploy of ${what}, complete`);
		await host.stop();
	}
}

// A cache of this version's name that is there before its worker installs:
// what an install cut off left (the browser closed), which the next is
// free to make again; or the cache of a worker of the same version that
// serves from it, which is not touched, even when it has lost a file.
async function before({ tab, site, serve }) {
	const cache = (host) => cacheOf(site, `${host.origin}/`);
	const host = await serve(site, 'no-store');
	host.pages['/blank.html'] = '<!doctype html><title>blank</title><link rel="icon" href="data:,">';
	await tab.goto(`${host.origin}/blank.html`);
	await tab.eval((name) => caches.open(name).then((c) => c.put('./', new Response('half'))), cache(host));
	await tab.goto(`${host.origin}/`);
	check(await controlled(tab), `a cache left half-made: no service worker controls the page within ${patience / 1000} s`);
	await keeps(tab, host.origin, '/', site, 'a cache left half-made');
	await tab.eval((name) => caches.open(name).then((c) => c.delete('./icon.svg')), cache(host));
	// In an order of their own: WebKit's driver gives an object's keys in
	// another.
	const contents = async () => JSON.stringify(Object.entries(await cacheContents(tab)).sort()
		.map(([name, files]) => [name, Object.entries(files).sort()]));
	const lost = await contents();
	host.profile = 'quota';
	const became = await update(tab);
	host.profile = 'no-store';
	console.log(`${engine}: the same build, the storage full, onto a cache that lost a file: its worker ${became}`);
	same(became, 'redundant', 'the same build onto a cache that lost a file: its worker');
	same(await contents(), lost, 'the same build onto a cache that lost a file: the caches');
	// A build of sw.js alone then fills a cache of its own, whole.
	host.sites['/'] = swAlone();
	same(await update(tab), 'activated', 'sw.js alone onto a cache that lost a file: its worker');
	await keeps(tab, host.origin, '/', swAlone(), 'sw.js alone onto a cache that lost a file');
	await host.stop();
}

// The worker on an origin shared with others, from a host that lets files
// be cached (max-age and an ETag): another application's cache (at
// /other/) and another copy of the page (at /money-beta/) keep their
// caches when the page at /money/ is visited and when a second build of
// it is deployed; that build is what the next visit shows, from a cache
// that holds it alone; the first visit fetches each file once; and
// offline each copy answers.
async function shared({ tab, host, url, site }) {
	// The copy at / is kept too, and its worker's scope holds the others.
	await tab.goto(url);
	await until(tab, () => navigator.serviceWorker.controller !== null, 'the copy at / in its worker\'s control');
	const origin = host.origin;
	host.profile = 'max-age';
	host.pages['/other/'] = '<!doctype html><title>other</title><link rel="icon" href="data:,"><script>' +
		// It also keeps a page of its own for /money/, which the page's
		// worker must not answer with.
		"caches.open('other').then((c) => Promise.all([c.put('/other/data', new Response('kept')), " +
		"c.put('/money/', new Response('<!doctype html><h1>other</h1>', { headers: { 'Content-Type': 'text/html' } }))]))" +
		'.then(() => { document.title = "ready"; })</script>';
	await tab.goto(`${origin}/other/`);
	await until(tab, () => document.title === 'ready', 'the other application\'s caches');
	host.sites['/money/'] = site;
	host.sites['/money-beta/'] = site;
	const scope = (path) => (k) => k.startsWith(cachesAt(site, `${origin}${path}`));
	for (const path of ['/money/', '/money-beta/']) {
		const before = host.log.length;
		await tab.goto(`${origin}${path}`);
		check(await controlled(tab), `${path}: no service worker within ${patience / 1000} s`);
		const asked = host.log.slice(before).filter((e) => e.status === 200).map((e) => e.url)
			.filter((r) => r.startsWith(path));
		const twice = asked.filter((r, i) => asked.indexOf(r) !== i);
		// WebKit's worker, under automation, does not find the page's
		// files in the HTTP cache, and fetches them again.
		check(twice.length === 0 || engine === 'webkit',
		      `${path}: fetched twice on the first visit: ${twice.join(' ')}`);
	}
	const first = await cacheNames(tab);
	await keeps(tab, origin, '/money-beta/', site, 'the first visit to /money-beta/');
	// A file of the site that the worker does not keep, now in the HTTP
	// cache: the headers a host should send.
	const unkept = `${origin}/money/_headers`;
	same(await tab.eval((u) => fetch(u).then((r) => r.status), unkept), 200, 'a file the worker does not keep');

	// A second build: the same page laid out again from one changed file.
	const second = rebuild('second');
	host.sites['/money/'] = second;
	// The visit after the deploy still shows the first build, from the
	// cache; its worker finds the new one, which takes over.
	await tab.goto(`${origin}/money/`);
	const updated = await tab.eval((ms) => new Promise((done) => {
		navigator.serviceWorker.addEventListener('controllerchange', () => done(true));
		navigator.serviceWorker.getRegistration().then((r) => r.update());
		setTimeout(() => done(false), ms);
	}), patience);
	check(updated, `the second build's worker did not take over within ${patience / 1000} s`);
	await tab.reload();
	same(await tab.eval(() => document.querySelector('h1').textContent), 'money, second build',
	     'the visit after the second build\'s worker took over');
	const after = await cacheNames(tab);
	const mine = after.filter(scope('/money/'));
	check(mine.length === 1 && !first.includes(mine[0]),
	      `/money/: want one cache, of the second build: ${JSON.stringify({ first, after })}`);
	for (const kept of [...first.filter((k) => !scope('/money/')(k))])
		check(after.includes(kept), `the cache ${JSON.stringify(kept)} is gone`);
	await keeps(tab, origin, '/money/', second, 'the second build');

	// A third build whose deploy is not complete: a file that is not the
	// one its worker was built with, even from the server itself.  Its
	// worker does not install, leaves no cache, and the second build goes
	// on serving, offline too.
	const third = rebuild('third');
	writeFileSync(join(third, 'index.html'), `${readFileSync(join(third, 'index.html'), 'utf8')}<!-- half -->`);
	host.sites['/money/'] = third;
	await tab.goto(`${origin}/money/`);
	same(await update(tab), 'redundant', 'the third build\'s worker, with a file not its own');
	// The second build on the host again, and the browser's own checks
	// for a new worker over: the navigation above queued one (a soft
	// update) that may come after this update and install the third again,
	// fetching the page's files as the caches are read, or once the
	// network is away, where they would be taken for the page's.
	host.sites['/money/'] = second;
	await settled(tab, 'the second build on the host again, after the third\'s');
	same(JSON.stringify(await cacheNames(tab)), JSON.stringify(after), 'the caches after the third build\'s failed install');
	await keeps(tab, origin, '/money/', second, 'the second build, after the third\'s failed install');
	// The page the second build's worker serves is kept, whatever the
	// third's worker found.
	same(await status(tab), '', 'the status of the second build\'s page, after the third\'s failed install');

	await offline(tab, host, async () => {
		// The HTTP cache cannot answer: what only it holds cannot be had.
		same(await tab.eval((u) => fetch(u).then((r) => r.status, () => 'failed'), unkept), 'failed',
		     'offline, a file that only the HTTP cache held');
		for (const [path, title] of [['/money/', 'money, second build'], ['/money/index.html', 'money, second build'],
					     ['/money-beta/?q=1', 'money']]) {
			await tab.goto(`${origin}${path}`);
			await offlineAnswer(tab, path);
			same(await tab.eval(() => document.querySelector('h1').textContent), title, `offline, ${path}`);
		}
	}, [new URL(unkept).pathname]);
	host.profile = 'no-store';
}

// The sw.js that HOSTING.md gives to retire the page, as it stands there.
function retiring() {
	const doc = readFileSync(join(process.env.MONEY_WEB_SOURCE, 'HOSTING.md'), 'utf8');
	const section = doc.split(/^#+ /m).find((s) => /^What a removal leaves in visitors' browsers\r?\n/.test(s));
	const js = section && /^```js\r?\n([^]*?)^```/m.exec(section);
	if (!js)
		throw new Error('HOSTING.md: no sw.js under "What a removal leaves in visitors\' browsers"');
	return js[1];
}

// A visitor who keeps the page at /money/ comes back once the host has
// retired it as HOSTING.md says: that sw.js, and a page that says the
// page has gone, in place of the site.  The page's worker is unregistered
// and its caches deleted (the one named by its scope alone too), but not
// another application's, nor another copy's of the page; the tab is
// loaded again, from the server.
async function retired({ tab, site, serve }) {
	const host = await serve(site, 'no-store');
	const origin = host.origin;
	const mine = cachesAt(site, `${origin}/money/`).trimEnd();
	host.sites['/money/'] = site;
	await tab.goto(`${origin}/money/`);
	check(await controlled(tab), `before the page is retired: no service worker controls it within ${patience / 1000} s`);
	await keeps(tab, origin, '/money/', site, 'before the page is retired');
	check((await cacheNames(tab)).includes(mine), `before the page is retired: no cache ${JSON.stringify(mine)}`);
	const others = ['other', `${cachesAt(site, `${origin}/money-beta/`)}1`];
	await tab.eval((names) => Promise.all(names.map((n) => caches.open(n)
		.then((c) => c.put('/other/data', new Response('kept'))))), others);

	delete host.sites['/money/'];
	host.pages['/money/'] = '<!doctype html><title>gone</title><link rel="icon" href="data:,"><h1>The page has gone</h1>';
	host.pages['/money/sw.js'] = retiring();
	await tab.goto(`${origin}/money/`);
	const shown = await until(tab, () => document.querySelector('h1')?.textContent === 'The page has gone',
		'the server\'s page').then(() => true, () => false);
	check(shown, `retired: the tab does not show the server's page within ${patience / 1000} s`);
	same(await tab.eval(() => navigator.serviceWorker.getRegistration().then((r) => r?.active?.scriptURL ?? r?.scope ?? null)),
	     null, 'retired: the worker registered for /money/');
	same(await tab.eval(() => navigator.serviceWorker.controller?.scriptURL ?? null), null, 'retired: the worker that controls the tab');
	const names = await cacheNames(tab);
	same(JSON.stringify(names.filter((n) => n.startsWith(mine))), '[]', 'retired: the page\'s caches left');
	for (const kept of others)
		check(names.includes(kept), `retired: the cache ${JSON.stringify(kept)} is gone`);
	await host.stop();
}

// The page's registration gone (cleared by the visitor, or by another
// application of the origin), its cache kept: the next visit registers
// again.  Over a cache of its version that is whole, the new worker takes
// it as it is, downloading nothing again; over one that lost a file,
// which no worker serves from now, it makes it again, whole.
async function again({ tab, site, serve }) {
	for (const lost of [null, './icon.svg']) {
		const what = lost ? 'registered again, the cache having lost a file' : 'registered again over a whole cache';
		const host = await serve(site, 'no-store');
		await tab.goto(`${host.origin}/`);
		check(await controlled(tab), `${what}: no service worker controls the page within ${patience / 1000} s`);
		await tab.eval(() => navigator.serviceWorker.getRegistration().then((r) => r.unregister()));
		if (lost)
			await tab.eval((name, file) => caches.open(name).then((c) => c.delete(file)), cacheOf(site, `${host.origin}/`), lost);
		const before = host.log.length;
		await tab.goto(`${host.origin}/`);
		check(await controlled(tab), `${what}: no service worker controls the page within ${patience / 1000} s`);
		await keeps(tab, host.origin, '/', site, what);
		// WebKit's new worker finds the cache its unregistered one left
		// not whole, and fills it again.
		if (!lost && engine !== 'webkit') {
			const asked = host.log.slice(before).filter((e) => e.status === 200).map((e) => e.path);
			const twice = asked.filter((p, i) => asked.indexOf(p) !== i);
			same(twice.join(' '), '', `${what}: downloaded twice on that visit`);
		}
		await host.stop();
	}
}

// The next build's install cut off (the browser closed) left its cache
// half made, while the build before serves: the next build installs when
// it is deployed again, making it whole.
async function interrupted({ tab, site, serve }) {
	const next = rebuild('next');
	const host = await serve(site, 'no-store');
	await tab.goto(`${host.origin}/`);
	check(await controlled(tab), `an interrupted install: no service worker controls the page within ${patience / 1000} s`);
	await tab.eval((name) => caches.open(name).then((c) => c.put('./', new Response('half'))), cacheOf(next, `${host.origin}/`));
	host.sites['/'] = next;
	same(await update(tab), 'activated', 'the next build over the cache its interrupted install left: its worker');
	await keeps(tab, host.origin, '/', next, 'the next build over the cache its interrupted install left');
	await host.stop();
}

// A first visit whose network drops once sw.js has come: a passing
// failure, not a copy that cannot be kept, and the page says nothing.
async function cutOff({ tab, site, serve }) {
	const host = await serve(site, 'cut-off');
	await tab.goto(`${host.origin}/`);
	// Its install over: the registration gone with it, or settled.
	await waitFor(() => host.cut, 'sw.js sent');
	await until(tab, () => navigator.serviceWorker.getRegistration().then((r) => !r?.installing), 'the install over');
	same(await tab.eval(() => navigator.serviceWorker.getRegistration().then((r) => !!r?.active)), false,
	     'a first visit cut off once sw.js came: a worker is active');
	await pause(200);
	same(await status(tab), '', 'a first visit cut off once sw.js came: the status');
	host.cut = false;
	await host.stop();
}

// Another application of the origin whose worker posts to every page of
// it: a page that its own worker does not control yet (sw.js dropped on
// its way) takes no word of it.
async function another({ tab, site, serve }) {
	const host = await serve(site, 'sw-dropped');
	host.pages['/other/'] = '<!doctype html><title>other</title><link rel="icon" href="data:,"><script>' +
		"navigator.serviceWorker.register('worker.js').then(() => navigator.serviceWorker.ready)" +
		'.then(() => { document.title = "ready"; })</script>';
	host.pages['/other/worker.js'] = "self.addEventListener('message', (e) => e.waitUntil(self.clients.matchAll(" +
		"{ type: 'window', includeUncontrolled: true }).then((all) => all.forEach((c) => c.postMessage(e.data)))));";
	await tab.goto(`${host.origin}/other/`);
	await until(tab, () => document.title === 'ready', 'the other application\'s worker');
	await tab.goto(`${host.origin}/`);
	await until(tab, () => document.readyState === 'complete', 'the page');
	same(await status(tab), '', 'before another application\'s worker posts to it: the status');
	for (const why of ['altered', 'room'])
		await tab.eval((w) => navigator.serviceWorker.getRegistration('/other/').then((r) => r.active.postMessage(`money: not kept: ${w}`)), why);
	await pause(200);
	same(await status(tab), '', 'another application\'s worker posted to it: the status');
	await host.stop();
}

// A registration that fails for a passing reason, the network dropping as
// sw.js is fetched: not a copy that cannot be kept, and the page says
// nothing of it.  A scope's registrations are made one after another:
// once one made now has settled, the page's has.
async function dropped({ tab, site, serve }) {
	const host = await serve(site, 'sw-dropped');
	await tab.goto(`${host.origin}/`);
	await until(tab, () => document.readyState === 'complete', 'the page from a host that drops sw.js');
	await tab.eval(() => navigator.serviceWorker.register('sw.js').catch(() => {}));
	same(await status(tab), '', 'sw.js dropped: the status');
	await host.stop();
}

// Every file comes with the headers of _headers, as a host that reads it
// sends them: the policy, which forbids other sites to frame the page, and
// nosniff.
async function headers({ host, site }) {
	const meta = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(readFileSync(join(site, 'index.html'), 'utf8'))[1];
	const policy = `${meta}; frame-ancestors 'self'`;
	for (const path of ['/', '/index.html', ...readdirSync(site).map((f) => `/${f}`)]) {
		const r = await fetch(`${host.origin}${path}`, { method: 'HEAD' });
		check(r.headers.get('content-security-policy') === policy &&
		      r.headers.get('x-content-type-options') === 'nosniff',
		      `${path} is sent with the policy ${JSON.stringify(r.headers.get('content-security-policy'))}, ` +
		      `X-Content-Type-Options ${JSON.stringify(r.headers.get('x-content-type-options'))}`);
	}
}

// Another site cannot show the page in a frame, at / or at /index.html, as
// the host's headers say (frame-ancestors): where the driver tells what a
// frame holds.
async function framed({ tab, url, site, serve }) {
	if (!tab.frames) {
		console.log(`${engine}: the driver cannot tell what a frame holds`);
		return;
	}
	const other = await serve(site);
	const urls = [url, `${url}index.html`];
	other.pages['/frame.html'] = '<!doctype html><title>framed</title><link rel="icon" href="data:,">' +
		urls.map((u) => `<iframe src="${u}"></iframe>`).join('');
	await tab.goto(`${other.origin}/frame.html`);
	// Once each frame holds a document: the page, or the browser's word
	// that it was refused.
	const frames = await waitFor(() => tab.frames().then((f) =>
		f.filter((u) => u && u !== 'about:blank').length >= urls.length && f), 'each frame').catch(() => tab.frames());
	check(frames.length === urls.length && frames.every((f) => !urls.includes(f)),
	      `another site shows the page in a frame: ${frames.join(' ')}`);
	await other.stop();
}

// Installable: a manifest, its icons and a worker, as Chromium wants them
// (the other engines do not tell).
async function installable({ tab, url }) {
	if (!tab.installability) {
		console.log(`${engine}: the driver cannot tell what keeps the page from being installed`);
		return;
	}
	await tab.goto(url);
	await until(tab, () => navigator.serviceWorker.controller !== null, 'the page in its worker\'s control');
	const errors = await tab.installability();
	check(errors.length === 0, `not installable: ${JSON.stringify(errors)}`);
}

// Opened from disk, the page says what serving it adds, and answers.
async function fromDisk({ tab, site }) {
	await tab.goto(pathToFileURL(join(site, 'index.html')).href);
	const state = await status(tab);
	same(state, says.file, 'from disk, the status');
	await fill(tab, 'amount', '40');
	await fill(tab, 'rate', '4.37');
	await tab.key('Enter');
	agrees(await answered(tab, 0), '40', '4.37');
}

export default [
	['a first visit from each host', firstVisits],
	['a first visit, sw.js dropped on its way', dropped],
	['a first visit cut off once sw.js came', cutOff],
	['another application\'s worker posting to every page', another],
	['registered again over the cache it left', again],
	['the next build over the cache its interrupted install left', interrupted],
	['deploys cut off, or onto a full storage', failedDeploys],
	['the same deploys, complete', completeDeploys],
	['a cache of its version there before its worker installs', before],
	['beside another application and another copy of the page, across deploys', shared],
	['the page retired by the host, as HOSTING.md says', retired],
	['every file of the site', headers],
	['another site frames the page', framed],
	['installable', installable],
	['opened from disk', fromDisk],
];
