// What the page says of itself: each state it can tell, once, in a
// visitor's words, in the status (a live region that describes no
// control).  Beside those the other modules hold (an address that is not
// a secure context, presses.mjs; a host that alters the document, no
// room, opened from disk, worker.mjs; a program damaged, presses.mjs):
//
// | situation | where | the status says |
// |---|---|---|
// | index.html deployed alone: sw.js not found | every engine | this copy works online only: the site did not send its files as built; the page answers |
// | the page's path without its slash answered with the document (nginx's try_files), so that sw.js and the manifest lead to the host's root | every engine | the same |
// | a file of the version not found (an icon left out of the deploy) | every engine | the same |
// | service workers turned off | Firefox | this copy works online only: this browser does not keep pages for use offline; the page answers |
// | WebAssembly turned off, as hardened browsers and lockdown modes do | Chromium (without its compilers), Firefox | the browser runs no WebAssembly; no Load again; a press says the same |
import { cpSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { agrees, check, engine, press, said, same, says, work } from './harness.mjs';

// A copy of the site with only some of its files, as a deploy may leave it.
function part(site, name, keep) {
	const dir = join(work, name);
	rmSync(dir, { recursive: true, force: true });
	cpSync(site, dir, { recursive: true });
	for (const f of readdirSync(dir))
		if (!keep(f))
			rmSync(join(dir, f));
	return dir;
}

// The page from a host, at path, says words, and answers.
async function says_({ tab, serve }, dir, what, words, { path = '/', profile = 'no-store', at = path } = {}) {
	const host = await serve(dir, profile);
	host.sites = { [path]: dir };
	await tab.goto(`${host.origin}${at}`);
	same(await said(tab), words, `${what}: the status`);
	agrees(await press(tab, '40', '4.37'), '40', '4.37');
	await host.stop();
}

const alone = (t) => says_(t, part(t.site, 'alone', (f) => f === 'index.html'), 'index.html deployed alone', says.altered);
const slashless = (t) => says_(t, t.site, 'the page at /money answered with its document', says.altered,
	{ path: '/money/', at: '/money', profile: 'slashless' });
const missing = (t) => says_(t, part(t.site, 'missing', (f) => f !== 'icon-maskable.svg'), 'an icon left out of the deploy',
	says.altered);

// Service workers turned off, where the driver can.
async function noWorkers(t) {
	const { tab, url } = t;
	if (!await tab.allow({ workers: false })) {
		console.log(`${engine}: service workers cannot be turned off`);
		return;
	}
	try {
		await tab.goto(url);
		same(await said(tab), says.unsupported, 'service workers turned off: the status');
		agrees(await press(tab, '40', '4.37'), '40', '4.37');
	} finally {
		await tab.allow({ workers: true });
	}
}

// WebAssembly turned off, where the driver can: nothing is damaged, and
// loading again cannot help.
async function noWasm(t) {
	const { tab, url } = t;
	if (!await tab.allow({ wasm: false })) {
		console.log(`${engine}: WebAssembly cannot be turned off`);
		return;
	}
	try {
		await tab.goto(url);
		same(await tab.eval(() => typeof WebAssembly), 'undefined', 'WebAssembly turned off');
		same(await said(tab), says.noWasm, 'WebAssembly turned off: the status');
		check(await tab.eval(() => document.getElementById('retry').hidden), 'WebAssembly turned off: a button to load again');
		const s = await press(tab, '40', '4.37');
		same(s.alert, says.noWasm, 'WebAssembly turned off: a press');
	} finally {
		await tab.allow({ wasm: true });
	}
}

export default [
	['index.html deployed alone', alone],
	['the page\'s path without its slash answered with the document', slashless],
	['a file of the version not found', missing],
	['service workers turned off', noWorkers],
	['WebAssembly turned off', noWasm],
];
