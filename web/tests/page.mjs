// The page's tests in a real browser: one module, for one thing a user
// meets, in one engine, against the console program.  Each module stands
// alone: it opens its own host (host.mjs, on 127.0.0.1) and its own tab
// (browsers.mjs), and its situations run in the order it lists them; an
// error ends the module, a failed check does not.  CTest runs each module
// in each engine as a test of its own (web/CMakeLists.txt).
//
//   node page.mjs ENGINE MODULE SITE OUTDIR CONSOLE...
//
// ENGINE is chromium, firefox or webkit; MODULE one of the modules below;
// SITE the built site, its build's facts in SITE.json; OUTDIR takes the
// screenshots, and OUTDIR/MODULE the sites the module lays out; CONSOLE...
// runs the console program, whose answers the page must show.
// $MONEY_NODE_MODULES is where npm put the drivers; $MONEY_WEB_SOURCE and
// $MONEY_MODULE the page's source and money.wasm, for the builds the tests
// lay out again; $MONEY_CONSOLE_FACTS what the console says of the fields
// (console.mjs).  $MONEY_PAGE_CHECKS prints every check, the passing ones
// too.
import { engine, failed, failures, init, module, session } from './harness.mjs';

const modules = ['presses', 'answers', 'seen', 'heard', 'fields', 'worker', 'hosted', 'states'];

const [name, which, site, outdir, ...consoleCommand] = process.argv.slice(2);
if (!['chromium', 'firefox', 'webkit'].includes(name) || !modules.includes(which) || !consoleCommand.length) {
	console.error('usage: node page.mjs chromium|firefox|webkit MODULE SITE OUTDIR CONSOLE...\n' +
		      `  MODULE: one of ${modules.join(', ')}`);
	process.exit(2);
}
init({ engine: name, module: which, outdir, consoleCommand });

const began = Date.now();
const { default: situations } = await import(`./${module}.mjs`);
const t = await session(site);
try {
	for (const [situation, f] of situations) {
		const start = Date.now();
		console.log(`${engine} ${module}: ${situation}`);
		try {
			await f(t);
		} catch (e) {
			failed(`${module}: ${situation}: ${e.stack ?? e}`);
			break;
		}
		console.log(`${engine} ${module}: ${situation}: ${((Date.now() - start) / 1000).toFixed(1)} s`);
	}
} finally {
	await t.end().catch(failed);
}
console.log(`${engine} ${module}: ${failures ? `${failures} failed` : 'passed'} in ${((Date.now() - began) / 1000).toFixed(1)} s; screenshots in ${outdir}`);
process.exit(failures ? 1 : 0);
