// What the page costs: how long it takes from navigation to its first
// answer, on a slow phone's link and CPU and on none, and from a press of
// "Pay out" to the answer, in Debian's Chromium; and the bytes of each file.
//
//   node bench/page.mjs [load|floor|press] [--engines chromium,firefox,webkit] [SITE] [N]
//
// load: "40" typed into Amount and "4.37" into Rate as soon as the fields
// are there, and Enter pressed, until the answer is counted in #answer's
// data-answers, cold and warm, N (5) loads of each kind; then the bytes of
// each file as served.  With --engines, also in Firefox ESR and WebKitGTK's
// MiniBrowser, unthrottled: their drivers can throttle neither the link nor
// the CPU.
// floor: the page's own work after its document, N (7) cold loads on Fast
// 4G and Slow 3G, CPU 4x: the fields filled and the form submitted by a
// script in the page as soon as both exist, the answer timed in the page
// from navigation start (no driver's round trip counted), against the
// floor: the same document with every script made text/plain, at its
// DOMContentLoaded; and their ratio.
// press: N (200) presses of Pay out in a page that has loaded, each a fresh
// instance of the module and a run of the program: of "40" at "4.37", and
// of "40" at "four", a refusal of the rate.
// Without a command: all three, with their default N.
//
// The site (by default build/web/site) is served by the tests' host, as a
// good static host serves it (its profile 'good').  The drivers are the
// puppeteer-core and selenium-webdriver that npm put in the web build
// ($MONEY_NODE_MODULES, by default build/web/web/node_modules), the browsers
// $CHROMIUM or /usr/bin/chromium, $FIREFOX or /usr/bin/firefox-esr,
// $MINIBROWSER or Debian's MiniBrowser (under Xvfb where there is no
// display).  $LOAD_TIMEOUT (seconds, default 60) bounds each load.
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism, cpus, loadavg, machine, release, tmpdir, type } from 'node:os';
import { join } from 'node:path';
import { cleanUp, cleanups, withTimeout } from './lifecycle.mjs';
import { launch as start, require, webkit as startWebkit } from '../web/tests/browsers.mjs';
import { profiles as hosts, serve, siteFiles } from '../web/tests/host.mjs';

const args = process.argv.slice(2);
const commands = ['load', 'floor', 'press'].includes(args[0]) ? [args.shift()] : ['load', 'floor', 'press'];
const option = args.indexOf('--engines');
const engines = option < 0 ? ['chromium'] : args.splice(option, 2)[1]?.split(',') ?? [];
if (!engines.length || engines.some((e) => !['chromium', 'firefox', 'webkit'].includes(e)))
	throw new Error(`--engines takes a list of chromium, firefox and webkit, not ${engines.join(',')}`);
const site = args[0] ?? 'build/web/site';
if (commands.length > 1 && args[1] !== undefined)
	throw new Error('N goes with a command: load, floor or press');
const count = args[1] === undefined ? null : Number(args[1]);
const loads = count ?? 5, floors = count ?? 7, presses = count ?? 200;
const timeout = 1000 * Number(process.env.LOAD_TIMEOUT ?? 60);
if (count !== null && !(Number.isInteger(count) && count >= 1))
	throw new Error(`N must be a whole number above 0, not ${args[1]}`);
if (!(timeout > 0))
	throw new Error(`$LOAD_TIMEOUT must be a number of seconds above 0, not ${process.env.LOAD_TIMEOUT}`);
const host = 'good';
const cacheControl = hosts[host].cacheControl;

// The links as Chrome's DevTools throttles them (not puppeteer's presets
// of the same names), each with the CPU four times slower; and the goal of
// the page's first answer on each, as a ratio to its floor.
const profiles = [
	{ name: 'none', link: 'no throttling' },
	{ name: 'Fast 4G', link: '150 ms, 1,125,000 B/s', latency: 150, rate: 1125000, cpu: 4, goal: 1.3 },
	{ name: 'Slow 3G', link: '400 ms, 50,000 B/s', latency: 400, rate: 50000, cpu: 4, goal: 1.1 },
];
const visits = ['cold', 'warm'];
const names = { chromium: 'Chromium', firefox: 'Firefox', webkit: 'WebKitGTK' };

