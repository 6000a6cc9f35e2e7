// What every module of the page's tests shares: the session each opens
// (its own host and tab), the checks, the one bound on a wait, the console
// program whose answers the page must show, and the steps a user takes,
// through the tab of browsers.mjs (open, fill, press) and what the page
// then shows (shown, answered, agrees).
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { openTab, poll } from './browsers.mjs';
import { serve as serveSite } from './host.mjs';

// The one bound on a wait: what the page, its worker or the browser must
// do within it, or the test fails, saying what it waited for.  A wait
// ends as soon as what it waits for holds, so the bound costs nothing when
// the page works; it is generous, as a machine of 2 cores under load is
// many times slower than one at rest.
export const patience = 30000;

// The run's engine, its module, where its files go (screenshots in outdir,
// the sites it lays out in work), and the console program's command; set
// once by the runner.
export let engine, module, outdir, work, consoleCommand;
export function init(run) {
	({ engine, module, outdir, consoleCommand } = run);
	work = join(outdir, module);
	rmSync(work, { recursive: true, force: true });
	mkdirSync(work, { recursive: true });
}

// ---- Checks -----------------------------------------------------------
// With $MONEY_PAGE_CHECKS set, every check is printed as it is made, the
// passing ones too.
export let failures = 0;
const every = !!process.env.MONEY_PAGE_CHECKS;
export function check(ok, what) {
	if (!ok) {
		failures++;
		console.log(`FAIL ${engine}: ${what}`);
	} else if (every) {
		console.log(`ok ${engine}: ${what}`);
	}
}
// An error that ended a module, counted as a failure.
export function failed(e) {
	failures++;
	console.log(`FAIL ${engine}: ${e.stack ?? e}`);
}
export const same = (got, want, what) =>
	check(got === want, `${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);

export { quote } from './grid.mjs';

export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits for f() to give something true, and gives it; fails, naming what
// it waited for, once the bound has passed.
export const waitFor = (f, what) => poll(f, what, patience);

// Waits for f(...a) to hold in the page: a script that fails (while a
// page is replaced) holds nothing yet.
export const until = (tab, f, what, ...a) => waitFor(() => tab.eval(f, ...a).catch(() => false), what);

// ---- A module's session -------------------------------------------------
// Each module opens its own: the site served at / of a host of its own, a
// tab of its own, 1280 × 900 px.  Hosts it opens beside it with serve()
// are its own too, and origins lists other names it visits them by.
// Ended, it checks that no request left those origins and that nothing
// asked of its own host was not found (another's may be asked for an icon
// by a browser shown a document as text).
export async function session(site) {
	const hosts = [];
	const serve = async (dir, profile) => {
		const h = await serveSite(dir, profile);
		hosts.push(h);
		return h;
	};
	const host = await serve(site);
	const tab = await openTab(engine);
	console.log(`${engine}: ${tab.version}`);
	await tab.size(1280, 900);
	const t = { tab, host, url: `${host.origin}/`, site, serve, origins: [] };
	t.end = async () => {
		try {
			// Neither what the browser asked for (where its driver tells)
			// nor what the page last loaded, but the site opened from disk.
			const loaded = await tab.eval(() => performance.getEntriesByType('resource').map((e) => e.name)
				.concat([location.href]));
			const own = [...hosts.map((h) => `${h.origin}/`), ...t.origins.map((o) => `${o}/`),
				pathToFileURL(site).href, 'data:', 'about:blank'];
			for (const u of [...(tab.requests ?? []), ...loaded])
				check(own.some((o) => u.startsWith(o)), `a request left the origin: ${u}`);
			const missing = host.log.filter((e) => e.status === 404).map((e) => e.url);
			check(missing.length === 0, `not found: ${missing.join(' ')}`);
		} finally {
			await tab.close().catch(() => {});
			await Promise.all(hosts.map((h) => h.stop().catch(() => {})));
		}
	};
	return t;
}

// ---- The console program ----------------------------------------------
// What the console program does with the same two lines, asked once.
const asked = new Map();
function console_(amount, rate) {
	const input = `${amount}\n${rate}\n`;
	if (!asked.has(input)) {
		const r = spawnSync(consoleCommand[0], consoleCommand.slice(1), { input, encoding: 'utf8' });
		if (r.error)
			throw r.error;
		asked.set(input, { status: r.status, out: r.stdout, err: r.stderr });
	}
	return asked.get(input);
}

// ---- What the page shows ----------------------------------------------
// What the summary says of some answers, for a screen reader: the pieces
// paid out, then the remainder.
const summaries = {
	'1 1 1 0 0 2 \n0.80\n': '1 × 100, 1 × 50, 1 × 20, 2 × 2, remainder 0.80',
	'-2 1 0 0 0 0 \n0.00\n': '-2 × 100, 1 × 50, remainder 0.00',
	'0 0 0 0 0 0 \n2.00\n': 'remainder 2.00',
	'-0 0 0 0 0 0 \n0.00\n': 'remainder 0.00',
	'3.40282e+36 -2.5353e+29 9.44473e+21 0 0 0 \n0.00\n':
		'3.40282e+36 × 100, -2.5353e+29 × 50, 9.44473e+21 × 20, remainder 0.00',
};

export function shown() {
	const $ = (id) => document.getElementById(id);
	const table = $('table');
	// Rendered, not hidden or see-through, and within the window's width.
	const seen = (e) => {
		const r = e.getBoundingClientRect(), style = getComputedStyle(e);
		return r.width > 1 && r.height > 1 && style.visibility === 'visible' &&
			Number(style.opacity) > 0.5 && r.left >= 0 && r.right <= innerWidth + 0.5 &&
			(e.checkVisibility?.({ checkOpacity: true, checkVisibilityCSS: true }) ?? true);
	};
	return {
		seen: Object.fromEntries(['amount', 'rate', 'pay', 'output', 'alert', 'table', 'summary']
			.map((id) => [id, seen($(id))])),
		// An empty alert is not laid out at all: its margins take no room.
		alertBoxes: $('alert').getClientRects().length,
		outputTop: $('output').getBoundingClientRect().top + scrollY,
		summary: $('summary').textContent,
		answers: Number($('answer').dataset.answers),
		output: $('output').textContent,
		// As it is rendered: white space kept.
		rendered: $('output').innerText.replace(/\n$/, ''),
		alert: document.querySelector('[role=alert]')?.textContent ?? '',
		table: table.hidden ? null : [...table.tBodies[0].rows].map((r) =>
			[r.cells[0].textContent, r.cells[1].textContent]).concat(
			[[table.tFoot.rows[0].cells[0].textContent, $('remainder').textContent]]),
	};
}

// Waits for an answer after the answers before; a page that gives none
// fails, with what its fields and status hold.
export async function answered(tab, before) {
	try {
		return await waitFor(() => tab.eval(shown).then((s) => s.answers > before && s), 'no answer');
	} catch (e) {
		const page = await tab.eval(() => ['amount', 'rate', 'state'].map((i) => {
			const e = document.getElementById(i);
			return `${i} ${JSON.stringify(e.value ?? e.textContent)}`;
		}).concat(`focus ${document.activeElement.id}`).join(', ')).catch((f) => f.message);
		throw new Error(`${e.message} (${page})`);
	}
}

// The page shows what the console program gives for the two lines.
export function agrees(s, amount, rate, want = console_(amount, rate)) {
	const what = `${JSON.stringify(amount)} ${JSON.stringify(rate)}`;
	same(s.output, want.out, `${what}: Output`);
	same(s.rendered, want.out.replace(/\n$/, ''), `${what}: Output as rendered`);
	for (const id of ['amount', 'rate', 'pay', 'output'])
		check(s.seen[id], `${what}: ${id} is not seen`);
	check(s.seen.table === (want.status === 0), `${what}: the table is ${s.seen.table ? '' : 'not '}seen`);
	check(s.seen.alert === (want.status !== 0), `${what}: the alert is ${s.seen.alert ? '' : 'not '}seen`);
	// The summary is heard, not seen; and said of an answer only.
	check(!s.seen.summary, `${what}: the summary is seen`);
	if (want.status !== 0)
		same(s.summary, '', `${what}: the summary after a refusal`);
	else
		same(s.alertBoxes, 0, `${what}: the empty alert's boxes`);
	if (want.status === 0) {
		const [counts, remainder] = want.out.split('\n');
		// What a screen reader hears of it.
		check(summaries[want.out] ? s.summary === summaries[want.out] : s.summary.endsWith(`remainder ${remainder}`),
		      `${what}: summary ${JSON.stringify(s.summary)}`);
		same(s.alert, '', `${what}: alert`);
		same(JSON.stringify(s.table), JSON.stringify(
			['100', '50', '20', '10', '5', '2'].map((d, i) => [d, counts.split(' ')[i]])
				.concat([['Remainder', remainder]])), `${what}: table`);
	} else {
		same(s.alert, want.err.replace(/^money: /, '').replace(/\n$/, ''), `${what}: alert`);
		same(s.table, null, `${what}: table`);
	}
}

