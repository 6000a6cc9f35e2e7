// The page in a real browser: Debian's Chromium or Firefox ESR through
// puppeteer-core (CDP, WebDriver BiDi), or WebKitGTK's MiniBrowser through
// WebKitWebDriver and selenium-webdriver, under Xvfb where there is no
// display.  No browser or driver is downloaded.
//
//   node page.mjs ENGINE SITE OUTDIR CONSOLE...
//
// ENGINE is chromium, firefox or webkit; SITE the built site, served here
// on 127.0.0.1; OUTDIR takes the screenshots; CONSOLE... runs the console
// program, whose answers the page must show.  $MONEY_NODE_MODULES is where
// npm put the drivers.
import { execFile, spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { serve } from './serve.mjs';
import { freePort, miniBrowser, xvfb } from './webkit.mjs';

const [engine, site, outdir, ...consoleCommand] = process.argv.slice(2);
if (!['chromium', 'firefox', 'webkit'].includes(engine) || !consoleCommand.length) {
	console.error('usage: node page.mjs chromium|firefox|webkit SITE OUTDIR CONSOLE...');
	process.exit(2);
}
const require = createRequire(join(process.env.MONEY_NODE_MODULES ??
	join(dirname(fileURLToPath(import.meta.url)), '..', 'node_modules'), 'page.js'));
mkdirSync(outdir, { recursive: true });

// Cases that show each part of the page: answers (everyday, a count in
// exponent notation, a negative count, a remainder written 2.00), one
// input of each refusal the page can meet, each after an answer or
// another refusal, and an answer after a refusal.
const cases = [
	['40', '4.37'],
	['1.30438176e+19', '2.60876352e+19'],
	['-150', '1'],
	['1.999', '1'],
	['', ''],
	['40', ''],
	['forty', '4.37'],
	['40', 'four'],
	['40', ',5'],
	['40,5', '2'],
	['40', '4,37'],
	['1e39', '1'],
	['1', '1e39'],
	['1e30', '1e30'],
	['25', '7.5'],
];

// In the page: the contrast (WCAG's) of each kind of text that is seen,
// as [element, contrast, needed], and the focus ring, as [focused
// element, outline style, width, contrast with the page's background].
function colours() {
	const rgb = (c) => c.match(/[\d.]+/g).map(Number);
	const lum = (c) => c.slice(0, 3).map((v) => v / 255)
		.map((v) => v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
		.reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
	const ratio = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
	const behind = (e) => {
		for (; e; e = e.parentElement) {
			const c = rgb(getComputedStyle(e).backgroundColor);
			if (c.length < 4 || c[3] > 0)
				return c;
		}
		return [255, 255, 255];
	};
	const focused = document.activeElement, ring = getComputedStyle(focused);
	return {
		text: ['h1', 'main > p', 'label', '#amount', '#pay', '#state', '#alert', '#output', 'caption', 'th', 'td']
			.flatMap((sel) => [...document.querySelectorAll(sel)].slice(0, 2))
			.filter((e) => e.checkVisibility?.() ?? e.getClientRects().length > 0)
			.filter((e) => e.textContent.trim() !== '' || e.value)
			.map((e) => [e.id || e.tagName.toLowerCase(), ratio(rgb(getComputedStyle(e).color), behind(e)), 4.5]),
		ring: [focused.id, ring.outlineStyle, parseFloat(ring.outlineWidth),
			ratio(rgb(ring.outlineColor), behind(document.documentElement))],
		// The page's own background, by its luminance; the edge of a
		// field against it (3:1 for a control); and whether the alert
		// stands out from the text in a colour of its own.
		page: lum(behind(document.documentElement)),
		field: parseFloat(getComputedStyle(document.getElementById('amount')).borderTopWidth) > 0 ?
			ratio(rgb(getComputedStyle(document.getElementById('amount')).borderTopColor),
			      behind(document.getElementById('amount'))) : 0,
		alertOwn: getComputedStyle(document.getElementById('alert')).color !==
			getComputedStyle(document.querySelector('main > p')).color,
	};
}

// In the page, after an answer: what the page promises a phone, a screen
// reader, a host and an installer, beyond what the other checks see, as
// [what, holds].
async function promises() {
	const $ = (id) => document.getElementById(id);
	const style = (e) => getComputedStyle(e);
	const manifest = document.querySelector('link[rel=manifest]');
	const app = await fetch(manifest.href).then((r) => r.json());
	const icons = await Promise.all(app.icons.map((i) => fetch(new URL(i.src, manifest.href))
		.then((r) => r.ok)));
	// Where the text of each count ends, not its cell.
	const counts = [...$('table').tBodies[0].rows].map((r) => {
		const range = document.createRange();
		range.selectNodeContents(r.cells[1]);
		return range.getBoundingClientRect().right;
	});
	const csp = document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? '';
	return [
		['the layout is the device\'s width', /width=device-width/.test(
			document.querySelector('meta[name=viewport]')?.content)],
		...['amount', 'rate'].flatMap((id) => [
			[`${id}: no suggestions of earlier input`, $(id).autocomplete === 'off'],
			[`${id}: no capitals, no spelling marks`, $(id).getAttribute('autocapitalize') === 'off' &&
				$(id).spellcheck === false],
			[`${id}: the keyboard's Enter says Go`, $(id).getAttribute('enterkeyhint') === 'go']]),
		['the loading status is announced, and describes the button', $('state').getAttribute('role') === 'status' &&
			$('pay').getAttribute('aria-describedby') === 'state'],
		['the summary is announced', $('summary').getAttribute('role') === 'status'],
		['without JavaScript, the page says why nothing works',
			(document.querySelector('noscript')?.textContent.trim() ?? '') !== ''],
		['the policy is enforced, from the page itself', /default-src 'self'/.test(csp) && /form-action 'none'/.test(csp)],
		['the user\'s font size', style(document.documentElement).fontSize === '16px'],
		['counts in figures of one width, right-aligned', style($('remainder')).fontVariantNumeric.includes('tabular-nums') &&
			counts.length === 6 && counts.every((r) => Math.abs(r - counts[0]) < 1)],
		['the Output in a font of fixed width, its long lines scrolled in it',
			/monospace/.test(style($('output')).fontFamily) && style($('output')).overflowX === 'auto'],
		['the text names the denominations the table shows',
			document.querySelector('main > p').textContent.replace(/\s+/g, ' ').includes('100, 50, 20, 10, 5 and 2')],
		['the manifest, relative, names the app and starts it in its own scope', !manifest.getAttribute('href').startsWith('/') &&
			app.name && app.short_name && app.start_url === './' && app.scope === './' && app.id === './'],
		['the manifest\'s icons, a maskable one among them, are there', icons.every(Boolean) &&
			app.icons.some((i) => i.purpose === 'maskable') && app.icons.some((i) => i.purpose === 'any')],
	];
}

// What a user sees and hears of the page as it stands: each kind of text
// that is seen in a contrast of 4.5:1 or more, and nothing that axe-core
// (pinned, from npm) finds.
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
async function looks(tab, what, dark) {
	const c = await tab.eval(colours);
	for (const [e, contrast, need] of c.text)
		check(contrast >= need, `${what}: ${e}: contrast ${contrast.toFixed(2)}, want ${need}`);
	check(dark ? c.page < 0.1 : c.page > 0.8, `${what}: the page's background has luminance ${c.page.toFixed(2)}`);
	check(c.field >= 3, `${what}: a field's edge has contrast ${c.field.toFixed(2)}, want 3`);
	check(c.alertOwn, `${what}: the alert is in the text's colour`);
	if (!await tab.eval(() => typeof axe === 'object'))
		await tab.run(axeSource);
	const found = await tab.eval(() => axe.run(document, { resultTypes: ['violations'] })
		.then((r) => r.violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`)));
	check(found.length === 0, `${what}: axe-core: ${found.join('; ')}`);
}

// The roles and names a screen reader reads the page by, from the
// accessibility tree: after a refusal of the amount, so that the alert
// and the field's invalid state are in it.
function tree(nodes) {
	const find = (role, name) => nodes.filter((n) => n.role?.value === role &&
		(name === undefined || n.name?.value === name));
	const prop = (n, p) => n?.properties?.find((q) => q.name === p)?.value?.value;
	for (const [role, name] of [['main'], ['heading', 'money'], ['textbox', 'Amount'],
		['textbox', 'Rate'], ['button', 'Pay out'], ['alert'], ['status']])
		check(find(role, name).length > 0, `accessibility tree: no ${role} ${name ?? ''}`);
	same(prop(find('heading', 'money')[0], 'level'), 1, 'accessibility tree: the heading\'s level');
	same(prop(find('textbox', 'Amount')[0], 'invalid'), 'true', 'accessibility tree: the refused amount');
	same(prop(find('textbox', 'Rate')[0], 'invalid'), 'false', 'accessibility tree: the rate');
	// Live: the alert, the loading status and the answer's summary; not
	// the raw Output.
	for (const n of nodes.filter((q) => ['polite', 'assertive'].includes(prop(q, 'live'))))
		check(['alert', 'status'].includes(n.role.value) && n.name?.value !== 'Output',
		      `accessibility tree: ${n.role.value} ${JSON.stringify(n.name?.value)} is live`);
	const output = find('status', 'Output');
	check(output.length === 1 && !['polite', 'assertive'].includes(prop(output[0], 'live')),
	      `accessibility tree: the Output: ${JSON.stringify(output)}`);
}

// The table, as a screen reader reads it after an answer: its name, its
// column and row headers.
function tableTree(nodes) {
	const names = (role) => nodes.filter((n) => n.role?.value === role).map((n) => n.name?.value);
	same(JSON.stringify(names('table')), JSON.stringify(['Pieces to pay out']), 'accessibility tree: the table');
	same(JSON.stringify(names('columnheader')), JSON.stringify(['Denomination', 'Count']),
	     'accessibility tree: column headers');
	same(JSON.stringify(names('rowheader')), JSON.stringify(['100', '50', '20', '10', '5', '2', 'Remainder']),
	     'accessibility tree: row headers');
}

// What the summary says of some answers, for a screen reader: the pieces
// paid out, then the remainder.
const summaries = {
	'1 1 1 0 0 2 \n0.80\n': '1 × 100, 1 × 50, 1 × 20, 2 × 2, remainder 0.80',
	'-2 1 0 0 0 0 \n0.00\n': '-2 × 100, 1 × 50, remainder 0.00',
	'0 0 0 0 0 0 \n2.00\n': 'remainder 2.00',
	'3.40282e+36 -2.5353e+29 9.44473e+21 0 0 0 \n0.00\n':
		'3.40282e+36 × 100, -2.5353e+29 × 50, 9.44473e+21 × 20, remainder 0.00',
};

// What the console program does with the same two lines.
function console_(amount, rate) {
	const r = spawnSync(consoleCommand[0], consoleCommand.slice(1),
			    { input: `${amount}\n${rate}\n`, encoding: 'utf8' });
	if (r.error)
		throw r.error;
	return { status: r.status, out: r.stdout, err: r.stderr };
}

// With $MONEY_PAGE_CHECKS set, every check is printed as it is made, the
// passing ones too.
let failures = 0;
const every = !!process.env.MONEY_PAGE_CHECKS;
function check(ok, what) {
	if (!ok) {
		failures++;
		console.log(`FAIL ${engine}: ${what}`);
	} else if (every) {
		console.log(`ok ${engine}: ${what}`);
	}
}
const same = (got, want, what) =>
	check(got === want, `${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);

function which(name) {
	for (const dir of (process.env.PATH ?? '').split(':'))
		if (dir && existsSync(join(dir, name)))
			return join(dir, name);
	return null;
}

// A browser with one tab, behind one interface.
async function puppeteerTab() {
	const puppeteer = require('puppeteer-core');
	const firefox = engine === 'firefox';
	const executablePath = process.env[firefox ? 'FIREFOX' : 'CHROMIUM'] ??
		which(firefox ? 'firefox-esr' : 'chromium') ?? which(firefox ? 'firefox' : 'chromium-browser');
	if (!executablePath)
		throw new Error(`no ${engine} on PATH`);
	const profile = mkdtempSync(join(tmpdir(), `money-${engine}-`));
	// Chromium reaches for Google's hosts unless told not to; as root it
	// starts only without its sandbox.
	const args = firefox ? [] : ['--disable-gpu', '--disable-quic', '--no-first-run',
		'--disable-background-networking', '--disable-component-update', '--disable-sync',
		...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])];
	const requests = [];
	let browser, page;
	// Firefox's driver cannot emulate the colour scheme: it is started
	// again, in the same profile, with the scheme as a preference.
	const launch = async (dark = false) => {
		browser = await puppeteer.launch({
			browser: firefox ? 'firefox' : 'chrome', executablePath, headless: true,
			userDataDir: profile, args,
			...(firefox ? { protocol: 'webDriverBiDi', extraPrefsFirefox: {
				'layout.css.prefers-color-scheme.content-override': dark ? 0 : 1 } } : {}),
		});
		// Firefox gives focus to a tab opened and brought to the front,
		// not to the one it starts with.
		page = await browser.newPage();
		await page.bringToFront();
		page.on('request', (r) => requests.push(r.url()));
	};
	await launch();
	const matches = (dark) => page.evaluate(
		(d) => matchMedia(`(prefers-color-scheme: ${d ? 'dark' : 'light'})`).matches, dark);
	return {
		version: await browser.version(),
		requests,
		run: (source) => page.evaluate(source),
		// Asks the page for a colour scheme; false where that fails.
		scheme: async (dark) => {
			if (!firefox) {
				await page.emulateMediaFeatures([{ name: 'prefers-color-scheme',
					value: dark ? 'dark' : 'light' }]);
			} else if (!await matches(dark)) {
				const url = page.url();
				await browser.close();
				await launch(dark);
				await page.goto(url, { waitUntil: 'load' });
			}
			return matches(dark);
		},
		// The accessibility tree, where the driver can read it (CDP).
		axTree: firefox ? null : async () => (await (await page.createCDPSession())
			.send('Accessibility.getFullAXTree')).nodes,
		// What keeps the page from being installed, as Chromium judges it.
		installability: firefox ? null : async () => (await (await page.createCDPSession())
			.send('Page.getInstallabilityErrors')).installabilityErrors,
		goto: (url) => page.goto(url, { waitUntil: 'load' }),
		reload: () => page.reload({ waitUntil: 'load' }),
		key: (k) => page.keyboard.press(k),
		click: (id) => page.click(`#${id}`),
		type: (s) => page.keyboard.type(s),
		eval: (f, ...a) => page.evaluate(f, ...a),
		size: (width, height) => page.setViewport({ width, height }),
		screenshot: (path) => page.screenshot({ path, fullPage: true }),
		// The URLs of the page's frames, as the browser loaded them.
		frames: () => page.frames().slice(1).map((f) => f.url()),
		close: async () => { await browser.close(); rmSync(profile, { recursive: true, force: true }); },
	};
}

// A child process that must be up before the test goes on; it is ended
// with the test.
const children = [];
function start(command, args, env) {
	const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
	children.push(child);
	return child;
}
process.on('exit', () => children.forEach((c) => c.kill()));

async function webkitTab() {
	const { Builder, By, Key } = require('selenium-webdriver');
	const env = {};
	if (!process.env.DISPLAY) {
		const x = await xvfb('1600x1200');
		children.push(x.child);
		env.DISPLAY = x.display;
	}
	const binary = miniBrowser();
	const port = await freePort();
	const driver = start('WebKitWebDriver', [`--port=${port}`], env);
	await new Promise((resolve, reject) => {
		driver.once('error', reject);
		const poll = () => fetch(`http://127.0.0.1:${port}/status`).then(resolve, () => setTimeout(poll, 50));
		poll();
	});
	const web = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
		browserName: 'MiniBrowser',
		'webkitgtk:browserOptions': { binary, args: ['--automation'] },
		// Otherwise the driver runs no script while a page loads, and a
		// page that is still loading could not be used.
		pageLoadStrategy: 'none',
	}).build();
	// Navigates, then waits for the new page (not the old, which a
	// mark tells apart) to be loaded.
	const loading = async (navigate) => {
		await web.executeScript('window.moneyOld = true');
		await navigate();
		const deadline = Date.now() + 10000;
		while (!await web.executeScript('return !window.moneyOld && document.readyState === "complete"')
			.catch(() => false)) {
			if (Date.now() > deadline)
				throw new Error('the page did not load within 10 s');
			await new Promise((r) => setTimeout(r, 10));
		}
	};
	const caps = await web.getCapabilities();
	const keys = { Tab: Key.TAB, Enter: Key.ENTER, Backspace: Key.BACK_SPACE };
	return {
		version: `${caps.get('browserName')} ${caps.get('browserVersion')}`,
		requests: null,
		goto: (url) => loading(() => web.get(url)),
		reload: () => loading(() => web.navigate().refresh()),
		key: (k) => web.actions().sendKeys(keys[k]).perform(),
		click: (id) => web.findElement(By.id(id)).click(),
		type: (s) => s && web.actions().sendKeys(s).perform(),
		eval: (f, ...a) => web.executeScript(`return (${f}).apply(null, arguments)`, ...a),
		run: (source) => web.executeScript(source),
		// WebKitWebDriver cannot emulate a media feature, and MiniBrowser
		// takes its scheme from the GTK theme it was started with.
		scheme: async (dark) => !dark,
		// The window's frame takes some of its size: make the page's own
		// width the one asked for, as far as the window can shrink.
		size: async (width, height) => {
			await web.manage().window().setRect({ width, height });
			const inner = await web.executeScript('return window.innerWidth');
			await web.manage().window().setRect({ width: 2 * width - inner, height });
		},
		screenshot: async (path, frame) => writeFileSync(path, Buffer.from(frame ?
			await web.findElement(By.css('iframe')).takeScreenshot() : await web.takeScreenshot(), 'base64')),
		// Script in the page of the frame.
		inFrame: (on) => on ? web.switchTo().frame(0) : web.switchTo().defaultContent(),
		close: () => web.quit(),
	};
}

// In the page: the answers shown so far, and what the last one shows.
function shown() {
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
// within 10 s fails, with what its fields and status hold.
async function answered(tab, before) {
	const deadline = Date.now() + 10000;
	for (;;) {
		const s = await tab.eval(shown);
		if (s.answers > before)
			return s;
		if (Date.now() > deadline) {
			const page = await tab.eval(() => ['amount', 'rate', 'state'].map((i) => {
				const e = document.getElementById(i);
				return `${i} ${JSON.stringify(e.value ?? e.textContent)}`;
			}).concat(`focus ${document.activeElement.id}`).join(', '));
			throw new Error(`no answer within 10 s (${page})`);
		}
		await new Promise((r) => setTimeout(r, 20));
	}
}

// The page shows what the console program gives for the two lines.
function agrees(s, amount, rate, want = console_(amount, rate)) {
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
async function status(tab) {
	const deadline = Date.now() + 10000;
	for (;;) {
		const s = await tab.eval(() => document.getElementById('state').textContent);
		if (s !== 'Loading the program…')
			return s;
		if (Date.now() > deadline)
			throw new Error('still loading the program after 10 s');
		await new Promise((r) => setTimeout(r, 20));
	}
}

// Whether a service worker controls the page within 10 s.
const controlled = (tab) => tab.eval(() => Promise.race([
	navigator.serviceWorker.ready.then(() => navigator.serviceWorker.controller ? true :
		new Promise((done) => navigator.serviceWorker.addEventListener('controllerchange',
			() => done(true)))),
	new Promise((done) => setTimeout(() => done(false), 10000))]));

// The page, loaded while the network is away, answers.
async function offlineAnswer(tab, where) {
	if (!await tab.eval(() => document.getElementById('form') !== null))
		throw new Error(`offline, ${where} did not load`);
	const before = await tab.eval(shown).then((s) => s.answers);
	await fill(tab, 'amount', '25');
	await fill(tab, 'rate', '7.5');
	await tab.key('Enter');
	agrees(await answered(tab, before), '25', '7.5');
}

// Offline, nothing went out but the browser's own checks for a new worker,
// which a navigation makes past the worker.
function offlineRequests(server) {
	const out = server.refused.filter((r) => !/\/sw\.js$/.test(r));
	check(out.length === 0, `offline, requests went out: ${out.join(' ')}`);
	server.refused.length = 0;
}

// The caches of the origin, by name.
const cacheNames = (tab) => tab.eval(() => caches.keys());

// The worker on an origin shared with others, from a host that lets files
// be cached (max-age and an ETag): another application's cache (at
// /other/) and another copy of the page (at /money-beta/) keep their
// caches when the page at /money/ is visited and when a second build of
// it is deployed; that build is what the next visit shows, from a cache
// that holds it alone; the first visit fetches each file once; and
// offline each copy answers.
async function workerSituations(tab, server) {
	const origin = server.origin;
	server.caching = 'max-age';
	server.pages['/other/'] = '<!doctype html><title>other</title><link rel="icon" href="data:,"><script>' +
		"caches.open('other').then((c) => c.put('/other/data', new Response('kept')))" +
		'.then(() => { document.title = "ready"; })</script>';
	await tab.goto(`${origin}/other/`);
	const deadline = Date.now() + 10000;
	while (await tab.eval(() => document.title) !== 'ready' && Date.now() < deadline)
		await new Promise((r) => setTimeout(r, 20));
	server.sites['/money/'] = site;
	server.sites['/money-beta/'] = site;
	const scope = (path) => (k) => k.startsWith(`money ${origin}${path} `);
	for (const path of ['/money/', '/money-beta/']) {
		const before = server.downloads.length;
		await tab.goto(`${origin}${path}`);
		check(await controlled(tab), `${path}: no service worker within 10 s`);
		const asked = server.downloads.slice(before).filter((r) => r.startsWith(path));
		const twice = asked.filter((r, i) => asked.indexOf(r) !== i);
		// WebKit's worker, under automation, does not find the page's
		// files in the HTTP cache, and fetches them again.
		check(twice.length === 0 || engine === 'webkit',
		      `${path}: fetched twice on the first visit: ${twice.join(' ')}`);
	}
	const first = await cacheNames(tab);

	// A second build: the same page laid out again from one changed file.
	const second = rebuild('second');
	server.sites['/money/'] = second;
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
	server.sites['/money/'] = third;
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

	server.offline = true;
	for (const [path, title] of [['/money/', 'money, second build'], ['/money/index.html', 'money, second build'],
				     ['/money-beta/?q=1', 'money']]) {
		await tab.goto(`${origin}${path}`);
		await offlineAnswer(tab, path);
		same(await tab.eval(() => document.querySelector('h1').textContent), title, `offline, ${path}`);
	}
	offlineRequests(server);
	server.offline = false;
	server.caching = 'no-store';
}

// The site laid out again by the build, from a copy of the page's source
// whose heading names the build.
function rebuild(name) {
	const source = mkdtempSync(join(tmpdir(), 'money-web-'));
	cpSync(process.env.MONEY_WEB_SOURCE, source, { recursive: true });
	const html = join(source, 'index.html');
	writeFileSync(html, readFileSync(html, 'utf8').replace('<h1>money</h1>', `<h1>money, ${name} build</h1>`));
	const site = join(outdir, `${name}-site`);
	const built = spawnSync(process.execPath, [join(source, 'build.mjs'), source,
		process.env.MONEY_MODULE, process.env.MONEY_NODE_MODULES, site], { encoding: 'utf8' });
	rmSync(source, { recursive: true, force: true });
	if (built.status !== 0)
		throw new Error(`the ${name} build failed: ${built.stderr}`);
	return site;
}

// Goes to url without waiting for it to load, and returns as soon as the
// fields are there.  The script that navigates returns first: a driver may
// wait for a navigation that its script started.
async function open(tab, url) {
	// The page before is marked, so as not to be taken for the new one.
	await tab.eval((u) => { window.moneyOld = true; setTimeout(() => { location.href = u; }); }, url);
	const deadline = Date.now() + 10000;
	while (!await tab.eval((u) => !window.moneyOld && location.href === u &&
		document.getElementById('rate') !== null, url).catch(() => false)) {
		if (Date.now() > deadline)
			throw new Error(`${url}: no fields within 10 s`);
		await new Promise((r) => setTimeout(r, 5));
	}
}

// Types into a field as a user would: focus, select what is there, erase.
async function fill(tab, id, text) {
	await tab.eval((i) => { const e = document.getElementById(i); e.focus(); e.select(); }, id);
	await tab.key('Backspace');
	await tab.type(text);
}

// ---- Each field holds one number ------------------------------------
// The page takes a field, trimmed, only when the console program reads
// all of it as one number.  The proof asks the program, not a copy of its
// grammar: with every digit of t made 0 (which moves no number's end and
// keeps it in range), t followed by a line end is read whole exactly when
// the program then finds the rate missing.

// A field in a message, its white space and other characters past ASCII
// written as escapes.
const quote = (f) => JSON.stringify(f).replace(/[^\x20-\x7e]/g,
	(c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);

// The console program on input, without waiting for it; n at a time.
function consoleRun(input) {
	return new Promise((resolve, reject) => {
		const child = execFile(consoleCommand[0], consoleCommand.slice(1), { encoding: 'utf8' },
			(e, out, err) => e && typeof e.code !== 'number' ? reject(e) :
				resolve({ status: e ? e.code : 0, out, err }));
		child.stdin.end(input);
	});
}
async function pool(jobs, n) {
	const results = [];
	let next = 0;
	await Promise.all(Array.from({ length: n }, async () => {
		while (next < jobs.length) {
			const i = next++;
			results[i] = await jobs[i]();
		}
	}));
	return results;
}

// Fields over the grammar: each sign, mantissa and exponent, whole and
// cut short, and near misses of every kind; then white space, ASCII and
// Unicode, around and inside.
const grid = [];
const long = '1234567890'.repeat(30);
for (const sign of ['', '+', '-'])
	for (const mantissa of ['0', '40', '4.37', '.5', '5.', '.', '', long, `0.${'0'.repeat(60)}1`])
		for (const exponent of ['', 'e3', 'E-2', 'e+07', 'e', 'E+', 'e-'])
			grid.push(sign + mantissa + exponent);
grid.push('1.2.3', '..5', '5..', '5.5.', '100 2', '1 000', '1,000', '1_000', "1'000",
	'--5', '+-5', '-+5', '+ 5', '- 5', '.e5', 'e5', 'E5', '5e5e5', '5e5.5', '5e.5', '5e 5', '5 e5',
	'5ee5', '40abc', '40-', '40+', '4.37abc', '40e', 'abc', 'forty', 'x',
	'inf', '-inf', 'Infinity', 'nan', 'NaN', '0x10', '0X1p3', '0b1', '1f', '1d',
	',', ',5', '-,5', '+,5', '.,5', '4e,5', '4e+,5', '40,5', '40,', '4.,5', '4.37,', '4.37 ,5',
	'1e39,5', '4,37e1', '1e39', '-1e39', '1e-46', '3.4028235e38', '3.4028236e38', '3.5e38',
	'1e99999999999999999999', '1e-99999999999999999999', '9'.repeat(400), `${'0'.repeat(400)}1`,
	'.'.repeat(3), '４０', '٤٠', '½', '4\u00a00', '4\t0', '4\u20030', '40\u200b', '\u200b40');
for (const core of ['40', '-4.37e-1', '', '40abc', '40,5'])
	for (const space of [' ', '\t', '\u00a0', '\u2003', '\u3000', '\u202f', '\u2028', '\ufeff', ' \u00a0\t\u2009'])
		grid.push(space + core + space, core + space, space + core);

// For each field of the grid: whether the program reads it whole, and,
// if it does, what the program answers for it as the amount at the rate
// 1 and as the rate of the amount 1.  Asked once a field, while the
// browser starts; a failure is the test's, once it is awaited.
const console1 = (async () => {
	const fields = [...new Set(grid.map((f) => f.trim()))];
	const reads = await pool(fields.map((t) => () => consoleRun(`${t.replace(/[0-9]/g, '0')}\n`)), 8);
	const whole = fields.filter((t, i) => reads[i].err === 'money: rate is missing\n');
	const answers = await pool(whole.flatMap((t) =>
		[() => consoleRun(`${t}\n1\n`), () => consoleRun(`1\n${t}\n`)]), 8);
	const read = new Map(fields.map((t, i) => [t, reads[i]]));
	const answer = new Map(whole.map((t, i) => [t, answers.slice(2 * i, 2 * i + 2)]));
	return grid.map((f) => {
		const t = f.trim();
		const [asAmount, asRate] = answer.get(t) ?? [];
		return { field: f, t, whole: answer.has(t), read: read.get(t), asAmount, asRate };
	});
})();
console1.catch(() => {});

// What a user meets: fields the page once read past, and the marks each
// kind of refusal leaves: amount,
// rate, the page's alert or the Output of an answer, and the fields
// marked invalid, the first of them focused.  Typed as a user would.
const answer40 = '1 1 1 0 0 2 \n0.80\n';
const situations = [
	['1.2.3', '5', 'amount is not a number', '', ['amount']],
	['100 2', '3', 'amount is not a number', '', ['amount']],
	['1 000', '1', 'amount is not a number', '', ['amount']],
	['', '40 4.37', 'amount is missing', '', ['amount']],
	['', '4.37', 'amount is missing', '', ['amount']],
	['40abc', '4.37', 'amount is not a number', '', ['amount']],
	['40-', '4.37', 'amount is not a number', '', ['amount']],
	['40\u00a0', '4.37', '', answer40, []],
	['40', '4.37abc', 'rate is not a number', '', ['rate']],
	['40', '4.37 ,5', 'rate is not a number', '', ['rate']],
	['forty', 'four', 'amount is not a number', '', ['amount']],
	['40', 'four', 'rate is not a number', '', ['rate']],
	['\u3000 40\u2003', '\u00a04.37 ', '', answer40, []],
	['-,5', '4.37', 'amount is not a number (the decimal point is a full stop)', '', ['amount']],
	['40', '4e,5', 'rate is not a number (the decimal point is a full stop)', '', ['rate']],
	['40,', '4.37', 'amount is followed by a comma (the decimal point is a full stop)', '', ['amount']],
	['1e39', '1', 'amount is out of range', '', ['amount']],
	['1', '1e39', 'rate is out of range', '', ['rate']],
	['1e30', '1e30', 'converted amount is out of range', '', ['amount', 'rate']],
	['40', '4.37', '', answer40, []],
];

// In the page: the fields marked invalid, whether each is described by
// the alert, the focus, and how many times the program has run.
function marks() {
	const fields = ['amount', 'rate'].map((i) => document.getElementById(i));
	const alert = document.querySelector('[role=alert]');
	return {
		invalid: fields.filter((f) => f.getAttribute('aria-invalid') === 'true').map((f) => f.id),
		described: fields.filter((f) => [f.getAttribute('aria-describedby'), f.getAttribute('aria-errormessage')]
			.some((ids) => (ids ?? '').split(/\s+/).includes(alert.id))).map((f) => f.id),
		focus: document.activeElement?.id ?? '',
		runs: window.moneyRuns,
	};
}

async function eachFieldOneNumber(tab) {
	// Counts the program's runs: each is an instance of the module.  The
	// page's first run, made when typing starts, is over before.
	await tab.eval(() => new Promise((done) => {
		document.getElementById('amount').dispatchEvent(new Event('input', { bubbles: true }));
		setTimeout(done, 200);
	}));
	await tab.eval(() => {
		const instantiate = WebAssembly.instantiate;
		window.moneyRuns = 0;
		WebAssembly.instantiate = function (...a) {
			window.moneyRuns++;
			return instantiate.apply(this, a);
		};
	});
	const marked = (m, want, what) => {
		same(m.invalid.join(), want.join(), `${what}: fields marked invalid`);
		same(m.described.join(), want.join(), `${what}: fields described by the alert`);
		if (want.length)
			same(m.focus, want[0], `${what}: focus`);
	};
	let n = await tab.eval(shown).then((s) => s.answers);
	let runs = 0;

	for (const [amount, rate, alert, output, at] of situations) {
		await fill(tab, 'rate', rate);
		await fill(tab, 'amount', amount);
		same(await tab.eval(() => ['amount', 'rate'].map((i) => document.getElementById(i).value).join('\n')),
			`${amount}\n${rate}`, `typed ${quote(amount)} ${quote(rate)}: the fields`);
		// Enter in a field not at fault, so that the focus must move.
		await tab.eval((i) => document.getElementById(i).focus(), at[0] === 'rate' ? 'amount' : 'rate');
		await tab.key('Enter');
		const s = await answered(tab, n);
		n = s.answers;
		const what = `typed ${quote(amount)} ${quote(rate)}`;
		same(s.alert, alert, `${what}: alert`);
		same(s.output, output, `${what}: Output`);
		const m = await tab.eval(marks);
		marked(m, at, what);
		// Only a range is left to the program.
		same(m.runs, runs + (output || /out of range/.test(alert) ? 1 : 0), `${what}: runs of the program`);
		runs = m.runs;
	}

	// The grid, as the amount at the rate 1 and as the rate of the
	// amount 1, one after the other, so that each refusal moves the
	// marks from the other field.
	for (const g of await console1) {
		for (const [name, amount, rate, want] of [['amount', g.field, '1', g.asAmount], ['rate', '1', g.field, g.asRate]]) {
			const what = `${name} ${quote(g.field)}`;
			same(await tab.eval((a, r, field) => {
				const $ = (id) => document.getElementById(id);
				$('amount').value = a;
				$('rate').value = r;
				$('pay').click();
				return $(field).value.trim();
			}, amount, rate, name), g.t, `${what}: the field as the page trims it`);
			const s = await answered(tab, n);
			n = s.answers;
			const m = await tab.eval(marks);
			if (g.whole) {
				agrees(s, amount.trim(), rate.trim(), want);
				same(m.runs, runs + 1, `${what}: runs of the program`);
				marked(m, /^money: (amount|rate) /.exec(want.err)?.slice(1) ?? [], what);
			} else {
				// The program's own words where its reading stops inside
				// the field; where it reads a number and goes on, the
				// field is no number.
				const own = /^money: amount (.*)\n$/.exec(g.read.err)?.[1] ?? 'is not a number';
				same(s.alert, `${name} ${own}`, `${what}: alert`);
				same(s.table, null, `${what}: table`);
				same(s.output, '', `${what}: Output`);
				same(m.runs, runs, `${what}: runs of the program`);
				marked(m, [name], what);
			}
			runs = m.runs;
		}
	}
	const whole = (await console1).filter((g) => g.whole).length;
	console.log(`${engine}: ${situations.length} situations, ${grid.length} fields, ${whole} of them numbers read whole`);
}
// ---- end of: each field holds one number ----------------------------

// Origins of servers of the test's own beside the page's, which the test
// itself visits.
const testOrigins = [];
const began = Date.now();
const server = await serve(site);
const url = `${server.origin}/`;
const tab = engine === 'webkit' ? await webkitTab() : await puppeteerTab();
console.log(`${engine}: ${tab.version}`);
try {
	await tab.size(1280, 900);

	// A press as soon as the fields are there, while the rest of the
	// document, the page's script and the module, is still on its way, is
	// answered once the module is ready.
	server.delay = 1000;
	await open(tab, url);
	const early = await tab.eval(() => {
		const $ = (id) => document.getElementById(id);
		const at = { pay: !!$('pay') && !$('pay').disabled, state: $('state')?.textContent };
		$('amount').value = '40';
		$('rate').value = '4.37';
		$('pay').click();
		return at;
	});
	check(early.pay, 'the button is enabled as soon as it is there');
	same(early.state, 'Loading the program…', 'the press came before the module was ready');
	// Then an edit and a burst of presses, still before it is ready: the
	// answer shown is for the fields at the last press, and the presses
	// are answered one run at a time, not one instance each at once.
	await tab.eval(() => {
		const $ = (id) => document.getElementById(id);
		$('amount').value = '25';
		$('rate').value = '7.5';
		for (let i = 0; i < 200; i++)
			$('pay').click();
	});
	agrees(await answered(tab, 0), '25', '7.5');
	await new Promise((r) => setTimeout(r, 300));
	const burst = await tab.eval(shown);
	check(burst.answers === 1, `200 presses before the module was ready: ${burst.answers} answers, want 1`);
	agrees(burst, '25', '7.5');

	// The same once the page's script has come, the module still on its
	// way: a press waits for the module; an edit and another press make
	// one run after it, on the last fields.  On an origin of its own,
	// where no worker has the page yet.
	const fresh = await serve(site);
	testOrigins.push(fresh.origin);
	fresh.delay = 1000;
	fresh.hold = 'module';
	await open(tab, `${fresh.origin}/`);
	const pressed = await tab.eval(() => new Promise((done) => {
		const $ = (id) => document.getElementById(id);
		const go = () => {
			$('amount').value = '40';
			$('rate').value = '4.37';
			$('pay').click();
			$('amount').value = '-150';
			$('rate').value = '1';
			$('pay').click();
			done($('state').textContent);
		};
		// An inline script has run once it is in the document: the
		// page's is the second, after the head's.
		const poll = () => document.scripts.length >= 2 ? go() : setTimeout(poll, 5);
		poll();
	}));
	same(pressed, 'Loading the program…', 'presses after the page\'s script, before the module');
	const waited = await answered(tab, 0);
	agrees(waited, '-150', '1');
	await new Promise((r) => setTimeout(r, 300));
	same((await tab.eval(shown)).answers, 1, 'presses while the module loads, after the page\'s script: answers');
	await fresh.stop();
	server.delay = 0;

	// A page whose module is damaged, or cut short with the rest of the
	// document, says so, and so does a press.
	const near = (h) => h.indexOf('</script>', h.indexOf('<script id="module"')) - 10;
	for (const [what, cut] of [['damaged', (h) => h.replace(/(<script id="module"[^>]*>)([^]{100})/, '$1')],
				   ['cut short', (h) => h.slice(0, h.indexOf('<script id="module"'))],
				   // A character no byte is written as, in the data
				   // of a module that would still compile.
				   ['marked', (h) => `${h.slice(0, near(h))}\u2603${h.slice(near(h) + 1)}`]]) {
		const broken = join(outdir, 'broken-site');
		rmSync(broken, { recursive: true, force: true });
		cpSync(site, broken, { recursive: true });
		writeFileSync(join(broken, 'index.html'), cut(readFileSync(join(site, 'index.html'), 'utf8')));
		server.sites['/broken/'] = broken;
		await tab.goto(`${server.origin}/broken/`);
		const said = await status(tab);
		const want = 'The program could not be loaded: the program in this page is damaged. Load the page again to try again.';
		same(said, want, `${what}: the status`);
		await fill(tab, 'amount', '40');
		await fill(tab, 'rate', '4.37');
		await tab.key('Enter');
		const s = await answered(tab, 0);
		same(s.alert, want, `${what}: a press`);
		check(s.seen.alert && !s.seen.table, `${what}: the alert is not seen, or the table is`);
		// A way to try again, which loads the page again.
		check(await tab.eval(() => {
			const retry = document.getElementById('retry');
			return !retry.hidden && retry.getBoundingClientRect().width > 0;
		}), `${what}: no button to try again`);
		await tab.eval(() => { window.moneyBefore = true; setTimeout(() => document.getElementById('retry').click()); });
		const deadline = Date.now() + 10000;
		while (await tab.eval(() => window.moneyBefore === true || document.readyState !== 'complete').catch(() => true)) {
			if (Date.now() > deadline)
				throw new Error(`${what}: trying again did not load the page again within 10 s`);
			await new Promise((r) => setTimeout(r, 20));
		}
	}
	// A module that traps, and one that cannot start (it imports what no
	// WASI gives): each press is answered in the alert, in words.
	const wasm = (...hex) => Buffer.from(hex.join(''), 'hex');
	const trap = wasm('0061736d01000000', '010401600000', '03020100', '0503010001',
		'071302066d656d6f72790200065f737461727400 00'.replace(/ /g, ''), '0a0501030000 0b'.replace(/ /g, ''));
	const link = wasm('0061736d01000000', '010401600000', '020f0103656e76076d697373696e670000',
		'03020100', '0503010001', '071302066d656d6f72790200065f737461727400 01'.replace(/ /g, ''),
		'0a040102000b');
	for (const [what, module, want] of [['a trap', trap, /^The program stopped abnormally \(.+\)\.$/],
					    ['a module that cannot start', link, /^Something went wrong in the page: ./]]) {
		const broken = join(outdir, 'broken-site');
		rmSync(broken, { recursive: true, force: true });
		cpSync(site, broken, { recursive: true });
		// The module's bytes as the build writes them (see build.mjs).
		const text = Array.from(module, (b) => String.fromCharCode([0, 13, 60].includes(b) ? b + 256 : b)).join('');
		writeFileSync(join(broken, 'index.html'), readFileSync(join(site, 'index.html'), 'utf8')
			.replace(/(<script id="module"[^>]*>)[^]*?(<\/script>)/, (_, a, b) => a + text + b));
		server.sites['/broken/'] = broken;
		await tab.goto(`${server.origin}/broken/`);
		same(await status(tab), '', `${what}: the status`);
		await fill(tab, 'amount', '40');
		await fill(tab, 'rate', '4.37');
		await tab.key('Enter');
		const s = await answered(tab, 0);
		check(want.test(s.alert) && s.seen.alert, `${what}: the alert: ${JSON.stringify(s.alert)}`);
	}
	await tab.goto(url);
	same(await status(tab), '', 'the status once the program is ready');

	// The keyboard alone: Tab to each input, type, Enter.  Each focus is
	// visible.
	await tab.reload();
	// A focus ring at least 2 px wide, in a colour of contrast 3:1 or
	// more with what is around it.
	const focused = async (id) => {
		const [at, style, width, contrast] = (await tab.eval(colours)).ring;
		check(at === id && style !== 'none' && width >= 2 && contrast >= 3,
		      `Tab: focus is on ${at}, ${style} ${width} px, contrast ${contrast.toFixed(2)}; want ${id}, outlined`);
	};
	// Before any press: no answer, no table, no alert; typing (which
	// starts the page's first run) shows none either.
	const none = async (what) => {
		const s = await tab.eval(shown);
		check(s.answers === 0 && s.output === '' && !s.seen.table && !s.seen.alert && s.summary === '',
		      `${what}: ${JSON.stringify(s)}`);
	};
	await none('after load');
	await tab.key('Tab');
	await focused('amount');
	await tab.type('40');
	await tab.key('Tab');
	await focused('rate');
	await tab.type('4.37');
	await new Promise((r) => setTimeout(r, 300));
	await none('typed, before the press');
	await tab.key('Enter');
	agrees(await answered(tab, 0), '40', '4.37');
	await tab.key('Tab');
	await focused('pay');
	// A press with the mouse shows no focus ring: that is for the
	// keyboard.
	const clicked = await tab.eval(shown).then((s) => s.answers);
	await tab.eval(() => document.activeElement.blur());
	await tab.click('pay');
	await answered(tab, clicked);
	const [at, style, width] = (await tab.eval(colours)).ring;
	check(at !== 'pay' || style === 'none' || width === 0, `a mouse press leaves a focus ring: ${style} ${width} px`);
	// Real labels, and the names the page is read by.
	same(await tab.eval(() => ['amount', 'rate', 'output'].map((i) =>
		document.getElementById(i).labels[0].textContent).join()), 'Amount,Rate,Output', 'labels');
	same(await tab.eval(() => document.getElementById('pay').textContent), 'Pay out', 'button');

	// Each case typed into the page; Enter in the amount field submits
	// as Enter in the rate field does.
	let n = await tab.eval(shown).then((s) => s.answers);
	let top;
	for (const [i, [amount, rate]] of cases.entries()) {
		await fill(tab, 'rate', rate);
		await fill(tab, 'amount', amount);
		if (i % 2)
			await tab.eval(() => document.getElementById('rate').focus());
		await tab.key('Enter');
		const s = await answered(tab, n);
		n = s.answers;
		agrees(s, amount, rate);
		// The Output stays where it is, answer or refusal.
		top ??= s.outputTop;
		check(Math.abs(s.outputTop - top) < 1, `${amount} ${rate}: the Output moved from ${top} to ${s.outputTop} px`);
	}

	// Seen and heard, after an answer and after a refusal, in the light
	// scheme and in the dark one where the driver can set it.
	same(await tab.eval(() => `${document.documentElement.lang} ${document.title}`), 'en money', 'lang and title');
	for (const dark of [false, true]) {
		if (!await tab.scheme(dark)) {
			console.log(`${engine}: the ${dark ? 'dark' : 'light'} scheme cannot be set`);
			continue;
		}
		// An answer whose counts differ in width.
		for (const [amount, rate] of [['123456789', '1'], ['forty', '4.37']]) {
			const before = await tab.eval(shown).then((s) => s.answers);
			await fill(tab, 'amount', amount);
			await fill(tab, 'rate', rate);
			await tab.key('Enter');
			await answered(tab, before);
			await looks(tab, `${dark ? 'dark' : 'light'}, ${amount} ${rate}`, dark);
			if (amount !== 'forty' && !dark)
				for (const [what, holds] of await tab.eval(promises))
					check(holds, `the page: ${what}`);
			if (tab.axTree && !dark)
				(amount === 'forty' ? tree : tableTree)(await tab.axTree());
		}
	}
	await tab.scheme(false);

	await eachFieldOneNumber(tab);

	// The widest answer, at 320 px and at 1280 px: nothing needs
	// scrolling sideways.  A window that cannot be made 320 px wide
	// (MiniBrowser's) shows the page in a frame of that width.
	const widest = async () => {
		const before = await tab.eval(shown).then((s) => s.answers);
		await fill(tab, 'amount', '1.30438176e+19');
		await fill(tab, 'rate', '2.60876352e+19');
		await tab.key('Enter');
		await answered(tab, before);
	};
	await widest();
	for (const width of [320, 1280]) {
		await tab.size(width, 900);
		const framed = await tab.eval(() => window.innerWidth) !== width;
		if (framed) {
			if (!tab.inFrame)
				throw new Error(`the window cannot be made ${width} px wide`);
			await tab.goto(`${server.origin}/narrow.html?frame=${width}`);
			await tab.inFrame(true);
			await widest();
		} else if ((await tab.eval(shown)).table === null) {
			await widest();	// the page was loaded again after a frame
		}
		const [scroll, client, inner] = await tab.eval(() =>
			[document.documentElement.scrollWidth, document.documentElement.clientWidth, window.innerWidth]);
		same(inner, width, `${width} px: the page's width`);
		check(scroll <= client, `${width} px: the page is ${scroll} px wide, its window ${client}`);
		// With the text spacing a user may set (WCAG 1.4.12), still
		// nothing but the Output's own lines scrolls sideways.
		const spaced = await tab.eval(() => {
			for (const e of document.querySelectorAll('*')) {
				e.style.lineHeight = '1.5';
				e.style.letterSpacing = '0.12em';
				e.style.wordSpacing = '0.16em';
				if (e.tagName === 'P')
					e.style.marginBottom = '2em';
			}
			const right = Math.max(...[...document.querySelectorAll('main *')]
				.filter((e) => !e.closest('output')).map((e) => e.getBoundingClientRect().right));
			const r = [document.documentElement.scrollWidth, document.documentElement.clientWidth, right];
			for (const e of document.querySelectorAll('*'))
				e.removeAttribute('style');
			return r;
		});
		check(spaced[0] <= spaced[1] && spaced[2] <= spaced[1] + 0.5,
		      `${width} px, text spaced: the page is ${spaced[0]} px wide, its content ${spaced[2]}, its window ${spaced[1]}`);
		if (framed)
			await tab.inFrame(false);
		await tab.screenshot(join(outdir, `${engine}-${width}.png`), framed);
		if (framed)
			await tab.goto(url);
	}

	// Offline: once the service worker controls the page, take the
	// network away, reload, answer; and with a query string a link may
	// add.  No request may reach the server meanwhile.
	check(await controlled(tab), 'no service worker controls the page within 10 s');
	server.offline = true;
	for (const u of [url, `${url}?from=link`]) {
		await tab.goto(u);
		await offlineAnswer(tab, u);
	}
	offlineRequests(server);
	server.offline = false;

	await workerSituations(tab, server);

	// Nothing left the page's origin: neither what the browser asked for
	// (where its driver tells) nor what the page loaded.
	const loaded = await tab.eval(() => performance.getEntriesByType('resource').map((e) => e.name)
		.concat([location.href]));
	for (const u of [...(tab.requests ?? []), ...loaded])
		check([server.origin, ...testOrigins].some((o) => u.startsWith(`${o}/`)) || u.startsWith('data:'),
		      `a request left the origin: ${u}`);
	check(server.missing.length === 0, `not found: ${server.missing.join(' ')}`);

	// Another site cannot show the page in a frame, as the host's
	// headers say (frame-ancestors): where the driver tells what a frame
	// holds.
	if (tab.frames) {
		const other = await serve(site);
		other.pages['/frame.html'] = `<!doctype html><title>framed</title><link rel="icon" href="data:,"><iframe src="${url}"></iframe>`;
		await tab.goto(`${other.origin}/frame.html`);
		await new Promise((r) => setTimeout(r, 500));
		const framed = await tab.frames();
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
} catch (e) {
	failures++;
	console.log(`FAIL ${engine}: ${e.stack ?? e}`);
} finally {
	await tab.close().catch(() => {});
	await server.stop().catch(() => {});
}
console.log(`${engine}: ${failures ? `${failures} failed` : 'passed'} in ${((Date.now() - began) / 1000).toFixed(1)} s; screenshots in ${outdir}`);
process.exit(failures ? 1 : 0);