// Runs in the page before its own scripts: the time of each change of
// #answer's data-answers, on the page's clock, and when both fields were
// first in the document.  Changes made by a script are the only
// attribute mutations: the parser's make none.
function watchAnswers() {
	const seen = { changes: [], fields: null, from: performance.now() };
	Object.defineProperty(window, '__moneyBench', { value: seen });
	new MutationObserver((records) => {
		const t = performance.now();
		for (const r of records)
			if (r.type === 'attributes' && r.target.id === 'answer')
				seen.changes.push({ value: r.target.getAttribute('data-answers'), t });
		if (seen.fields === null && document.getElementById('amount') && document.getElementById('rate'))
			seen.fields = t;
	}).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-answers'] });
	// Set late (WebKit has no hook before the page's scripts), it finds
	// the fields parsed already: the end of parsing if it came, else now,
	// is the nearest bound it has.
	if (document.getElementById('amount') && document.getElementById('rate'))
		seen.fields = performance.getEntriesByType('navigation')[0]?.domInteractive || performance.now();
}


// A fresh profile, removed by close or by cleanUp.
function tempProfile() {
	const profile = mkdtempSync(join(tmpdir(), 'money-load-'));
	// A browser's helpers may still be writing to it as it goes.
	const remove = async () => rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
	cleanups.add(remove);
	return { profile, remove: async () => { cleanups.delete(remove); await remove(); } };
}
// In the page, once it has answered: what the load saw.
function answerState() {
	return {
		origin: performance.timeOrigin,
		fields: window.__moneyBench.fields,
		from: window.__moneyBench.from,
		ready: performance.getEntriesByName('money-ready', 'mark')[0]?.startTime ?? null,
		table: !document.getElementById('table')?.hidden,
		controlled: navigator.serviceWorker?.controller != null,
	};
}
// A load measures what it says only if the page answered, and, on a warm
// visit, a worker controlled it (on a cold one a worker may claim it
// meanwhile).
function answerChecks(state, visit) {
	if (!state.table)
		throw new Error('the page refused 40 at 4.37: #table is hidden');
	if (visit === 'warm' && !state.controlled)
		throw new Error('no service worker controlled the page');
}

async function launch(engine = 'chromium') {
	const { profile, remove: removeProfile } = tempProfile();
	const browser = await start(engine, { profile });
	const close = async () => {
		await browser.close().catch(() => browser.process()?.kill('SIGKILL'));
	};
	cleanups.add(close);
	return {
		browser,
		close: async () => {
			cleanups.delete(close);
			await close();
			await removeProfile();
		},
	};
}

