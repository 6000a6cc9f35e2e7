// The one browser layer of the page's tests and its benchmarks: Debian's
// Chromium and Firefox ESR through puppeteer-core (CDP, WebDriver BiDi),
// and WebKitGTK's MiniBrowser through WebKitWebDriver and
// selenium-webdriver, under Xvfb where there is no display.  Each engine's
// launch, flags and start-up are written here alone.  No browser or
// driver is downloaded; the drivers are those npm put in
// $MONEY_NODE_MODULES (by default the web build's, build/web/web).
//
//   const browser = await launch(engine, { profile })   Chromium or Firefox
//   const w = await webkit({ env })                      MiniBrowser: w.web
//   const tab = await openTab(engine)                    the tests' tab
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const require = createRequire(join(resolve(process.env.MONEY_NODE_MODULES ??
	join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'web', 'web', 'node_modules')), 'page.js'));

// The bound on one call to a driver: one that has not answered by then
// never will, and the run fails there, naming the call, rather than hang
// until CTest ends it without a word.  A machine of 2 cores under load
// takes seconds for what takes milliseconds at rest, and a call that
// waits in the page (for a worker, say) waits up to the tests' own bound.
export const callBound = 120000;

// The promise, or a failure that names what once it has taken ms.
export function bounded(what, promise, ms = callBound) {
	let timer;
	return Promise.race([promise, new Promise((_, reject) => {
		timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
	})]).finally(() => clearTimeout(timer));
}

// Waits for f() to give something true, and gives it; fails, naming what
// it waited for, once ms have passed.
export async function poll(f, what, ms) {
	const deadline = Date.now() + ms;
	for (;;) {
		const got = await f();
		if (got)
			return got;
		if (Date.now() > deadline)
			throw new Error(`${what}: not within ${ms / 1000} s`);
		await new Promise((r) => setTimeout(r, 20));
	}
}

function which(name) {
	for (const dir of (process.env.PATH ?? '').split(':'))
		if (dir && existsSync(join(dir, name)))
			return join(dir, name);
	return null;
}

// Chromium or Firefox: $CHROMIUM or $FIREFOX, or Debian's on PATH.
export function executable(engine) {
	const firefox = engine === 'firefox';
	const path = process.env[firefox ? 'FIREFOX' : 'CHROMIUM'] ??
		which(firefox ? 'firefox-esr' : 'chromium') ?? which(firefox ? 'firefox' : 'chromium-browser');
	if (!path)
		throw new Error(`no ${engine} on PATH (Debian: apt-get install ${firefox ? 'firefox-esr' : 'chromium'})`);
	return path;
}

// Chromium reaches for Google's hosts unless told not to; as root it
// starts only without its sandbox.
export const chromiumFlags = ['--disable-gpu', '--disable-quic', '--no-first-run',
	'--disable-background-networking', '--disable-component-update', '--disable-sync',
	...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])];

// A browser in the profile directory given: Chromium with its flags and
// args, or Firefox with the preferences prefs.
export function launch(engine, { profile, args = [], prefs = {} }) {
	const puppeteer = require('puppeteer-core');
	const firefox = engine === 'firefox';
	return bounded(`${engine}: the start`, puppeteer.launch({
		browser: firefox ? 'firefox' : 'chrome', executablePath: executable(engine), headless: true,
		userDataDir: profile, timeout: callBound, protocolTimeout: callBound,
		...(firefox ? { protocol: 'webDriverBiDi', extraPrefsFirefox: prefs } : { args: [...chromiumFlags, ...args] }),
	}));
}

// ---- WebKitGTK --------------------------------------------------------
// An Xvfb display for the process, started once and ended with it, which
// does not reset when its last client leaves (as a session's browser
// quits): a browser started meanwhile would wait for it forever.  Its
// number is drawn at random and taken with a lock file: left to pick one
// itself (-displayfd), Xvfb takes the first whose socket it can bind,
// with no lock, and one in another network namespace (whose abstract
// sockets are its own) takes the same number and replaces this one's
// socket file; a browser started later then cannot open its display, and
// WebKitWebDriver waits for it forever.
let display = null;
const children = [];
process.on('exit', () => children.forEach((c) => c.kill()));
function xvfb() {
	display ??= (async () => {
		for (let tries = 0; tries < 20; tries++) {
			const n = 100 + Math.floor(Math.random() * 9900);
			const child = spawn('Xvfb', [`:${n}`, '-displayfd', '1', '-nolisten', 'tcp', '-noreset', '-screen', '0', '1600x1200x24'],
					    { stdio: ['ignore', 'pipe', 'ignore'] });
			children.push(child);
			// Its number once it listens, or nothing if it is taken.
			const up = await new Promise((resolve, reject) => {
				child.stdout.once('data', () => resolve(true));
				child.once('exit', () => resolve(false));
				child.once('error', (e) => reject(e.code === 'ENOENT' ? new Error('no Xvfb (Debian: apt-get install xvfb)') : e));
			});
			if (up)
				return `:${n}`;
		}
		throw new Error('Xvfb found no free display');
	})();
	return display;
}