// The status line once the program is ready (or has failed to load).
export const status = (tab) => waitFor(() => tab.eval(() => document.getElementById('state').textContent)
	.then((s) => s !== 'Loading the program…' && { s }), 'still loading the program').then(({ s }) => s);

// What the status says of each state the page can tell but an answer.
const onlineOnly = 'This copy of the page works online only: ';
export const says = {
	damaged: 'The program could not be loaded: the program in this page is damaged. Load the page again to try again.',
	noWasm: 'This browser does not run WebAssembly, which the program needs: the page cannot answer here.',
	file: 'Opened as a file, the page answers; from a web site it also works offline and can be installed.',
	unsupported: `${onlineOnly}this browser does not keep pages for use offline.`,
	insecure: `${onlineOnly}a page is kept for use offline only from a secure (https://) address.`,
	altered: `${onlineOnly}the site did not send its files as they were built, so it cannot be kept for use offline.`,
	room: `${onlineOnly}the browser has no room left to keep it for use offline.`,
};

// The answers and refusals a page is looked at after, in each scheme: one
// whose counts differ in width, and a refusal.
export const shows = [['123456789', '1'], ['forty', '4.37']];

// What the status comes to say, once it says more than that the program
// is loading, or than nothing: a status that says none of it fails the
// check that follows.
export async function said(tab) {
	let last = '';
	await waitFor(async () => {
		last = await tab.eval(() => document.getElementById('state').textContent).catch(() => last);
		return last !== '' && last !== 'Loading the program…';
	}, 'the status').catch(() => {});
	return last;
}