// One load in a fresh browser profile: no HTTP cache, no service worker;
// a warm one is a second visit, once the worker from the first controls
// the page.  Returns the time to the answer and to the 'money-ready'
// mark (ms from navigation start) and the bytes that came over the link
// before the answer.
// In Firefox, the same over WebDriver BiDi, unthrottled and without the
// bytes, which only CDP reports.
async function measure(origin, profile, visit, engine = 'chromium') {
	const { browser, close } = await launch(engine);
	let stage = 'opening a page';
	const run = async () => {
		const page = await browser.newPage();
		// Firefox gives focus to a tab brought to the front, not to the
		// one it opened with.
		if (engine === 'firefox')
			await page.bringToFront();
		page.setDefaultTimeout(timeout);
		page.setDefaultNavigationTimeout(timeout);
		if (visit === 'warm') {
			stage = 'the first visit';
			await page.goto(`${origin}/`, { waitUntil: 'load' });
			stage = 'waiting for navigator.serviceWorker.ready';
			await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
			stage = 'waiting for the service worker to control the page';
			// A worker that does not claim the page it was installed from
			// controls it from the next load on.
			const controlled = () => navigator.serviceWorker.controller !== null;
			if (!await page.waitForFunction(controlled, { timeout: 5000 }).then(() => true, () => false)) {
				await page.reload({ waitUntil: 'load' });
				await page.waitForFunction(controlled);
			}
			stage = 'leaving the page';
			await page.goto('about:blank');
		}
		await page.evaluateOnNewDocument(watchAnswers);
		const cdp = engine === 'chromium' ? await page.createCDPSession() : null;
		await cdp?.send('Network.enable');
		if (profile.latency !== undefined)
			await cdp.send('Network.emulateNetworkConditions', {
				offline: false, latency: profile.latency,
				downloadThroughput: profile.rate, uploadThroughput: profile.rate,
			});
		if (profile.cpu)
			await cdp.send('Emulation.setCPUThrottlingRate', { rate: profile.cpu });
		// CDP's timestamps are monotonic seconds; each request's wall time
		// ties them to the page's clock.
		let clock = null;
		const fromWorker = new Set(), finished = [];
		cdp?.on('Network.requestWillBeSent', (e) => { clock ??= { mono: e.timestamp, wall: e.wallTime }; });
		cdp?.on('Network.responseReceived', (e) => {
			if (e.response.fromServiceWorker || e.response.fromDiskCache || e.response.fromPrefetchCache)
				fromWorker.add(e.requestId);
		});
		cdp?.on('Network.loadingFinished', (e) => finished.push(e));

		stage = 'navigating';
		const navigation = page.goto(`${origin}/`, { waitUntil: 'load' });
		navigation.catch(() => {});
		stage = 'waiting for #amount and #rate';
		await page.waitForSelector('#amount');
		await page.waitForSelector('#rate');
		stage = 'typing';
		await page.type('#amount', '40');
		await page.type('#rate', '4.37');
		// Enter on a form whose submit button is disabled submits nothing:
		// a press is made once the page can take it.
		stage = 'waiting for #pay to be enabled';
		await page.waitForFunction(() => {
			const pay = document.getElementById('pay');
			return pay && !pay.disabled;
		}, { polling: 10 });
		const { before, pressed } = await page.evaluate(() => ({
			before: document.getElementById('answer')?.getAttribute('data-answers') ?? '0',
			pressed: performance.now(),
		}));
		stage = 'pressing Enter';
		await page.keyboard.press('Enter');
		stage = `waiting for #answer's data-answers to rise past ${before}`;
		const answered = await (await page.waitForFunction((before) => {
			const c = window.__moneyBench.changes.find((c) => Number(c.value) > Number(before));
			return c ? c.t : false;
		}, { polling: 20 }, before)).jsonValue();
		stage = 'reading the answer';
		const { origin: t0, ready, fields, from, ...state } = await page.evaluate(answerState);
		answerChecks(state, visit);
		stage = 'waiting for the page to finish loading';
		await navigation;
		// Events of responses that finished before the answer are in by now.
		await new Promise((r) => setTimeout(r, 200));
		const at = t0 + answered;
		let bytes = 0, requests = 0;
		for (const e of finished)
			if (!fromWorker.has(e.requestId) && clock && 1000 * (clock.wall + e.timestamp - clock.mono) <= at) {
				bytes += e.encodedDataLength;
				requests++;
			}
		return { answered, ready, fields, pressed, bytes, requests, from };
	};
	try {
		return await withTimeout(run(), timeout, 'the load', 'LOAD_TIMEOUT');
	} catch (e) {
		throw new Error(`${names[engine]}, ${profile.name}, ${visit} visit, ${stage}: ${e.message}`);
	} finally {
		await close();
	}
}

