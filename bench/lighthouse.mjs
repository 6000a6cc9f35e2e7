// Lighthouse on the served page in Debian's Chromium, as a phone and as a
// desktop: the four category scores, its figures beside the page's own
// user-timing mark 'money-ready', the audits that erred, and what in the
// document's head blocks rendering, read from the document itself, since
// Lighthouse's own audit of it is one of those that err on this Chromium.
//
//   node bench/lighthouse.mjs [SITE]
//
// SITE is by default build/web/site, served by the tests' host as a good
// static host serves it (its profile 'good').  Lighthouse is the one pinned in
// bench/package-lock.json, installed by npm ci into build/bench (or
// $MONEY_BENCH_MODULES/..) when it is not there yet; the browser is
// $CHROMIUM or /usr/bin/chromium.  $LIGHTHOUSE_TIMEOUT (seconds, default
// 300) bounds each run.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { availableParallelism, cpus, loadavg, machine, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromiumFlags } from '../web/tests/browsers.mjs';
import { profiles, serve, siteFiles } from '../web/tests/host.mjs';
import { cleanUp, cleanups, withTimeout } from './lifecycle.mjs';

const site = process.argv[2] ?? 'build/web/site';
const timeout = 1000 * Number(process.env.LIGHTHOUSE_TIMEOUT ?? 300);
const bench = dirname(fileURLToPath(import.meta.url));
const modules = resolve(process.env.MONEY_BENCH_MODULES ?? 'build/bench/node_modules');
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';

// npm ci from the lock file, into the build tree, when what is there is
// not what the lock file pins.
function install() {
	const lock = join(bench, 'package-lock.json');
	const dir = dirname(modules);
	const installed = join(dir, 'package-lock.json');
	if (existsSync(join(modules, 'lighthouse', 'package.json')) && existsSync(installed) &&
	    readFileSync(installed, 'utf8') === readFileSync(lock, 'utf8'))
		return;
	mkdirSync(dir, { recursive: true });
	copyFileSync(join(bench, 'package.json'), join(dir, 'package.json'));
	copyFileSync(lock, installed);
	process.stderr.write(`npm ci in ${dir}: Lighthouse, as bench/package-lock.json pins it\n`);
	execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], { cwd: dir, stdio: 'inherit' });
}