// ---- What a user does -------------------------------------------------
// Goes to url without waiting for it to load, and returns as soon as the
// fields are there.  The script that navigates returns first: a driver may
// wait for a navigation that its script started.
export async function open(tab, url) {
	// The page before is marked, so as not to be taken for the new one.
	await tab.eval((u) => { window.moneyOld = true; setTimeout(() => { location.href = u; }); }, url);
	await until(tab, (u) => !window.moneyOld && location.href === u && document.getElementById('rate') !== null,
		`${url}: no fields`, url);
}

// Types into a field as a user would: focus, select what is there, erase.
export async function fill(tab, id, text) {
	await tab.eval((i) => { const e = document.getElementById(i); e.focus(); e.select(); }, id);
	await tab.key('Backspace');
	await tab.type(text);
}

// Presses Enter with the fields filled as a user types them, and waits
// for the answer after the answers shown so far.
export async function press(tab, amount, rate) {
	const before = await tab.eval(shown).then((s) => s.answers);
	await fill(tab, 'amount', amount);
	await fill(tab, 'rate', rate);
	await tab.key('Enter');
	return answered(tab, before);
}

// Runs f(dark) in the light scheme and in the dark one, where the driver
// can set it, and goes back to the light one.
export async function eachScheme(tab, f) {
	for (const dark of [false, true]) {
		if (!await tab.scheme(dark)) {
			console.log(`${engine}: the ${dark ? 'dark' : 'light'} scheme cannot be set`);
			continue;
		}
		await f(dark);
	}
	await tab.scheme(false);
}