// WebKitGTK's MiniBrowser through WebKitWebDriver, as the page tests drive
// it: one driver, and so one browser, per load, its data in a fresh
// profile ($XDG_DATA_HOME and $XDG_CACHE_HOME).  pageLoadStrategy 'none'
// lets a script run while the page loads; there is no hook before the
// page's own scripts, so watchAnswers is set by polling from the moment
// the new document answers, and the page's clock is the same.
async function webkit() {
	const { By, Key } = require('selenium-webdriver');
	const { profile, remove } = tempProfile();
	const w = await startWebkit({
		XDG_DATA_HOME: join(profile, 'data'), XDG_CACHE_HOME: join(profile, 'cache'),
		// Mesa's shader cache would be written by processes that outlive
		// the driver, into a profile being removed.
		MESA_SHADER_CACHE_DISABLE: 'true',
	});
	const close = async () => {
		await w.close();
		await remove();
	};
	cleanups.add(close);
	const web = await w.session();
	// A script in the page until it gives something other than null, or
	// fails while the page is being replaced.
	const until = async (script, ...argv) => {
		for (;;) {
			const v = await web.executeScript(script, ...argv).catch(() => null);
			if (v !== null)
				return v;
			await new Promise((r) => setTimeout(r, 5));
		}
	};
	// Navigates; resolves once the new document (not the old, which a
	// mark tells apart) runs scripts, with what then does.
	const navigate = async (go, script = 'return true') => {
		await web.executeScript('window.moneyOld = true').catch(() => {});
		await go();
		return until(`if (window.moneyOld) return null; ${script}`);
	};
	const load = (url) => navigate(() => web.get(url), 'return document.readyState === "complete" || null');
	const version = (await web.getCapabilities()).get('browserVersion');
	return { web, By, Key, until, navigate, load, version, close: async () => { cleanups.delete(close); await close(); } };
}

async function measureWebkit(origin, visit) {
	const { web, By, Key, until, navigate, load, close } = await webkit();
	let stage = 'the first visit';
	const run = async () => {
		if (visit === 'warm') {
			await load(`${origin}/`);
			stage = 'waiting for the service worker to control the page';
			const controlled = 'return navigator.serviceWorker.controller !== null || null';
			const deadline = Date.now() + 5000;
			while (!await web.executeScript(controlled) && Date.now() < deadline)
				await new Promise((r) => setTimeout(r, 20));
			if (!await web.executeScript(controlled)) {
				await navigate(() => web.navigate().refresh(), 'return document.readyState === "complete" || null');
				await until(controlled);
			}
			stage = 'leaving the page';
			await load('about:blank');
		}
		stage = 'navigating';
		await navigate(() => web.get(`${origin}/`), `(${watchAnswers})(); return true`);
		stage = 'waiting for #amount and #rate';
		await until('return window.__moneyBench.fields');
		stage = 'typing';
		await web.findElement(By.id('amount')).sendKeys('40');
		const rate = await web.findElement(By.id('rate'));
		await rate.sendKeys('4.37');
		stage = 'waiting for #pay to be enabled';
		await until('const p = document.getElementById("pay"); return p && !p.disabled || null');
		const { before, pressed } = await web.executeScript(`return {
			before: document.getElementById('answer')?.getAttribute('data-answers') ?? '0',
			pressed: performance.now() }`);
		stage = 'pressing Enter';
		await rate.sendKeys(Key.ENTER);
		stage = `waiting for #answer's data-answers to rise past ${before}`;
		const answered = await until(`const c = window.__moneyBench.changes.find((c) => Number(c.value) > Number(arguments[0]));
			return c ? c.t : null`, before);
		stage = 'reading the answer';
		const r = await web.executeScript(`return (${answerState})()`);
		answerChecks(r, visit);
		return { answered, ready: r.ready, fields: r.fields, pressed, from: r.from };
	};
	try {
		return await withTimeout(run(), timeout, 'the load', 'LOAD_TIMEOUT');
	} catch (e) {
		throw new Error(`WebKitGTK, ${visit} visit, ${stage}: ${e.message}`);
	} finally {
		await close();
	}
}

