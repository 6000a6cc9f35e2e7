// How long the page takes from navigation to its first answer, on a slow
// phone's link and CPU and on none, in Debian's Chromium: "40" typed into
// Amount and "4.37" into Rate as soon as the fields are there, and Enter
// pressed, until the answer is counted in #answer's data-answers.
//
//   node bench/load.mjs [SITE] [LOADS]
//
// SITE is by default build/web/site, LOADS 5 of each kind; the driver is
// the puppeteer-core that npm put in the web build ($MONEY_NODE_MODULES,
// by default build/web/web/node_modules), the browser $CHROMIUM or
// /usr/bin/chromium.  $LOAD_TIMEOUT (seconds, default 60) bounds each load.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism, cpus, loadavg, machine, release, tmpdir, type } from 'node:os';
import { join, resolve } from 'node:path';
import { cacheControl, serve } from './serve.mjs';
import { cleanUp, cleanups, withTimeout } from './lifecycle.mjs';

const site = process.argv[2] ?? 'build/web/site';
const loads = Number(process.argv[3] ?? 5);
const timeout = 1000 * Number(process.env.LOAD_TIMEOUT ?? 60);
if (!Number.isInteger(loads) || loads < 1)
	throw new Error(`LOADS must be a whole number above 0, not ${process.argv[3]}`);
if (!(timeout > 0))
	throw new Error(`$LOAD_TIMEOUT must be a number of seconds above 0, not ${process.env.LOAD_TIMEOUT}`);
const require = createRequire(join(resolve(process.env.MONEY_NODE_MODULES ?? 'build/web/web/node_modules'), 'x.js'));
const puppeteer = require('puppeteer-core');

// The links as Chrome's DevTools throttles them (not puppeteer's presets
// of the same names), each with the CPU four times slower.
const profiles = [
	{ name: 'none', link: 'no throttling' },
	{ name: 'Fast 4G', link: '150 ms, 1,125,000 B/s', latency: 150, rate: 1125000, cpu: 4 },
	{ name: 'Slow 3G', link: '400 ms, 50,000 B/s', latency: 400, rate: 50000, cpu: 4 },
];
const visits = ['cold', 'warm'];

// Runs in the page before its own scripts: the time of each change of
// #answer's data-answers, on the page's clock, and when both fields were
// first in the document.  Changes made by a script are the only
// attribute mutations: the parser's make none.
function watchAnswers() {
	const seen = { changes: [], fields: null };
	Object.defineProperty(window, '__moneyBench', { value: seen });
	new MutationObserver((records) => {
		const t = performance.now();
		for (const r of records)
			if (r.type === 'attributes' && r.target.id === 'answer')
				seen.changes.push({ value: r.target.getAttribute('data-answers'), t });
		if (seen.fields === null && document.getElementById('amount') && document.getElementById('rate'))
			seen.fields = t;
	}).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-answers'] });
}


async function launch() {
	const profile = mkdtempSync(join(tmpdir(), 'money-load-'));
	const removeProfile = async () => rmSync(profile, { recursive: true, force: true });
	cleanups.add(removeProfile);
	const browser = await puppeteer.launch({
		executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, userDataDir: profile,
		args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
		       '--disable-component-update', '--disable-sync',
		       ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
	});
	const close = async () => {
		await browser.close().catch(() => browser.process()?.kill('SIGKILL'));
	};
	cleanups.add(close);
	return {
		browser,
		close: async () => {
			cleanups.delete(close);
			await close();
			cleanups.delete(removeProfile);
			await removeProfile();
		},
	};
}