// What in the head makes the browser wait before it renders: stylesheets
// it must fetch (unless for print) and scripts it must fetch and run
// (unless async, defer or a module).  Inline ones cost no round trip.
function renderBlocking(html) {
	const head = html.split(/<body[\s>]/i)[0];
	const attrs = (tag) => {
		const a = {};
		for (const m of tag.matchAll(/([^\s"'<>\/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g))
			a[m[1].toLowerCase()] = m[2] ?? m[3] ?? m[4] ?? '';
		return a;
	};
	const found = [];
	const withoutComments = head.replace(/<!--[\s\S]*?-->/g, '');
	for (const [tag] of withoutComments.matchAll(/<link\b[^>]*>/gi)) {
		const a = attrs(tag.slice(5, -1));
		if ((a.rel ?? '').toLowerCase().split(/\s+/).includes('stylesheet') && a.href !== undefined &&
		    !/^\s*print\s*$/i.test(a.media ?? '') && a.disabled === undefined)
			found.push(`stylesheet ${a.href}`);
	}
	for (const [tag] of withoutComments.matchAll(/<script\b[^>]*>/gi)) {
		const a = attrs(tag.slice(7, -1));
		if (a.src !== undefined && a.async === undefined && a.defer === undefined &&
		    (a.type ?? '').toLowerCase() !== 'module')
			found.push(`script ${a.src}`);
	}
	return found;
}

const figures = [
	['FCP', 'first-contentful-paint'], ['LCP', 'largest-contentful-paint'],
	['TBT', 'total-blocking-time'], ['CLS', 'cumulative-layout-shift'], ['SI', 'speed-index'],
];
const categories = ['performance', 'accessibility', 'best-practices', 'seo'];

try {
	if (Number(process.versions.node.split('.')[0]) < 20)
		throw new Error(`Lighthouse 12.2.3 is run here on Node 20; this is Node ${process.version}`);
	try {
		accessSync(chromium, constants.X_OK);
	} catch {
		// chrome-launcher would throw it where it cannot be caught.
		throw new Error(`no browser at ${chromium} (Debian: apt-get install chromium; or set $CHROMIUM)`);
	}
	install();
	const { default: lighthouse } = await import(pathToFileURL(join(modules, 'lighthouse', 'core', 'index.js')));
	const { default: desktop } = await import(pathToFileURL(join(modules, 'lighthouse', 'core', 'config', 'desktop-config.js')));
	const launcher = await import(pathToFileURL(join(modules, 'chrome-launcher', 'dist', 'index.js')));
	const lhVersion = JSON.parse(readFileSync(join(modules, 'lighthouse', 'package.json'), 'utf8')).version;

	siteFiles(site);
	const server = await serve(site, 'good');
	cleanups.add(server.stop);
	const url = `${server.origin}/`;
	const blocking = renderBlocking(await (await fetch(url)).text());

	const reports = [];
	for (const [name, config] of [['mobile', undefined], ['desktop', desktop]]) {
		const profile = mkdtempSync(join(tmpdir(), 'money-lighthouse-'));
		const removeProfile = async () => rmSync(profile, { recursive: true, force: true });
		cleanups.add(removeProfile);
		const chrome = await launcher.launch({
			chromePath: chromium, userDataDir: profile, logLevel: 'silent',
			chromeFlags: ['--headless=new', ...chromiumFlags],
		});
		const kill = async () => { chrome.kill(); };
		cleanups.add(kill);
		try {
			const result = await withTimeout(lighthouse(url, {
				port: chrome.port, output: 'json', logLevel: 'error', onlyCategories: categories,
			}, config), timeout, `Lighthouse as ${name}`, 'LIGHTHOUSE_TIMEOUT');
			if (!result?.lhr)
				throw new Error(`Lighthouse as ${name} gave no report`);
			const browser = await (await fetch(`http://127.0.0.1:${chrome.port}/json/version`)).json();
			reports.push({ name, lhr: result.lhr, browser: browser.Browser });
		} finally {
			cleanups.delete(kill);
			await kill();
			cleanups.delete(removeProfile);
			await removeProfile();
		}
	}

	const cores = availableParallelism(), all = cpus().length;
	const cpuModel = readFileSync('/proc/cpuinfo', 'utf8').match(/^model name\s*:\s*(.*)$/m)?.[1] ?? cpus()[0]?.model;
	console.log(`Lighthouse ${lhVersion} on the page served from 127.0.0.1 (brotli or gzip; Cache-Control: ${profiles.good.cacheControl}, with ETag)`);
	console.log(`Measured on ${new Date().toISOString().slice(0, 10)}, ${machine()}, ${cpuModel},` +
		    ` ${cores === all ? `${all} cores` : `${cores} of ${all} cores`}; load ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
	console.log(`Browser: Chromium ${reports[0].browser.replace(/^[^/]*\//, '')}, headless; Node ${process.version}`);
	console.log(`Mobile: Lighthouse's default (simulated Slow 4G, CPU 4x); desktop: its desktop config. Times in ms;` +
		    ` the mark 'money-ready' as observed, unthrottled`);
	console.log();
	const pad = (s, w) => String(s).padStart(w);
	console.log(`${'form factor'.padEnd(12)}${categories.map((c) => pad(c, 15)).join('')}` +
		    `${figures.map(([f]) => pad(f, 8)).join('')}${pad('observed FCP', 14)}${pad("'money-ready'", 15)}`);
	for (const { name, lhr } of reports) {
		const score = (c) => lhr.categories[c]?.score == null ? 'n/a' : Math.round(100 * lhr.categories[c].score);
		const figure = (id) => {
			const a = lhr.audits[id];
			if (!a || a.numericValue === undefined)
				return a?.scoreDisplayMode === 'error' ? 'error' : '';
			return id === 'cumulative-layout-shift' ? a.numericValue.toFixed(3) : Math.round(a.numericValue);
		};
		const observed = lhr.audits.metrics?.details?.items?.[0]?.observedFirstContentfulPaint;
		const mark = lhr.audits['user-timings']?.details?.items?.find((i) => i.name === 'money-ready' && i.timingType === 'Mark');
		console.log(`${name.padEnd(12)}${categories.map((c) => pad(score(c), 15)).join('')}` +
			    `${figures.map(([, id]) => pad(figure(id), 8)).join('')}` +
			    `${pad(observed === undefined ? '' : Math.round(observed), 14)}` +
			    `${pad(mark ? Math.round(mark.startTime) : '', 15)}`);
	}
	// Six audits of Lighthouse 12.2.3 fail on the traces of Chromium 156,
	// all on one missing field.
	const known = (a) => /frame_sequence/.test(a.errorMessage ?? '');
	const erred = (lhr) => Object.values(lhr.audits).filter((a) => a.scoreDisplayMode === 'error');
	const ids = (lhr) => erred(lhr).map((a) => a.id).join(' ');
	const alike = reports.every((r) => ids(r.lhr) === ids(reports[0].lhr));
	for (const { name, lhr } of alike ? reports.slice(0, 1) : reports) {
		console.log();
		const list = erred(lhr);
		console.log(`Audits that erred, ${alike ? reports.map((r) => r.name).join(' and ') : name}: ${list.length}` +
			    `${list.some(known) ? "; those marked * on Chromium 156's traces (reading 'frame_sequence')" : ''}`);
		for (const a of list)
			console.log(`  ${known(a) ? '*' : ' '} ${a.id} (${a.title})` +
				    `${known(a) ? '' : `: ${(a.errorMessage ?? '').split('\n')[0]}`}`);
	}
	for (const { name, lhr } of reports) {
		const notes = [];
		if (lhr.runtimeError)
			notes.push(`the run: ${lhr.runtimeError.code}: ${lhr.runtimeError.message}`);
		for (const w of lhr.runWarnings ?? [])
			notes.push(`warning: ${w.split('\n')[0]}`);
		for (const a of Object.values(lhr.audits))
			if (['binary', 'numeric', 'metricSavings'].includes(a.scoreDisplayMode) && a.score !== null &&
			    a.score < 0.9 && !figures.some(([, id]) => id === a.id))
				notes.push(`below 90: ${a.id} (${a.title}): ${Math.round(100 * a.score)}`);
		if (notes.length) {
			console.log();
			console.log(`${name}:`);
			for (const n of notes)
				console.log(`  ${n}`);
		}
	}
	console.log();
	console.log(`Render-blocking, from the document's head (external stylesheets; external scripts not async, defer or module): ` +
		    `${blocking.length ? blocking.join(', ') : 'none'}`);
} catch (e) {
	console.error(`bench/lighthouse.mjs: ${e.message}`);
	process.exitCode = 1;
} finally {
	await cleanUp();
}