// MiniBrowser: $MINIBROWSER, or where Debian keeps it, in the
// architecture's library directory.
function miniBrowser() {
	const binary = process.env.MINIBROWSER ?? readdirSync('/usr/lib')
		.map((a) => `/usr/lib/${a}/webkit2gtk-4.1/MiniBrowser`).find(existsSync);
	if (!binary)
		throw new Error('no MiniBrowser (Debian: apt-get install webkit2gtk-driver)');
	return binary;
}

// A port on 127.0.0.1 that nothing listens on.
function freePort() {
	return new Promise((resolve) => {
		const s = createServer().listen(0, '127.0.0.1', () => {
			const p = s.address().port;
			s.close(() => resolve(p));
		});
	});
}

// WebKitWebDriver, with env beside this process's (a profile's
// $XDG_DATA_HOME and $XDG_CACHE_HOME, say), on the display, or under Xvfb
// where there is none; and sessions of MiniBrowser in it.  session(script,
// strategy) starts one: with scripts in pages on or off, and the page load
// strategy; 'none' lets a page still loading be used.  The session's
// script timeout is the call bound.  close() ends the session and the
// driver.
export async function webkit(env = {}) {
	const { Builder } = require('selenium-webdriver');
	const binary = miniBrowser();
	const screen = process.env.DISPLAY ? {} : { DISPLAY: await xvfb() };
	let driver = await startDriver({ ...screen, ...env });
	let web = null;
	const w = {
		get web() { return web; },
		session: async (script = true, strategy = 'none') => {
			web = await bounded('WebKit: a new session', new Builder().usingServer(`http://127.0.0.1:${driver.port}`).withCapabilities({
				browserName: 'MiniBrowser',
				'webkitgtk:browserOptions': { binary, args: ['--automation',
					...(script ? [] : ['--enable-javascript=false'])] },
				pageLoadStrategy: strategy,
				timeouts: { script: callBound, pageLoad: callBound },
			}).build());
			return web;
		},
		quit: async () => {
			const was = web;
			web = null;
			await bounded('WebKit: the session\'s end', was?.quit() ?? null).catch(() => {});
		},
		close: async () => {
			await w.quit();
			await driver.stop();
		},
	};
	return w;
}

// WebKitWebDriver on a free port.  A port taken by another between
// freePort() and the driver's start ends the driver, which is started
// again on another.
async function startDriver(env) {
	for (let tries = 1; ; tries++) {
		const port = await freePort();
		const child = spawn('WebKitWebDriver', [`--port=${port}`],
			{ env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'ignore'] });
		children.push(child);
		const up = await bounded('WebKitWebDriver: the start', new Promise((resolve, reject) => {
			child.once('error', (e) => reject(e.code === 'ENOENT' ?
				new Error('no WebKitWebDriver (Debian: apt-get install webkit2gtk-driver)') : e));
			child.once('exit', () => resolve(false));
			const poll = () => fetch(`http://127.0.0.1:${port}/status`).then(() => resolve(true),
				() => child.exitCode === null && setTimeout(poll, 20));
			poll();
		}));
		if (up)
			return {
				port,
				stop: () => new Promise((done) => {
					if (child.exitCode !== null || child.signalCode !== null)
						return done();
					child.once('exit', done);
					child.kill();
				}),
			};
		if (tries === 3)
			throw new Error('WebKitWebDriver did not start');
	}
}

// ---- The tests' tab ---------------------------------------------------
// One tab of the engine, behind one interface: open, type, press, read;
// every call bounded.
export async function openTab(engine) {
	const tab = engine === 'webkit' ? await webkitTab() : await puppeteerTab(engine);
	for (const [name, f] of Object.entries(tab))
		if (typeof f === 'function')
			tab[name] = (...a) => bounded(`${engine}: ${name}`, f(...a));
	return tab;
}

// A name that Chromium and Firefox take for 127.0.0.1, as a till's own
// address on a local network: not a secure context.
const lan = 'money-till.test';