const cpuModel = () => {
	try {
		return readFileSync('/proc/cpuinfo', 'utf8').match(/^model name\s*:\s*(.*)$/m)?.[1] ?? cpus()[0]?.model;
	} catch {
		return cpus()[0]?.model;
	}
};
const osName = () => {
	try {
		return readFileSync('/etc/os-release', 'utf8').match(/^PRETTY_NAME="?([^"\n]*)/m)?.[1] ?? release();
	} catch {
		return `${type()} ${release()}`;
	}
};
const n = (v) => Math.round(v).toLocaleString('en-US');
const pad = (s, w) => String(s).padEnd(w);
const padL = (s, w) => String(s).padStart(w);
function stats(values) {
	const s = values.filter((v) => v !== null).sort((a, b) => a - b);
	if (!s.length)
		return '';
	const m = s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
	return `${n(m)} (${n(s[0])}-${n(s[s.length - 1])})`;
}
// The median and the quartiles (by the medians of each half), by which a
// change of the page is judged against the spread of its loads.
function quartiles(values) {
	const s = [...values].sort((a, b) => a - b), h = Math.floor(s.length / 2);
	const median = (v) => v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
	return `${n(median(s))} (${n(median(s.slice(0, h)))}-${n(median(s.slice(s.length - h)))})`;
}