// Runs f(framed) with the page width × height px, its text at text % of
// the user's size: in a window of that size, or, where the window cannot
// be made that small (MiniBrowser's), in a frame of it, where the page is
// loaded again.  Then the window is 1280 × 900 again, out of the frame.
export async function sized({ tab, host, url }, { width, height = 900, text = 100 }, f) {
	await tab.size(width, height);
	const framed = await tab.eval((w, h) => innerWidth !== w || innerHeight !== h, width, height);
	if (framed) {
		if (!tab.inFrame)
			throw new Error(`the window cannot be made ${width} × ${height} px`);
		await tab.size(1280, 900);
		await tab.goto(`${host.origin}/narrow.html?frame=${width}&height=${height}&page=${encodeURIComponent(new URL(url).pathname)}`);
		await tab.inFrame(true);
		await until(tab, () => document.readyState === 'complete' && document.getElementById('rate') !== null,
			'the page in its frame');
	}
	const zoom = (p) => tab.eval((p) => { document.documentElement.style.fontSize = p === 100 ? '' : `${p}%`; }, p);
	try {
		same(await tab.eval(() => [innerWidth, innerHeight].join(' × ')), `${width} × ${height}`,
		     `${width} × ${height} px: the page's size`);
		if (text !== 100)
			await zoom(text);
		await f(framed);
	} finally {
		if (text !== 100)
			await zoom(100);
		if (framed) {
			await tab.inFrame(false);
			await tab.goto(url);
		}
		await tab.size(1280, 900);
	}
}

// A screenshot of the page, named, in OUTDIR: the whole page, or what the
// window shows; of its frame where it is in one.
export async function shot(tab, name, framed, whole = true) {
	if (framed)
		await tab.inFrame(false);
	await tab.screenshot(join(outdir, `${engine}-${name}.png`), framed, whole);
	if (framed)
		await tab.inFrame(true);
}

// ---- The worker -------------------------------------------------------
// Whether the page's own worker (its sw.js, of its own scope) controls it
// in time.  Under /money-beta/ a worker of a wider scope (/) may control
// the page first, before the page's own has installed.
export const controlled = (tab) => until(tab, () => navigator.serviceWorker.controller?.scriptURL ===
	new URL('sw.js', location.href).href, 'the page\'s own worker in control').then(() => true, () => false);

// The page, loaded while the network is away, answers.
export async function offlineAnswer(tab, where) {
	if (!await tab.eval(() => document.getElementById('form') !== null))
		throw new Error(`offline, ${where} did not load`);
	const before = await tab.eval(shown).then((s) => s.answers);
	await fill(tab, 'amount', '25');
	await fill(tab, 'rate', '7.5');
	await tab.key('Enter');
	agrees(await answered(tab, before), '25', '7.5');
}

// Takes the network away while f runs.  Nothing may go out meanwhile but
// the browser's own checks for a new worker, which a navigation makes past
// the worker.  First a new cookie, by which the max-age host's responses
// vary: the HTTP cache can then answer for none, and only the worker's
// cache can.  The tab must be at a page of 127.0.0.1 (cookies do not tell
// ports apart).  A request for a URL in asked is one the test makes.  The
// workers are stopped first where the driver can, as they are when a user
// comes back: whether they still ran would otherwise depend on how long
// the checks before took.
let offlines = 0;
export async function offline(tab, host, f, asked = []) {
	await tab.eval((n) => { document.cookie = `money-offline=${n}; path=/`; }, ++offlines);
	await tab.stopWorkers?.();
	const since = host.log.length;
	host.offline = true;
	try {
		await f();
	} finally {
		host.offline = false;
	}
	const out = host.log.slice(since).filter((e) => e.status === 'dropped' && !/\/sw\.js$/.test(e.url) &&
		!asked.includes(e.url)).map((e) => e.url);
	check(out.length === 0, `offline, requests went out: ${out.join(' ')}`);
}