// Chromium or Firefox.
async function puppeteerTab(engine) {
	const firefox = engine === 'firefox';
	const profile = mkdtempSync(join(tmpdir(), `money-${engine}-`));
	// A navigation that has to start a stopped worker is also sent to the
	// network by Chromium itself, in case the worker passes it on (auto
	// preload); that request is the same as a worker's that does, so the
	// feature is off, and offline any request for the page is the
	// worker's.
	const args = ['--disable-features=ServiceWorkerAutoPreload', `--host-resolver-rules=MAP ${lan} 127.0.0.1`];
	const requests = [];
	let browser, page;
	// What the user asks of pages: a dark scheme, scripts, a default font
	// size in px, less motion.  Chromium's driver sets each; Firefox's
	// cannot, so Firefox is started again, in the same profile, with them
	// as preferences.  And what a hardened browser turns off: WebAssembly
	// (Chromium started again without its compilers, Firefox by a
	// preference), and service workers (Firefox alone).
	const state = { dark: false, script: true, font: 16, reduce: false, wasm: true, workers: true };
	const start = async () => {
		browser = await launch(engine, { profile, args: [...args, ...state.wasm ? [] : ['--js-flags=--jitless']], prefs: {
			'layout.css.prefers-color-scheme.content-override': state.dark ? 0 : 1,
			'javascript.enabled': state.script, 'network.dns.localDomains': lan,
			'font.size.variable.x-western': state.font,
			'ui.prefersReducedMotion': state.reduce ? 1 : 0,
			'javascript.options.wasm': state.wasm, 'dom.serviceWorkers.enabled': state.workers } });
		// Firefox gives focus to a tab opened and brought to the front,
		// not to the one it starts with.
		page = await browser.newPage();
		await page.bringToFront();
		page.setDefaultTimeout(callBound);
		page.setDefaultNavigationTimeout(callBound);
		page.on('request', (r) => requests.push(r.url()));
	};
	await start();
	// The browser started again with what changes asks.
	const restart = async (changes) => {
		await browser.close();
		// puppeteer puts the profile's preferences back once the
		// browser has exited, after close() has returned: a launch
		// before that would find them half restored.
		await poll(() => !['prefs.js', 'user.js'].some((f) => existsSync(join(profile, `${f}.puppeteer`))),
			'Firefox\'s preferences put back after its closing', callBound);
		Object.assign(state, changes);
		await start();
	};
	// What the user asks of the page from now on, on the same page.
	const want = async (changes) => {
		if (!firefox) {
			Object.assign(state, changes);
			await page.emulateMediaFeatures([
				{ name: 'prefers-color-scheme', value: state.dark ? 'dark' : 'light' },
				{ name: 'prefers-reduced-motion', value: state.reduce ? 'reduce' : 'no-preference' }]);
			await (await page.createCDPSession()).send('Page.setFontSizes',
				{ fontSizes: { standard: state.font, fixed: Math.round(state.font * 13 / 16) } });
		} else if (Object.keys(changes).some((k) => changes[k] !== state[k])) {
			const url = page.url();
			await restart(changes);
			await page.goto(url, { waitUntil: 'load' });
		}
	};
	const matches = (media) => page.evaluate((m) => matchMedia(m).matches, media);
	return {
		version: await browser.version(),
		requests,
		run: (source) => page.evaluate(source),
		// Asks the page for a colour scheme; false where that fails.
		scheme: async (dark) => {
			await want({ dark });
			return matches(`(prefers-color-scheme: ${dark ? 'dark' : 'light'})`);
		},
		// Asks for less motion, or none asked; false where that fails.
		motion: async (reduce) => {
			await want({ reduce });
			return matches(`(prefers-reduced-motion: ${reduce ? 'reduce' : 'no-preference'})`);
		},
		// The default font size the user has chosen, in px; false where
		// it cannot be set.
		fontSize: async (font) => {
			await want({ font });
			return true;
		},
		// Turns the page's scripts on or off (the driver's own still run);
		// false where that fails.
		scripting: async (on) => {
			if (!firefox) {
				await page.setJavaScriptEnabled(on);
			} else if (state.script !== on) {
				await restart({ script: on });
			}
			return true;
		},
		// Turns WebAssembly or service workers on or off, for the pages
		// loaded from now on; false where that cannot be.
		allow: async (changes) => {
			if (!firefox && changes.workers === false)
				return false;
			if (Object.keys(changes).some((k) => changes[k] !== state[k]))
				await restart(changes);
			return true;
		},
		lan,
		// The accessibility tree, where the driver can read it (CDP).
		axTree: firefox ? null : async () => (await (await page.createCDPSession())
			.send('Accessibility.getFullAXTree')).nodes,
		// What keeps the page from being installed, as Chromium judges it.
		installability: firefox ? null : async () => (await (await page.createCDPSession())
			.send('Page.getInstallabilityErrors')).installabilityErrors,
		// The page as it is printed: its print style (CDP), or the PDF the
		// browser prints, with backgrounds off as its dialog has them.
		media: firefox ? null : (type) => page.emulateMediaType(type),
		pdf: async () => Buffer.from(await page.pdf({ printBackground: false })),
		// Stops every service worker, as a browser stops one that has
		// been idle for a while (CDP).
		stopWorkers: firefox ? null : async () => {
			const cdp = await page.createCDPSession();
			await cdp.send('ServiceWorker.enable');
			await cdp.send('ServiceWorker.stopAllWorkers');
			await cdp.detach();
		},
		goto: (url) => page.goto(url, { waitUntil: 'load' }),
		reload: () => page.reload({ waitUntil: 'load' }),
		key: (k) => page.keyboard.press(k),
		click: (id) => page.click(`#${id}`),
		type: (s) => page.keyboard.type(s),
		eval: (f, ...a) => page.evaluate(f, ...a),
		size: (width, height) => page.setViewport({ width, height }),
		screenshot: (path, frame, whole = true) => page.screenshot({ path, fullPage: whole }),
		// The URLs of the page's frames, as the browser loaded them.
		frames: async () => page.frames().slice(1).map((f) => f.url()),
		close: async () => {
			await browser.close().catch(() => browser.process()?.kill('SIGKILL'));
			rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
		},
	};
}