// The time to the first answer of each kind of load, and the bytes of each
// file, printed.
async function load(server) {
	// Each browser's version, from a browser of its own.
	const versions = {};
	for (const e of engines) {
		const probe = e === 'webkit' ? await webkit() : await launch(e);
		versions[e] = await Promise.resolve(probe.browser?.version() ?? probe.version).finally(probe.close);
	}

	// Chromium on each link; the others unthrottled.
	const kinds = engines.flatMap((e) => (e === 'chromium' ? profiles : [profiles[0]])
		.flatMap((p) => visits.map((v) => ({ engine: e, profile: p, visit: v, results: [] }))));
	const results = new Map(kinds.map((k) => [`${k.engine}/${k.profile.name}/${k.visit}`, k.results]));
	// Interleaved, so that a drift of the machine touches each alike.
	for (let i = 0; i < loads; i++)
		for (const k of kinds) {
			const r = k.engine === 'webkit' ? await measureWebkit(server.origin, k.visit)
				: await measure(server.origin, k.profile, k.visit, k.engine);
			k.results.push(r);
			process.stderr.write(`${names[k.engine]}, ${k.profile.name}, ${k.visit} visit ${i + 1}: ${n(r.answered)} ms\n`);
		}

	const cores = availableParallelism(), all = cpus().length;
	console.log(`From navigation to the first answer of "40" at "4.37", typed and entered as soon as the fields are there`);
	console.log(`Measured on ${new Date().toISOString().slice(0, 10)}, ${machine()}, ${cpuModel()},` +
		    ` ${cores === all ? `${all} cores` : `${cores} of ${all} cores`}; load ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
	console.log(`System: ${osName()}`);
	console.log(`Browsers: ${engines.map((e) => `${names[e]} ${versions[e].replace(/^[^/]*\//, '')}` +
		(e === 'webkit' ? ` (MiniBrowser, ${process.env.DISPLAY ? 'on the display' : 'under Xvfb'})` : ', headless')).join('; ')}` +
		`; Node ${process.version}`);
	console.log(`Served from 127.0.0.1: brotli or gzip by Accept-Encoding; Cache-Control: ${cacheControl}, with ETag`);
	console.log(`Cold: a fresh profile; warm: a second visit, the service worker in control; median of ${loads} loads each (lowest-highest), ms from navigation start`);
	console.log(`Typing starts when both fields are there; Enter is pressed once they are filled and #pay is enabled`);
	if (engines.includes('chromium'))
		console.log(`Chromium: CPU throttled 4 times on both links; floor: one round trip and the bytes before the answer at the link's rate;` +
			    ` bytes and requests: those over the link before the answer (median)`);
	if (engines.includes('firefox'))
		console.log(`Firefox: unthrottled (WebDriver BiDi throttles neither link nor CPU); watched from before the page's scripts, as Chromium`);
	if (engines.includes('webkit'))
		console.log(`WebKitGTK: unthrottled (WebKitWebDriver cannot throttle); no hook before the page's scripts: watched from the first script the driver` +
			    ` runs in it (column "watched from"), fields there then bounded by domInteractive`);
	console.log();
	if (engines.includes('chromium')) {
	console.log(`${pad('profile', 9)}${pad('link', 24)}${pad('visit', 6)}${padL('to the answer', 22)}` +
		    `${padL("mark 'money-ready'", 22)}${padL('fields there', 22)}${padL('Enter pressed', 22)}${padL('floor', 8)}${padL('bytes', 9)}${padL('requests', 10)}`);
	for (const p of profiles)
		for (const v of visits) {
			const rs = results.get(`chromium/${p.name}/${v}`);
			const bytes = rs.map((r) => r.bytes).sort((a, b) => a - b)[Math.floor((rs.length - 1) / 2)];
			const requests = rs.map((r) => r.requests).sort((a, b) => a - b)[Math.floor((rs.length - 1) / 2)];
			const floor = p.latency === undefined ? '' : bytes === 0 ? '0' :
				n(p.latency + 1000 * bytes / p.rate);
			console.log(`${pad(p.name, 9)}${pad(p.link, 24)}${pad(v, 6)}${padL(stats(rs.map((r) => r.answered)), 22)}` +
				    `${padL(stats(rs.map((r) => r.ready)), 22)}${padL(stats(rs.map((r) => r.fields)), 22)}` +
				    `${padL(stats(rs.map((r) => r.pressed)), 22)}${padL(floor, 8)}${padL(n(bytes), 9)}${padL(requests, 10)}`);
		}
	}

	// The other engines, on no throttling.
	const others = kinds.filter((k) => k.engine !== 'chromium');
	if (others.length) {
		console.log();
		console.log(`${pad('engine', 11)}${pad('visit', 6)}${padL('to the answer', 22)}` +
			    `${padL("mark 'money-ready'", 22)}${padL('fields there', 22)}${padL('Enter pressed', 22)}${padL('watched from', 22)}`);
		for (const k of others)
			console.log(`${pad(names[k.engine], 11)}${pad(k.visit, 6)}${padL(stats(k.results.map((r) => r.answered)), 22)}` +
				    `${padL(stats(k.results.map((r) => r.ready)), 22)}${padL(stats(k.results.map((r) => r.fields)), 22)}` +
				    `${padL(stats(k.results.map((r) => r.pressed)), 22)}` +
				    `${k.engine === 'webkit' ? padL(stats(k.results.map((r) => r.from)), 22) : ''}`);
	}

	// What each file costs on the wire, and what the browser was sent.
	const sent = new Map();
	for (const e of server.log)
		if (e.status === 200)
			sent.set(e.path, new Set([...(sent.get(e.path) ?? []), e.encoding ?? 'identity']));
	console.log();
	console.log(`${pad('file as served', 22)}${padL('raw', 9)}${padL('gzip -9', 9)}${padL('brotli 11', 11)}  sent as`);
	const total = { raw: 0, gzip: 0, br: 0 };
	for (const [path, f] of siteFiles(site)) {
		for (const k of Object.keys(total))
			total[k] += f[k].length;
		console.log(`${pad(path, 22)}${padL(n(f.raw.length), 9)}${padL(n(f.gzip.length), 9)}${padL(n(f.br.length), 11)}` +
			    `  ${[...(sent.get(path) ?? ['not requested'])].join(', ')}`);
	}
	console.log(`${pad('all', 22)}${padL(n(total.raw), 9)}${padL(n(total.gzip), 9)}${padL(n(total.br), 11)}`);
}

// In the page, before its own scripts: as soon as both fields exist, fills
// them and submits the form (not in the floor), and takes the time of the
// first answer, or of the floor's DOMContentLoaded.  The watch of the whole
// document, which slows the parser, ends once #answer is there.
function submitAtOnce(isFloor) {
	const t = { answer: null, dcl: null };
	Object.defineProperty(window, '__moneyFloor', { value: t });
	document.addEventListener('DOMContentLoaded', () => { t.dcl = performance.now(); }, { once: true });
	let filled = false;
	const o = new MutationObserver(() => {
		const a = document.getElementById('amount'), r = document.getElementById('rate');
		if (!filled && a && r) {
			filled = true;
			if (!isFloor) {
				for (const [f, v] of [[a, '40'], [r, '4.37']]) {
					f.value = v;
					f.dispatchEvent(new Event('input', { bubbles: true }));
				}
				a.form.requestSubmit();
			}
		}
		const answer = document.getElementById('answer');
		if (filled && answer) {
			o.disconnect();
			new MutationObserver(() => { t.answer ??= performance.now(); })
				.observe(answer, { attributes: true, attributeFilter: ['data-answers'] });
		}
	});
	o.observe(document, { subtree: true, childList: true });
}

// The page's first answer against its floor on the throttled links, cold,
// printed.  The floor is served beside the page, at /floor/.
async function floor(server) {
	const dir = mkdtempSync(join(tmpdir(), 'money-floor-'));
	cleanups.add(async () => rmSync(dir, { recursive: true, force: true }));
	cpSync(site, dir, { recursive: true });
	writeFileSync(join(dir, 'index.html'), readFileSync(join(site, 'index.html'), 'latin1')
		.replace(/<script\b([^>]*)>/g, (_, a) => `<script${a.replace(/\s+type="[^"]*"/, '')} type="text/plain">`), 'latin1');
	siteFiles(dir);
	server.sites['/floor/'] = dir;
	const links = profiles.filter((p) => p.latency !== undefined);
	const kinds = links.flatMap((p) => [false, true].map((isFloor) => ({ p, isFloor, rs: [], loads: [] })));
	for (let i = 0; i < floors; i++)
		for (const k of kinds) {
			const { browser, close } = await launch();
			try {
				const page = await browser.newPage();
				await page.evaluateOnNewDocument(submitAtOnce, k.isFloor);
				const cdp = await page.createCDPSession();
				await cdp.send('Network.enable');
				await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: k.p.latency,
					downloadThroughput: k.p.rate, uploadThroughput: k.p.rate });
				await cdp.send('Emulation.setCPUThrottlingRate', { rate: k.p.cpu });
				await withTimeout((async () => {
					await page.goto(`${server.origin}/${k.isFloor ? 'floor/' : ''}`, { waitUntil: 'load' });
					await page.waitForFunction((f) => f ? window.__moneyFloor.dcl !== null :
						window.__moneyFloor.answer !== null, { polling: 50 }, k.isFloor);
				})(), timeout, 'the load', 'LOAD_TIMEOUT');
				const r = await page.evaluate(() => ({ ...window.__moneyFloor,
					out: document.getElementById('output')?.textContent }));
				if (!k.isFloor && r.out !== '1 1 1 0 0 2 \n0.80\n')
					throw new Error(`the page answered ${JSON.stringify(r.out)} for 40 at 4.37`);
				k.rs.push(k.isFloor ? r.dcl : r.answer);
				k.loads.push(loadavg()[0]);
				process.stderr.write(`${k.p.name}, ${k.isFloor ? 'floor' : 'page'} ${i + 1}: ${n(k.rs.at(-1))} ms\n`);
			} finally {
				await close();
			}
		}
	const median = (v) => {
		const s = [...v].sort((a, b) => a - b);
		return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
	};
	console.log(`The first answer against its floor: cold, CPU 4x, ${floors} loads of each, interleaved; the fields filled and the form` +
		    ` submitted in the page as soon as both exist, the answer timed in the page from navigation start; medians (quartiles), ms`);
	console.log(`Floor: the same document with every script made text/plain, at its DOMContentLoaded. Measured on` +
		    ` ${new Date().toISOString().slice(0, 10)}, ${machine()}, ${cpuModel()}; load average over the loads` +
		    ` ${median(kinds.flatMap((k) => k.loads)).toFixed(2)}`);
	console.log();
	console.log(`${pad('profile', 9)}${pad('link', 24)}${padL('first answer', 22)}${padL('floor', 22)}${padL('ratio', 8)}`);
	for (const p of links) {
		const [page, fl] = [false, true].map((f) => kinds.find((k) => k.p === p && k.isFloor === f).rs);
		console.log(`${pad(p.name, 9)}${pad(p.link, 24)}${padL(quartiles(page), 22)}${padL(quartiles(fl), 22)}` +
			    `${padL(`${(median(page) / median(fl)).toFixed(2)}x`, 8)}`);
	}
	// The page's goals: its first answer within so many times its floor,
	// by the medians, as bench/run says its own.
	console.log();
	for (const p of links) {
		const [page, fl] = [false, true].map((f) => median(kinds.find((k) => k.p === p && k.isFloor === f).rs));
		const ratio = page / fl;
		console.log(`${ratio <= p.goal ? 'met:    ' : 'NOT met:'} ${p.name}: the first answer at most ${p.goal.toFixed(2)} times its floor` +
			    ` (${ratio.toFixed(2)}: ${n(page)} ms against ${n(fl)})`);
	}
}

