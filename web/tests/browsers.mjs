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
	// Firefox's driver can neither emulate the colour scheme nor turn
	// scripts off: it is started again, in the same profile, with them as
	// preferences.
	const state = { dark: false, script: true };
	const launch = async () => {
		browser = await puppeteer.launch({
			browser: firefox ? 'firefox' : 'chrome', executablePath, headless: true,
			userDataDir: profile, args,
			...(firefox ? { protocol: 'webDriverBiDi', extraPrefsFirefox: {
				'layout.css.prefers-color-scheme.content-override': state.dark ? 0 : 1,
				'javascript.enabled': state.script, 'network.dns.localDomains': lan } } : {}),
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
				state.dark = dark;
				await launch();
				await page.goto(url, { waitUntil: 'load' });
			}
			return matches(dark);
		},
		// Turns the page's scripts on or off (the driver's own still run);
		// false where that fails.
		scripting: async (on) => {
			if (!firefox) {
				await page.setJavaScriptEnabled(on);
			} else if (state.script !== on) {
				await browser.close();
				state.script = on;
				await launch();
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
	let web, rect;
	const session = async (script = true) => {
		web = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
			browserName: 'MiniBrowser',
			'webkitgtk:browserOptions': { binary, args: ['--automation',
				...(script ? [] : ['--enable-javascript=false'])] },
			// Otherwise the driver runs no script while a page loads, and a
			// page that is still loading could not be used.
			pageLoadStrategy: 'none',
		}).build();
	};
	await session();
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
		screenshot: async (path, frame) => writeFileSync(path, Buffer.from(frame ?
			await web.findElement(By.css('iframe')).takeScreenshot() : await web.takeScreenshot(), 'base64')),
		// Script in the page of the frame.
		inFrame: (on) => on ? web.switchTo().frame(0) : web.switchTo().defaultContent(),
		close: () => web.quit(),
	};
	return tab;
}