// WebKitGTK's MiniBrowser.
async function webkitTab() {
	const { By, Key } = require('selenium-webdriver');
	const w = await webkit();
	// MiniBrowser takes scripts in pages as an option it starts with: it is
	// started again to turn them off.  With scripts off, a script the
	// driver runs as a page is replaced may never be answered (WebKitGTK
	// 2.50): there the driver waits for each load itself.
	let rect, scripted;
	const session = (script = true) => {
		scripted = script;
		return w.session(script, script ? 'none' : 'normal');
	};
	await session();
	// Navigates, then waits for the new page (not the old, which a
	// mark tells apart) to be loaded.
	const loading = async (navigate) => {
		if (!scripted)
			return navigate();
		await w.web.executeScript('window.moneyOld = true');
		await navigate();
		await poll(() => w.web.executeScript('return !window.moneyOld && document.readyState === "complete"')
			.catch(() => false), 'the page loaded', callBound);
	};
	const caps = await w.web.getCapabilities();
	const keys = { Tab: Key.TAB, Enter: Key.ENTER, Backspace: Key.BACK_SPACE, ArrowRight: Key.ARROW_RIGHT };
	const tab = {
		version: `${caps.get('browserName')} ${caps.get('browserVersion')}`,
		requests: null,
		goto: (url) => loading(() => w.web.get(url)),
		reload: () => loading(() => w.web.navigate().refresh()),
		key: (k) => w.web.actions().sendKeys(keys[k]).perform(),
		click: (id) => w.web.findElement(By.id(id)).click(),
		type: async (s) => s && w.web.actions().sendKeys(s).perform(),
		eval: (f, ...a) => w.web.executeScript(`return (${f}).apply(null, arguments)`, ...a),
		run: (source) => w.web.executeScript(source),
		// WebKitWebDriver cannot emulate a media feature, and MiniBrowser
		// takes its scheme from the GTK theme it was started with.
		scheme: async (dark) => !dark,
		motion: async (reduce) => !reduce,
		// MiniBrowser takes WebKitSettings' strings and switches on its
		// command line, not the default font size, a number; the driver
		// has no way either.
		fontSize: async (font) => font === 16,
		allow: async (changes) => Object.values(changes).every(Boolean),
		media: null,
		pdf: null,
		scripting: async (on) => {
			await w.quit();
			await session(on);
			if (rect)
				await tab.size(...rect);
			return true;
		},
		lan: null,
		// The window's frame takes some of its size: make the page's own
		// width the one asked for, as far as the window can shrink.
		size: async (width, height) => {
			rect = [width, height];
			await w.web.manage().window().setRect({ width, height });
			const inner = await w.web.executeScript('return window.innerWidth');
			await w.web.manage().window().setRect({ width: 2 * width - inner, height });
		},
		// Of the frame's element: the whole page in it, but not where the
		// page in it has been scrolled, which WebKit paints black; there,
		// the window, which shows the frame at its top left.
		screenshot: async (path, frame, whole = true) => writeFileSync(path, Buffer.from(frame && whole ?
			await w.web.findElement(By.css('iframe')).takeScreenshot() : await w.web.takeScreenshot(), 'base64')),
		// Script in the page of the frame.
		inFrame: (on) => on ? w.web.switchTo().frame(0) : w.web.switchTo().defaultContent(),
		close: () => w.close(),
	};
	return tab;
}
