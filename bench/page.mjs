// How long the page takes from a press of "Pay out" to the answer on the
// screen, in Debian's Chromium: each press is a fresh instance of the
// module and a run of the program.
//
//   node bench/page.mjs [SITE] [PRESSES]
//
// SITE is by default build/web/site, and the drivers are those npm put in
// the web build ($MONEY_NODE_MODULES, by default build/web/web/node_modules).
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serve } from '../web/tests/serve.mjs';

const site = process.argv[2] ?? 'build/web/site';
const presses = Number(process.argv[3] ?? 200);
const require = createRequire(join(resolve(process.env.MONEY_NODE_MODULES ?? 'build/web/web/node_modules'), 'x.js'));
const puppeteer = require('puppeteer-core');

const server = await serve(site);
const profile = mkdtempSync(join(tmpdir(), 'money-bench-'));
const browser = await puppeteer.launch({
	executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, userDataDir: profile,
	args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
	       '--disable-component-update', '--disable-sync',
	       ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
try {
	const page = await browser.newPage();
	await page.goto(`${server.origin}/`, { waitUntil: 'load' });
	await page.waitForFunction(() => document.getElementById('state').textContent === '');
	// In the page: from the submit to the answer in the document, and
	// whether it was there when the next frame began.  Each press comes
	// at a random point of a frame.
	const times = await page.evaluate(async (n) => {
		const $ = (id) => document.getElementById(id);
		$('amount').value = '40';
		$('rate').value = '4.37';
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
	}, presses);
	const ms = (v) => `${v.toFixed(2)} ms`;
	const stats = (a) => {
		const s = [...a].sort((x, y) => x - y);
		const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
		return `median ${ms(at(0.5))}, 95th percentile ${ms(at(0.95))}, max ${ms(s[s.length - 1])}`;
	};
	console.log(`${await browser.version()}, ${presses} presses of Pay out`);
	console.log(`press to answer in the document: ${stats(times.shown)}`);
	console.log(`answered before the next frame began: ${times.inFrame} of ${presses}`);
} finally {
	await browser.close();
	await server.stop();
	rmSync(profile, { recursive: true, force: true });
}