// One load in a fresh browser profile: no HTTP cache, no service worker;
// a warm one is a second visit, once the worker from the first controls
// the page.  Returns the time to the answer and to the 'money-ready'
// mark (ms from navigation start) and the bytes that came over the link
// before the answer.
async function measure(origin, profile, visit) {
	const { browser, close } = await launch();
	let stage = 'opening a page';
	const run = async () => {
		const page = await browser.newPage();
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
		const cdp = await page.createCDPSession();
		await cdp.send('Network.enable');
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
		cdp.on('Network.requestWillBeSent', (e) => { clock ??= { mono: e.timestamp, wall: e.wallTime }; });
		cdp.on('Network.responseReceived', (e) => {
			if (e.response.fromServiceWorker || e.response.fromDiskCache || e.response.fromPrefetchCache)
				fromWorker.add(e.requestId);
		});
		cdp.on('Network.loadingFinished', (e) => finished.push(e));
		await page.evaluateOnNewDocument(watchAnswers);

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
		const { origin: t0, ready, fields, table } = await page.evaluate(() => ({
			origin: performance.timeOrigin,
			fields: window.__moneyBench.fields,
			ready: performance.getEntriesByName('money-ready', 'mark')[0]?.startTime ?? null,
			table: !document.getElementById('table')?.hidden,
		}));
		if (!table)
			throw new Error('the page refused 40 at 4.37: #table is hidden');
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
		return { answered, ready, fields, pressed, bytes, requests };
	};
	try {
		return await withTimeout(run(), timeout, 'the load', 'LOAD_TIMEOUT');
	} catch (e) {
		throw new Error(`${profile.name}, ${visit} visit, ${stage}: ${e.message}`);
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

try {
	const server = await serve(site);
	cleanups.add(server.stop);
	// The browser's version, from a browser of its own.
	const probe = await launch();
	const version = await probe.browser.version().finally(probe.close);

	const results = new Map();
	for (const p of profiles)
		for (const v of visits)
			results.set(`${p.name}/${v}`, []);
	// Interleaved, so that a drift of the machine touches each alike.
	for (let i = 0; i < loads; i++)
		for (const p of profiles)
			for (const v of visits) {
				const r = await measure(server.origin, p, v);
				results.get(`${p.name}/${v}`).push(r);
				process.stderr.write(`${p.name}, ${v} visit ${i + 1}: ${n(r.answered)} ms\n`);
			}

	const cores = availableParallelism(), all = cpus().length;
	console.log(`From navigation to the first answer of "40" at "4.37", typed and entered as soon as the fields are there`);
	console.log(`Measured on ${new Date().toISOString().slice(0, 10)}, ${machine()}, ${cpuModel()},` +
		    ` ${cores === all ? `${all} cores` : `${cores} of ${all} cores`}; load ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
	console.log(`System: ${osName()}`);
	console.log(`Browser: Chromium ${version.replace(/^[^/]*\//, '')}, headless; Node ${process.version}`);
	console.log(`Served from 127.0.0.1: brotli or gzip by Accept-Encoding, compressed at start; Cache-Control: ${cacheControl}, with ETag`);
	console.log(`CPU throttled 4 times on both links; cold: a fresh profile; warm: a second visit, the service worker in control`);
	console.log(`Median of ${loads} loads each (lowest-highest), ms from navigation start; floor: one round trip and the bytes before the answer at the link's rate`);
	console.log(`Typing starts when both fields are there; Enter is pressed once they are filled and #pay is enabled; bytes and requests: those over the link before the answer (median)`);
	console.log();
	console.log(`${pad('profile', 9)}${pad('link', 24)}${pad('visit', 6)}${padL('to the answer', 22)}` +
		    `${padL("mark 'money-ready'", 22)}${padL('fields there', 22)}${padL('Enter pressed', 22)}${padL('floor', 8)}${padL('bytes', 9)}${padL('requests', 10)}`);
	for (const p of profiles)
		for (const v of visits) {
			const rs = results.get(`${p.name}/${v}`);
			const bytes = rs.map((r) => r.bytes).sort((a, b) => a - b)[Math.floor((rs.length - 1) / 2)];
			const requests = rs.map((r) => r.requests).sort((a, b) => a - b)[Math.floor((rs.length - 1) / 2)];
			const floor = p.latency === undefined ? '' : bytes === 0 ? '0' :
				n(p.latency + 1000 * bytes / p.rate);
			console.log(`${pad(p.name, 9)}${pad(p.link, 24)}${pad(v, 6)}${padL(stats(rs.map((r) => r.answered)), 22)}` +
				    `${padL(stats(rs.map((r) => r.ready)), 22)}${padL(stats(rs.map((r) => r.fields)), 22)}` +
				    `${padL(stats(rs.map((r) => r.pressed)), 22)}${padL(floor, 8)}${padL(n(bytes), 9)}${padL(requests, 10)}`);
		}

	// What each file costs on the wire, and what the browser was sent.
	const sent = new Map();
	for (const e of server.log)
		if (e.status === 200)
			sent.set(e.path, new Set([...(sent.get(e.path) ?? []), e.encoding ?? 'identity']));
	console.log();
	console.log(`${pad('file as served', 22)}${padL('raw', 9)}${padL('gzip -9', 9)}${padL('brotli 11', 11)}  sent as`);
	const total = { raw: 0, gzip: 0, br: 0 };
	for (const [path, f] of server.files) {
		for (const k of Object.keys(total))
			total[k] += f[k].length;
		console.log(`${pad(path, 22)}${padL(n(f.raw.length), 9)}${padL(n(f.gzip.length), 9)}${padL(n(f.br.length), 11)}` +
			    `  ${[...(sent.get(path) ?? ['not requested'])].join(', ')}`);
	}
	console.log(`${pad('all', 22)}${padL(n(total.raw), 9)}${padL(n(total.gzip), 9)}${padL(n(total.br), 11)}`);
} catch (e) {
	console.error(`bench/load.mjs: ${e.message}`);
	process.exitCode = 1;
} finally {
	await cleanUp();
}