// The time from a press to the answer, in a page that has loaded, printed.
async function press(server) {
	const { browser, close } = await launch();
	try {
		const page = await browser.newPage();
		await page.goto(`${server.origin}/`, { waitUntil: 'load' });
		await page.waitForFunction(() => document.getElementById('state').textContent === '');
		// In the page: from the submit to the answer in the document, and
		// whether it was there when the next frame began.  Each press comes
		// at a random point of a frame.
		const measure = (amount, rate) => page.evaluate(async (n, amount, rate) => {
			const $ = (id) => document.getElementById(id);
			$('amount').value = amount;
			$('rate').value = rate;
			const answer = $('answer'), shown = [];
			let inFrame = 0;
			for (let i = 0; i < n; i++) {
				await new Promise(requestAnimationFrame);
				await new Promise((r) => setTimeout(r, Math.random() * 16));
				const before = answer.dataset.answers;
				const done = new Promise((resolve) => {
					const o = new MutationObserver(() => {
						if (answer.dataset.answers !== before) {
							o.disconnect();
							resolve();
						}
					});
					o.observe(answer, { attributes: true });
				});
				const next = new Promise((r) => requestAnimationFrame(() =>
					r(answer.dataset.answers !== before)));
				const t0 = performance.now();
				$('form').requestSubmit();
				await done;
				shown.push(performance.now() - t0);
				inFrame += await next;
			}
			return { shown, inFrame };
		}, presses, amount, rate);
		const ms = (v) => `${v.toFixed(2)} ms`;
		const spread = (a) => {
			const s = [...a].sort((x, y) => x - y);
			const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
			return `median ${ms(at(0.5))}, 95th percentile ${ms(at(0.95))}, max ${ms(s[s.length - 1])}`;
		};
		console.log(`${await browser.version()}, ${presses} presses of Pay out`);
		// An answer; and a refusal of the rate, for which the program runs
		// on the amount alone, to judge its range first.
		for (const [amount, rate, what] of [['40', '4.37', 'an answer'], ['40', 'four', 'the rate refused']]) {
			const times = await measure(amount, rate);
			console.log(`${amount} ${rate}, ${what}: press to answer in the document: ${spread(times.shown)}; ` +
				    `answered before the next frame began: ${times.inFrame} of ${presses}`);
		}
	} finally {
		await close();
	}
}

try {
	// Every file compressed before the first load.
	siteFiles(site);
	const server = await serve(site, host);
	cleanups.add(server.stop);
	for (const [i, c] of commands.entries()) {
		if (i)
			console.log();
		await { load, floor, press }[c](server);
	}
} catch (e) {
	console.error(`bench/page.mjs: ${e.message}`);
	process.exitCode = 1;
} finally {
	await cleanUp();
}