// The caches of the origin, by name.
export const cacheNames = (tab) => tab.eval(() => caches.keys());

// What each cache of the origin holds: by name, each entry's path and the
// SHA-256 of its body, "redirected" after it if it is marked so.
export const cacheContents = (tab) => tab.eval(async () => {
	const hex = async (r) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', await r.arrayBuffer()))]
		.map((b) => b.toString(16).padStart(2, '0')).join('');
	const all = {};
	for (const name of await caches.keys()) {
		const c = await caches.open(name);
		all[name] = {};
		for (const request of await c.keys()) {
			const r = await c.match(request);
			all[name][new URL(request.url).pathname] = `${await hex(r)}${r.redirected ? ' redirected' : ''}`;
		}
	}
	return all;
});

// What the build of site wrote of it outside it: the version, the files
// its worker keeps with their SHA-256, and the name of its cache.
export const facts = (site) => JSON.parse(readFileSync(`${site}.json`, 'utf8'));

// The name of the cache of the worker of site's build at scope (an origin
// and a path), and the start every build's cache there has.
export const cacheOf = (site, scope) => facts(site).cache.replace('{scope}', scope);
export const cachesAt = (site, scope) => cacheOf(site, scope).slice(0, -facts(site).version.length);

// What the cache of the copy of site at path must hold: each file its
// worker keeps, with the SHA-256 of the file laid out.
export function kept(site, path) {
	return Object.fromEntries(Object.keys(facts(site).files).sort().map((f) => [`${path}${f.slice(2)}`,
		createHash('sha256').update(readFileSync(join(site, f === './' ? 'index.html' : f))).digest('hex')]));
}

// The cache of the worker at origin and path holds the site's files whole,
// and nothing else; it is the scope's only one.
export async function keeps(tab, origin, path, site, what) {
	const all = await cacheContents(tab);
	const mine = Object.keys(all).filter((k) => k.startsWith(cachesAt(site, `${origin}${path}`)));
	// By path: WebKit's driver gives an object's keys in an order of its own.
	const got = mine.length === 1 && Object.fromEntries(Object.entries(all[mine[0]]).sort());
	same(JSON.stringify(got), JSON.stringify(kept(site, path)),
	     `${what}: the cache of ${path} (of ${mine.length}; all: ${Object.keys(all).join(', ')})`);
}

// The page's heading names a build.
export const heading = (name) => (source) => {
	const html = join(source, 'index.html');
	writeFileSync(html, readFileSync(html, 'utf8').replace('<h1>money</h1>', `<h1>money, ${name} build</h1>`));
};

// The site laid out again by the build, from a copy of the page's source
// that change(source) alters: by default, the heading names the build.
// Its facts are in SITE.json, its servers' configurations in
// SITE-hosting.
export function rebuild(name, change = heading(name)) {
	const source = mkdtempSync(join(tmpdir(), 'money-web-'));
	cpSync(process.env.MONEY_WEB_SOURCE, source, { recursive: true });
	change(source);
	const site = join(work, `${name}-site`);
	const built = spawnSync(process.execPath, [join(source, 'build.mjs'), source,
		process.env.MONEY_MODULE, process.env.MONEY_NODE_MODULES, site, `${site}.json`, `${site}-hosting`],
		{ encoding: 'utf8' });
	rmSync(source, { recursive: true, force: true });
	if (built.status !== 0)
		throw new Error(`the ${name} build failed: ${built.stderr}`);
	return site;
}

