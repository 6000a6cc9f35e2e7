// The page on the servers people run: Debian's nginx, Apache (with its
// configuration, and with a .htaccess alone), lighttpd and Caddy, each
// started by servers.mjs with the configuration the build writes, at
// /money/:
//
// | situation | server | promise |
// |---|---|---|
// | a first visit, a second, a second build deployed, offline | nginx and Apache in every engine; Apache by .htaccess, lighttpd and Caddy in Chromium | the page answers as the console; /money is taken to /money/, /money/index.html is the page; another site cannot frame it (where the driver tells what a frame holds); the second visit downloads nothing again (the access log's 304s counted; not WebKit, whose worker under automation fetches again); a second build deployed is what the visit after the next shows; offline after one visit it answers, at /money/ and /money/index.html |
// | a policy left stale for one deploy: a second build deployed with the first's configuration, mended later | nginx | the visit after the next shows the second build and answers, its copy kept with its own build's policy (frame-ancestors too), while the server still sends the first's; then with the second's; offline too |
// | a host that adds Vary: Accept, User-Agent, Accept-Language to every file | Apache | kept and answering offline |
// | the page's cache losing a file (dropped by the browser), then deleted (another application clearing every cache but its own), while its worker stays | nginx | the next visit online comes from the network (what is left of the cache, for a file dropped) and says nothing; the cache is made again whole; offline then, the page answers |
//
// What every file is sent with, on each server, is held without a browser
// (serving.mjs, page.hosting.servers).
import { appendFileSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { agrees, cacheContents, cacheOf, cachesAt, check, controlled, engine, facts, heading, keeps, offlineAnswer, patience,
	 press, rebuild, same, status, waitFor } from './harness.mjs';
import { start } from './servers.mjs';

// Each engine on nginx and Apache; Chromium on the others too.
const everywhere = ['nginx', 'apache'];
const more = engine === 'chromium' ? ['apache-htaccess', 'lighttpd', 'caddy'] : [];

// A second build: the heading names it; laid out once.  A restyled one:
// its style too is another, and so is its policy, which holds the style's
// hash.
const built = {};
const secondBuild = () => built.second ??= rebuild('second');
const restyled = () => built.restyled ??= rebuild('restyled', (source) => {
	heading('restyled')(source);
	appendFileSync(join(source, 'style.css'), 'main {}\n');
});
const hostingOf = (site) => site.endsWith('-site') ? `${site}-hosting` : join(dirname(site), 'hosting');

// A server of this name serving site, for the run: its origin is the
// session's.
async function serving(t, name, site = t.site, options = {}) {
	const s = await start(name, { site, hosting: hostingOf(site), ...options });
	t.origins.push(s.origin);
	return s;
}

// The page's own worker in control of it, a new one once it has taken
// over from the one before (after a deploy).
const takenOver = (tab) => tab.eval((ms) => new Promise((done) => {
	navigator.serviceWorker.addEventListener('controllerchange', () => done(true));
	navigator.serviceWorker.getRegistration().then((r) => r.update());
	setTimeout(() => done(false), ms);
}), patience);

// With the server stopped, as the network is when a phone is away: the
// workers stopped first where the driver can, as a browser stops idle
// ones.
async function away(tab, s, f) {
	await tab.stopWorkers?.();
	await s.offline(true);
	try {
		await f();
	} finally {
		await s.offline(false);
	}
}

// Offline, the page answers at each path.
async function answersOffline(tab, s, paths = ['', 'index.html']) {
	await away(tab, s, async () => {
		for (const p of paths) {
			try {
				await tab.goto(`${s.url}${p}`);
				await offlineAnswer(tab, `${s.name} ${s.url}${p}`);
			} catch (e) {
				check(false, `${s.name}, offline, ${s.url}${p}: ${e.message}`);
			}
		}
	});
}

// What the cache of the page keeps of its document: the policy it is
// served with, and whether its other headers are those of the build.
const keptPolicy = (tab, site, origin) => tab.eval(async (start) => {
	for (const name of await caches.keys())
		if (name.startsWith(start)) {
			const r = await (await caches.open(name)).match('./', { ignoreVary: true });
			return r && `${r.headers.get('Content-Security-Policy')} | ${r.headers.get('Content-Type')} | ${r.headers.get('Vary')}`;
		}
	return null;
}, cachesAt(site, `${origin}/money/`));
const policyOf = (site) => `${/http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(
	readFileSync(join(site, 'index.html'), 'utf8'))[1]}; frame-ancestors 'self'`;

// The page on one server, from a first visit to a second build, offline.
const on = (name) => async (t) => {
	const { tab, site } = t;
	const s = await serving(t, name);
	try {
		// /money is taken to the page at /money/, and it answers.
		await tab.goto(s.url.replace(/\/$/, ''));
		same(await tab.eval(() => location.href), s.url, `${name}: /money, where the page is`);
		agrees(await press(tab, '40', '4.37'), '40', '4.37');
		check(await controlled(tab), `${name}: no service worker controls the page within ${patience / 1000} s`);
		same(await status(tab), '', `${name}: the status`);
		await keeps(tab, s.origin, '/money/', site, `${name}: the first visit`);
		// The second visit downloads nothing again: what the worker
		// keeps, it took from the HTTP cache, revalidated (304), and each
		// file comes from the worker then.
		await tab.goto(`${s.url}index.html`);
		agrees(await press(tab, '-150', '1'), '-150', '1');
		const log = await s.log();
		const again = log.filter((e, i) => e.status === 200 && log.slice(0, i).some((f) => f.status === 200 && f.url === e.url));
		console.log(`${engine} ${name}: two visits: ${log.filter((e) => e.status === 200).length} downloaded, ` +
			    `${log.filter((e) => e.status === 304).length} answered 304, ${again.length} downloaded again`);
		check(again.length === 0 || engine === 'webkit', `${name}: downloaded again: ${again.map((e) => e.url).join(' ')}`);
		// Another site cannot show it in a frame.
		if (tab.frames) {
			const other = await t.serve(site);
			other.pages['/frame.html'] = `<!doctype html><title>framed</title><link rel="icon" href="data:,"><iframe src="${s.url}"></iframe>`;
			await tab.goto(`${other.origin}/frame.html`);
			const frames = await waitFor(() => tab.frames().then((f) => f.some((u) => u && u !== 'about:blank') && f), 'the frame')
				.catch(() => tab.frames());
			check(frames.length === 1 && frames[0] !== s.url, `${name}: another site shows the page in a frame: ${frames.join(' ')}`);
			await other.stop();
		}
		// A second build deployed: the visit after it still shows the
		// first, from the cache, and finds the second, which the next
		// visit shows.
		await s.deploy(secondBuild(), hostingOf(secondBuild()));
		await tab.goto(s.url);
		check(await takenOver(tab), `${name}: the second build's worker did not take over within ${patience / 1000} s`);
		await tab.reload();
		same(await tab.eval(() => document.querySelector('h1').textContent), 'money, second build',
		     `${name}: the visit after the second build's worker took over`);
		await keeps(tab, s.origin, '/money/', secondBuild(), `${name}: the second build`);
		await answersOffline(tab, s);
	} finally {
		await s.stop();
	}
};

// A host that left the first build's policy on for the deploy of a build
// whose policy is another (its configuration not yet replaced), and mends
// it later: the copy the new build's worker keeps has its own build's
// policy, and works from the visit after the next, before the host mends
// it and after.
async function stale(t) {
	const { tab, site } = t;
	const s = await serving(t, 'nginx');
	try {
		await tab.goto(s.url);
		check(await controlled(tab), `a stale policy: no service worker controls the first build within ${patience / 1000} s`);
		same(policyOf(restyled()) === policyOf(site), false, 'a stale policy: the restyled build\'s is the first\'s');
		await s.deploy(restyled(), hostingOf(site));
		await tab.goto(s.url);
		check(await takenOver(tab), `a stale policy: the restyled build's worker did not take over within ${patience / 1000} s`);
		for (const visit of ['the visit after the next, the first build\'s policy still sent', 'the host mended']) {
			if (visit === 'the host mended')
				await s.deploy(restyled(), hostingOf(restyled()));
			await tab.reload();
			same(await tab.eval(() => document.querySelector('h1').textContent), 'money, restyled build', `a stale policy, ${visit}`);
			try {
				agrees(await press(tab, '40', '4.37'), '40', '4.37');
			} catch (e) {
				check(false, `a stale policy, ${visit}: ${e.message}`);
			}
			same(await keptPolicy(tab, site, s.origin), `${policyOf(restyled())} | text/html | null`,
			     `a stale policy, ${visit}: the copy's own headers`);
		}
		await answersOffline(tab, s, ['']);
	} finally {
		await s.stop();
	}
}

// A host that adds Vary to every file (by the request's type, browser or
// language): the page is kept all the same, and answers offline.
async function vary(t) {
	const { tab, site } = t;
	const s = await serving(t, 'apache', site, { fault: 'Header always append Vary "Accept, User-Agent, Accept-Language"' });
	try {
		await tab.goto(s.url);
		check(await controlled(tab), `Vary: no service worker controls the page within ${patience / 1000} s`);
		await keeps(tab, s.origin, '/money/', site, 'Vary');
		same(await keptPolicy(tab, site, s.origin), `${policyOf(site)} | text/html | null`, 'Vary: the copy\'s own headers');
		await answersOffline(tab, s);
	} finally {
		await s.stop();
	}
}

// The browser drops a file of the page's cache, then another application
// of the origin clears every cache but its own, while the page's worker
// stays: each next visit online comes from the network (from what is left
// of the cache, for a file dropped), says nothing, and has the cache made
// again, whole; offline then, the page answers.  A file dropped first:
// the worker that serves then still holds the version it serves.
async function cleared(t) {
	const { tab, site } = t;
	const s = await serving(t, 'nginx');
	const mine = cacheOf(site, `${s.origin}/money/`);
	try {
		await tab.goto(s.url);
		check(await controlled(tab), `a cache lost: no service worker controls the page within ${patience / 1000} s`);
		const n = Object.keys(facts(site).files).length;
		for (const [what, lose, left] of [
			['a file of the cache dropped', (name) => caches.open(name).then((c) => c.delete('./icon.svg')),
			 (all) => Object.keys(all[mine] ?? {}).length === n - 1 && !all[mine]['/money/icon.svg']],
			['a cache deleted', () => caches.keys().then((keys) => Promise.all(keys.map((k) => caches.delete(k)))),
			 (all) => JSON.stringify(all) === '{}']]) {
			await tab.eval(lose, mine);
			const all = await cacheContents(tab);
			check(left(all), `${what}: the caches (${JSON.stringify(all)})`);
			await tab.goto(s.url);
			agrees(await press(tab, '40', '4.37'), '40', '4.37');
			same(await status(tab), '', `${what}, the next visit: the status`);
			// Whole once the worker has filled it.
			await waitFor(async () => Object.entries(await cacheContents(tab)).some(([name, files]) =>
				name.startsWith(cachesAt(site, `${s.origin}/money/`)) && Object.keys(files).length === n), 'the cache made again')
				.catch((e) => check(false, `${what}: ${e.message}`));
			await keeps(tab, s.origin, '/money/', site, `${what}, made again`);
			await answersOffline(tab, s, ['']);
		}
	} finally {
		await s.stop();
	}
}

export default [
	...[...everywhere, ...more].map((name) => [`on ${name}`, on(name)]),
	['a policy left stale for one deploy', stale],
	['Vary on every file', vary],
	['the page\'s cache deleted while its worker stays', cleared],
];
