// Every press is answered, as it was pressed, whenever it comes:
//
// | when | what the page must do |
// |---|---|
// | as soon as the fields are there, the script and the module held back | answer once the module is ready; the button enabled, "Loading the program…" shown |
// | an edit and 200 presses more, still before | one answer, for the last fields |
// | after the page's script, the module still held back | wait for the module; one run, on the last fields |
// | the module damaged, cut short, or holding a character no byte is written as | say it is damaged, in the status and for a press; a button that loads the page again |
// | a module that traps, one that cannot start | say so in the alert, in words |
// | the program ready | the status empty |
import { cpSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serve } from './host.mjs';
import { agrees, answered, check, fill, open, outdir, same, shown, status } from './harness.mjs';

// How many answers the presses before it made: one press more, with other
// fields, is answered after all of them, one run at a time, and so tells
// when they are all in.
async function answers(tab) {
	const before = await tab.eval(shown).then((s) => s.answers);
	await tab.eval(() => {
		document.getElementById('amount').value = '7';
		document.getElementById('rate').value = '1';
		document.getElementById('pay').click();
	});
	for (let s = await answered(tab, before); ; s = await answered(tab, s.answers))
		if (s.output === '0 0 0 0 1 1 \n0.00\n')
			return s.answers - 1;
}

export default async function presses({ tab, host, url, site, origins }) {
	// A press as soon as the fields are there, while the rest of the
	// document, the page's script and the module, is still on its way, is
	// answered once the module is ready.
	host.hold = 'tail';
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
	host.hold = null;
	host.release();
	agrees(await answered(tab, 0), '25', '7.5');
	const burst = await answers(tab);
	check(burst === 1, `200 presses before the module was ready: ${burst} answers, want 1`);

	// The same once the page's script has come, the module still on its
	// way: a press waits for the module; an edit and another press make
	// one run after it, on the last fields.  On an origin of its own,
	// where no worker has the page yet.
	const fresh = await serve(site);
	origins.push(fresh.origin);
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
	fresh.hold = null;
	fresh.release();
	const waited = await answered(tab, 0);
	agrees(waited, '-150', '1');
	same(await answers(tab), 1, 'presses while the module loads, after the page\'s script: answers');
	await fresh.stop();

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
		host.sites['/broken/'] = broken;
		await tab.goto(`${host.origin}/broken/`);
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
		host.sites['/broken/'] = broken;
		await tab.goto(`${host.origin}/broken/`);
		same(await status(tab), '', `${what}: the status`);
		await fill(tab, 'amount', '40');
		await fill(tab, 'rate', '4.37');
		await tab.key('Enter');
		const s = await answered(tab, 0);
		check(want.test(s.alert) && s.seen.alert, `${what}: the alert: ${JSON.stringify(s.alert)}`);
	}
	await tab.goto(url);
	same(await status(tab), '', 'the status once the program is ready');
}
