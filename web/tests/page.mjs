// The page's tests in a real browser: the site served on 127.0.0.1 by
// host.mjs, one engine driven through browsers.mjs, and the page checked
// against the console program, one module for each thing a user meets.
//
//   node page.mjs ENGINE SITE OUTDIR CONSOLE...
//
// ENGINE is chromium, firefox or webkit; SITE the built site; OUTDIR takes
// the screenshots and the sites the tests lay out; CONSOLE... runs the
// console program, whose answers the page must show.  $MONEY_NODE_MODULES
// is where npm put the drivers; $MONEY_WEB_SOURCE and $MONEY_MODULE the
// page's source and money.wasm, for the builds the tests lay out again.
// $MONEY_PAGE_ONLY=worker,fields runs those modules alone;
// $MONEY_PAGE_CHECKS prints every check, the passing ones too.
import { mkdirSync } from 'node:fs';
import { openTab } from './browsers.mjs';
import { failed, failures, init } from './harness.mjs';
import { serve } from './host.mjs';

// In this order: each module opens the page it needs, and leaves the
// window 1280 px wide in the light scheme.  The worker's comes last: it
// checks the requests of the whole run.
const modules = ['presses', 'answers', 'seen', 'heard', 'fields', 'worker'];

const [engine, site, outdir, ...consoleCommand] = process.argv.slice(2);
const only = process.env.MONEY_PAGE_ONLY?.split(',') ?? modules;
if (!['chromium', 'firefox', 'webkit'].includes(engine) || !consoleCommand.length ||
    only.some((m) => !modules.includes(m))) {
	console.error('usage: node page.mjs chromium|firefox|webkit SITE OUTDIR CONSOLE...\n' +
		      `  $MONEY_PAGE_ONLY: some of ${modules.join(',')}`);
	process.exit(2);
}
mkdirSync(outdir, { recursive: true });
init({ engine, outdir, consoleCommand });

const began = Date.now();
const run = await Promise.all(modules.filter((m) => only.includes(m)).map((m) => import(`./${m}.mjs`)
	.then((module) => ({ name: m, module }))));
for (const { module } of run)
	module.prepare?.();
const host = await serve(site);
const tab = await openTab(engine);
console.log(`${engine}: ${tab.version}`);
// Origins of hosts of the tests' own beside the page's, which they visit.
const t = { tab, host, url: `${host.origin}/`, site, origins: [] };
try {
	await tab.size(1280, 900);
	for (const { name, module } of run) {
		const start = Date.now();
		try {
			await module.default(t);
		} catch (e) {
			failed(e);
			// What the module may have left for the next.
			Object.assign(host, { profile: 'no-store', hold: null, offline: false });
			host.release();
			await tab.scheme(false).catch(() => {});
			await tab.size(1280, 900).catch(() => {});
		}
		console.log(`${engine}: ${name} in ${((Date.now() - start) / 1000).toFixed(1)} s`);
	}
} finally {
	await tab.close().catch(() => {});
	await host.stop().catch(() => {});
}
console.log(`${engine}: ${failures ? `${failures} failed` : 'passed'} in ${((Date.now() - began) / 1000).toFixed(1)} s; screenshots in ${outdir}`);
process.exit(failures ? 1 : 0);
