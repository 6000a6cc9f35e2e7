// The page in a real browser, one tab behind one interface: Debian's
// Chromium or Firefox ESR through puppeteer-core (CDP, WebDriver BiDi), or
// WebKitGTK's MiniBrowser through WebKitWebDriver and selenium-webdriver,
// under Xvfb where there is no display.  No browser or driver is
// downloaded; the drivers are those npm put in $MONEY_NODE_MODULES.
//
//   const tab = await openTab(engine)
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, miniBrowser, xvfb } from './webkit.mjs';

export const require = createRequire(join(process.env.MONEY_NODE_MODULES ??
	join(dirname(fileURLToPath(import.meta.url)), '..', 'node_modules'), 'page.js'));

export const openTab = (engine) => engine === 'webkit' ? webkitTab() : puppeteerTab(engine);

// A name that Chromium and Firefox take for 127.0.0.1, as a till's own
// address on a local network: not a secure context.
const lan = 'money-till.test';

function which(name) {
	for (const dir of (process.env.PATH ?? '').split(':'))
		if (dir && existsSync(join(dir, name)))
			return join(dir, name);
	return null;
}

// Chromium or Firefox.
async function puppeteerTab(engine) {
	const puppeteer = require('puppeteer-core');
	const firefox = engine === 'firefox';
	const executablePath = process.env[firefox ? 'FIREFOX' : 'CHROMIUM'] ??
		which(firefox ? 'firefox-esr' : 'chromium') ?? which(firefox ? 'firefox' : 'chromium-browser');
	if (!executablePath)
		throw new Error(`no ${engine} on PATH`);
	const profile = mkdtempSync(join(tmpdir(), `money-${engine}-`));
	// Chromium reaches for Google's hosts unless told not to; as root it
	// starts only without its sandbox.  A navigation that has to start a
	// stopped worker is also sent to the network by Chromium itself, in
	// case the worker passes it on (auto preload); that request is the
	// same as a worker's that does, so the feature is off, and offline any
	// request for the page is the worker's.
	const args = firefox ? [] : ['--disable-gpu', '--disable-quic', '--no-first-run',
		'--disable-background-networking', '--disable-component-update', '--disable-sync',
		'--disable-features=ServiceWorkerAutoPreload',
		`--host-resolver-rules=MAP ${lan} 127.0.0.1`,
		...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])];
	const requests = [];
	let browser, page;
	// What the user asks of pages: a dark scheme, scripts, a default font
	// size in px, less motion.  Chromium's driver sets each; Firefox's
	// cannot, so Firefox is started again, in the same profile, with them
	// as preferences.
	const state = { dark: false, script: true, font: 16, reduce: false };
	const launch = async () => {
		browser = await puppeteer.launch({
			browser: firefox ? 'firefox' : 'chrome', executablePath, headless: true,
			userDataDir: profile, args,
			...(firefox ? { protocol: 'webDriverBiDi', extraPrefsFirefox: {
				'layout.css.prefers-color-scheme.content-override': state.dark ? 0 : 1,
				'javascript.enabled': state.script, 'network.dns.localDomains': lan,
				'font.size.variable.x-western': state.font,
				'ui.prefersReducedMotion': state.reduce ? 1 : 0 } } : {}),
		});
		// Firefox gives focus to a tab opened and brought to the front,
		// not to the one it starts with.
		page = await browser.newPage();
		await page.bringToFront();
		page.on('request', (r) => requests.push(r.url()));
	};
	await launch();
	// Firefox started again with what changes asks.
	const restart = async (changes) => {
		await browser.close();
		// puppeteer puts the profile's preferences back once the
		// browser has exited, after close() has returned: a launch
		// before that would find them half restored.
		const deadline = Date.now() + 10000;
		while (['prefs.js', 'user.js'].some((f) => existsSync(join(profile, `${f}.puppeteer`)))) {
			if (Date.now() > deadline)
				throw new Error('Firefox\'s preferences were not put back within 10 s of its closing');
			await new Promise((r) => setTimeout(r, 20));
		}
		Object.assign(state, changes);
		await launch();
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
		lan,
		// The accessibility tree, where the driver can read it (CDP).
		axTree: firefox ? null : async () => (await (await page.createCDPSession())
			.send('Accessibility.getFullAXTree')).nodes,
		// What keeps the page from being installed, as Chromium judges it.
		installability: firefox ? null : async () => (await (await page.createCDPSession())
			.send('Page.getInstallabilityErrors')).installabilityErrors,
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

// WebKitGTK's MiniBrowser.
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
	// MiniBrowser takes scripts in pages as an option it starts with: it is
	// started again to turn them off.
	let web, rect, scripted;
	const session = async (script = true) => {
		scripted = script;
		web = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
			browserName: 'MiniBrowser',
			'webkitgtk:browserOptions': { binary, args: ['--automation',
				...(script ? [] : ['--enable-javascript=false'])] },
			// Otherwise the driver runs no script while a page loads, and a
			// page that is still loading could not be used.  With scripts
			// off, a script the driver runs as a page is replaced may never
			// be answered (WebKitGTK 2.50): there the driver waits for the
			// load itself.
			pageLoadStrategy: script ? 'none' : 'normal',
		}).build();
	};
	await session();
	// Navigates, then waits for the new page (not the old, which a
	// mark tells apart) to be loaded.
	const loading = async (navigate) => {
		if (!scripted)
			return navigate();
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
	const keys = { Tab: Key.TAB, Enter: Key.ENTER, Backspace: Key.BACK_SPACE, ArrowRight: Key.ARROW_RIGHT };
	const tab = {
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
		motion: async (reduce) => !reduce,
		// MiniBrowser takes WebKitSettings' strings and switches on its
		// command line, not the default font size, a number; the driver
		// has no way either.
		fontSize: async (font) => font === 16,
		scripting: async (on) => {
			await web.quit();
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
			await web.manage().window().setRect({ width, height });
			const inner = await web.executeScript('return window.innerWidth');
			await web.manage().window().setRect({ width: 2 * width - inner, height });
		},
		// Of the frame's element: the whole page in it, but not where the
		// page in it has been scrolled, which WebKit paints black; there,
		// the window, which shows the frame at its top left.
		screenshot: async (path, frame, whole = true) => writeFileSync(path, Buffer.from(frame && whole ?
			await web.findElement(By.css('iframe')).takeScreenshot() : await web.takeScreenshot(), 'base64')),
		// Script in the page of the frame.
		inFrame: (on) => on ? web.switchTo().frame(0) : web.switchTo().defaultContent(),
		close: () => web.quit(),
	};
	return tab;
}

