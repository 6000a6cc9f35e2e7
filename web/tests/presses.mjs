// Every press is answered, as it was pressed, whenever it comes:
//
// | when | what the page must do |
// |---|---|
// | as soon as the fields are there, the script and the module held back | answer once the module is ready; the button enabled, "Loading the program…" shown |
// | an edit and 200 presses more, then an edit, still before | one answer, for the fields at the last press |
// | Enter in Amount with Rate empty, then the rate typed, still before | "rate is missing": the fields as they were at the press |
// | after the page's script, the module still held back | wait for the module; one run, for the fields at the last press |
// | the module damaged, cut short, holding a character no byte is written as, with one byte changed that still compiles (the divisor 100 made 99), or whole by its checksum but not compiling | say it is damaged, in the status and for a press; a button that loads the page again |
// | at an address that is not a secure context (a till's own on a local network: no crypto.subtle, no worker), where the driver can name one | the page answers; a module with one byte changed is still found damaged (not WebKit: its driver cannot map a name to 127.0.0.1) |
// | the document from each host that sends it otherwise: a charset of iso-8859-1, windows-1251 or iso-2022-jp, none (no-store), UTF-8 (good), no Content-Type and no nosniff, a redirect of / to /index.html, an injected script, a minifier | an answer and a refusal as the console's; the page's text as from the good host. With no Content-Type and nosniff every engine shows the document as text: nothing in it can help, so that profile is only reported |
// | a module that traps, one that cannot start | say so in the alert, in words |
// | the program ready | the status empty |
import { cpSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32, decode, encode } from '../codec.js';
import { agrees, answered, check, engine, fill, open, press, said, same, says, shown, sized, status, until, work } from './harness.mjs';

// The module in a document, and a document with another, as the build
// writes it (see codec.js); its checksum that of the bytes, or one given.
const element = /(<script id="module"[^>]*data-crc32=")([0-9a-f]*)("[^>]*>)([^]*?)(<\/script>)/;
const moduleOf = (html) => decode(element.exec(html)[4]);
const withModule = (html, bytes, sum = crc32(bytes)) =>
	html.replace(element, (_, a, _s, b, _t, c) => a + sum + b + encode(bytes) + c);
// One byte changed, which still compiles: the divisor of the hundreds,
// f32.const 100, made 99.  The page would answer 1 at 99.5 with -1 fifty.
function changed(html) {
	const bytes = moduleOf(html).slice();
	const at = Buffer.from(bytes).indexOf(Buffer.from([0x43, 0x00, 0x00, 0xc8, 0x42]));
	if (at < 0)
		throw new Error('no f32.const 100 in the module');
	bytes[at + 3] = 0xc6;
	return withModule(html, bytes, element.exec(html)[2]);
}

// The page's text as it is seen, but for the status (which says whether
// the worker could keep the page) and white space (which a minifier
// takes out between tags).
const words = () => [document.title, document.querySelector('meta[name=description]')?.content,
	document.body.innerText.replace(document.getElementById('state').textContent, '')].join('').replace(/\s+/g, '');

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

// A press as soon as the fields are there, while the rest of the
// document, the page's script and the module, is still on its way, is
// answered once the module is ready.
async function early({ tab, host, url }) {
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
	// Then an edit and a burst of presses, still before it is ready, and
	// an edit with no press: the answer shown is for the fields at the
	// last press, and the presses are answered one run at a time, not one
	// instance each at once.
	await tab.eval(() => {
		const $ = (id) => document.getElementById(id);
		$('amount').value = '25';
		$('rate').value = '7.5';
		for (let i = 0; i < 200; i++)
			$('pay').click();
		$('amount').value = '99';
	});
	host.hold = null;
	host.release();
	agrees(await answered(tab, 0), '25', '7.5');
	const burst = await answers(tab);
	check(burst === 1, `200 presses before the module was ready: ${burst} answers, want 1`);
}

// Enter in Amount with Rate empty, then the rate typed, still before
// the page's script: the press is answered for the fields as they
// were, the rate missing.  On an origin of its own, where no worker
// has the page yet.
async function rateEmpty({ tab, site, serve }) {
	const before = await serve(site);
	before.hold = 'tail';
	await open(tab, `${before.origin}/`);
	await fill(tab, 'amount', '40');
	await tab.key('Enter');
	await fill(tab, 'rate', '4.37');
	same(await tab.eval(() => `${document.getElementById('state').textContent} ${document.scripts.length}`),
	     'Loading the program… 1', 'pressed and typed before the page\'s script');
	before.hold = null;
	before.release();
	const typed = await answered(tab, 0);
	same(typed.alert, 'rate is missing', 'Enter in Amount with Rate empty, then the rate typed, before the page\'s script');
	same(typed.output, '', 'Enter in Amount with Rate empty, then the rate typed: the Output');
	await before.stop();
}

// The same once the page's script has come, the module still on its
// way: a press waits for the module; an edit and another press make
// one run after it, on the last fields.  On an origin of its own,
// where no worker has the page yet.
async function moduleHeld({ tab, site, serve }) {
	const fresh = await serve(site);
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
}

// A page whose module is damaged, or cut short with the rest of the
// document, says so, and so does a press.
async function damaged({ tab, host, site }) {
	const near = (h) => h.indexOf('</script>', h.indexOf('<script id="module"')) - 10;
	for (const [what, cut] of [['damaged', (h) => h.replace(/(<script id="module"[^>]*>)([^]{100})/, '$1')],
				   ['cut short', (h) => h.slice(0, h.indexOf('<script id="module"'))],
				   // A character no byte is written as, in the data
				   // of a module that would still compile.
				   ['marked', (h) => `${h.slice(0, near(h))}\u2603${h.slice(near(h) + 1)}`],
				   ['changed', changed],
				   // Whole, by its checksum, but not a module that
				   // compiles (as an engine too old for it finds it).
				   ['not a module', (h) => withModule(h, moduleOf(h).subarray(0, 100))]]) {
		const broken = join(work, 'broken-site');
		rmSync(broken, { recursive: true, force: true });
		cpSync(site, broken, { recursive: true });
		writeFileSync(join(broken, 'index.html'), cut(readFileSync(join(site, 'index.html'), 'utf8')));
		host.sites['/broken/'] = broken;
		await tab.goto(`${host.origin}/broken/`);
		const said = await status(tab);
		const want = says.damaged;
		same(said, want, `${what}: the status`);
		// A refusal, which the page makes without the program, marks the
		// amount; the press after it, which needs the program, clears it.
		const refused = await press(tab, 'forty', '4.37');
		same(refused.alert, 'amount is not a number', `${what}: a press of forty`);
		const s = await press(tab, '40', '4.37');
		same(s.alert, want, `${what}: a press`);
		same(await tab.eval(() => ['amount', 'rate'].map((id) =>
			document.getElementById(id).getAttribute('aria-invalid')).join()), ',',
		     `${what}: after a press, the fields marked invalid`);
		check(s.seen.alert && !s.seen.table, `${what}: the alert is not seen, or the table is`);
		// A way to try again, which loads the page again.
		check(await tab.eval(() => {
			const retry = document.getElementById('retry');
			return !retry.hidden && retry.getBoundingClientRect().width > 0;
		}), `${what}: no button to try again`);
		await tab.eval(() => { window.moneyBefore = true; setTimeout(() => document.getElementById('retry').click()); });
		await until(tab, () => window.moneyBefore !== true && document.readyState === 'complete',
			`${what}: trying again did not load the page again`);
	}
}

// On a phone with its keyboard up (360 × 300), a press on a page whose
// program is damaged brings the alert into view, as an answer would be.
async function damagedOnPhone(t) {
	const { tab, host, site } = t;
	const broken = join(work, 'broken-phone-site');
	rmSync(broken, { recursive: true, force: true });
	cpSync(site, broken, { recursive: true });
	writeFileSync(join(broken, 'index.html'), changed(readFileSync(join(site, 'index.html'), 'utf8')));
	host.sites['/broken-phone/'] = broken;
	await tab.goto(`${host.origin}/broken-phone/`);
	same(await status(tab), says.damaged, 'damaged, at 360 × 300: the status');
	await sized({ ...t, url: `${host.origin}/broken-phone/` }, { width: 360, height: 300 }, async () => {
		if (tab.inFrame)
			await until(tab, () => document.getElementById('state').textContent !== 'Loading the program…', 'the page in its frame');
		await tab.eval(() => scrollTo(0, 0));
		const s = await press(tab, '40', '4.37');
		same(s.alert, says.damaged, 'damaged, at 360 × 300: a press');
		// Scrolled smoothly: once it is in view, or once the wait is over.
		const inView = () => { const r = document.getElementById('alert').getBoundingClientRect(); return r.height > 0 && r.top >= -0.5 && r.bottom <= innerHeight + 0.5; };
		check(await until(tab, inView, 'the alert in view').then(() => true, () => false), 'damaged, at 360 × 300: the alert is not in view');
	});
}

// A module that traps, one that cannot start (it imports what no WASI
// gives), one that fails and says nothing: each press is answered in
// the alert, in words.
async function failing({ tab, host, site }) {
	const wasm = (...hex) => Buffer.from(hex.join(''), 'hex');
	const trap = wasm('0061736d01000000', '010401600000', '03020100', '0503010001',
		'071302066d656d6f72790200065f737461727400 00'.replace(/ /g, ''), '0a0501030000 0b'.replace(/ /g, ''));
	const link = wasm('0061736d01000000', '010401600000', '020f0103656e76076d697373696e670000',
		'03020100', '0503010001', '071302066d656d6f72790200065f737461727400 01'.replace(/ /g, ''),
		'0a040102000b');
	// One that ends with status 3 and writes nothing: the page says the
	// status.  (_start calls WASI's proc_exit with 3.)
	const silent = wasm('0061736d01000000', '01080260017f00600000',
		'02240116', Buffer.from('wasi_snapshot_preview1').toString('hex'), '09', Buffer.from('proc_exit').toString('hex'), '0000',
		'03020101', '0503010001', '071302066d656d6f72790200065f737461727400 01'.replace(/ /g, ''),
		'0a08010600410310000b');
	for (const [what, module, want] of [['a trap', trap, /^The program stopped abnormally \(.+\)\.$/],
					    ['a module that cannot start', link, /^Something went wrong in the page: ./],
					    ['a module that ends with status 3, saying nothing', silent, /^The program ended with status 3\.$/]]) {
		const broken = join(work, 'broken-site');
		rmSync(broken, { recursive: true, force: true });
		cpSync(site, broken, { recursive: true });
		writeFileSync(join(broken, 'index.html'), withModule(readFileSync(join(site, 'index.html'), 'utf8'), module));
		host.sites['/broken/'] = broken;
		await tab.goto(`${host.origin}/broken/`);
		// Loaded: the status is empty, or says (once the worker has
		// found this document not its build's) that it cannot be kept.
		const loaded = await status(tab);
		check(['', says.altered].includes(loaded),
		      `${what}: the status: ${JSON.stringify(loaded)}`);
		await fill(tab, 'amount', '40');
		await fill(tab, 'rate', '4.37');
		await tab.key('Enter');
		const s = await answered(tab, 0);
		check(want.test(s.alert) && s.seen.alert, `${what}: the alert: ${JSON.stringify(s.alert)}`);
	}
}

// Once the program is ready, the status says nothing.
async function ready({ tab, url }) {
	await tab.goto(url);
	same(await status(tab), '', 'the status once the program is ready');
}

// At an address that is not a secure context, as a till's own on a
// local network is: no crypto.subtle, and no worker.  The page
// answers, and still finds a changed byte.
async function notSecure({ tab, host, url, site, origins }) {
	if (tab.lan) {
		const lan = url.replace('127.0.0.1', tab.lan);
		origins.push(lan.replace(/\/$/, ''));
		await tab.goto(lan);
		same(await tab.eval(() => [isSecureContext, !!self.crypto?.subtle].join()), 'false,false',
		     `${lan}: a secure context, or crypto.subtle`);
		same(await said(tab), says.insecure, `${lan}: the status`);
		agrees(await press(tab, '40', '4.37'), '40', '4.37');
		const broken = join(work, 'broken-site');
		rmSync(broken, { recursive: true, force: true });
		cpSync(site, broken, { recursive: true });
		writeFileSync(join(broken, 'index.html'), changed(readFileSync(join(site, 'index.html'), 'utf8')));
		host.sites['/broken/'] = broken;
		await tab.goto(`${lan}broken/`);
		same(await status(tab), says.damaged, `${lan}: a module with one byte changed`);
	} else {
		console.log(`${engine}: the driver cannot name 127.0.0.1 otherwise; no page at an address that is not a secure context`);
	}
}

// The document from each host, each on an origin of its own.
async function hosts({ tab, site, serve }) {
	let good;
	for (const profile of ['good', 'no-store', 'iso-8859-1', 'windows-1251', 'iso-2022-jp', 'no-type-sniffed', 'redirect',
			       'injects', 'minifies', 'no-type']) {
		const other = await serve(site, profile);
		await tab.goto(`${other.origin}/`);
		const type = await tab.eval(() => `${document.contentType}, ${document.characterSet}`);
		if (profile === 'no-type') {
			console.log(`${engine}: with no Content-Type and nosniff, the document is taken as ${type}`);
			await other.stop();
			continue;
		}
		for (const [amount, rate] of [['40', '4.37'], ['forty', '4.37']])
			agrees(await press(tab, amount, rate), amount, rate);
		const text = await tab.eval(words);
		good ??= text;
		same(text, good, `${profile} (${type}): the page's text`);
		await other.stop();
	}
}

export default [
	['as soon as the fields are there', early],
	['Enter in Amount with Rate empty, then the rate typed', rateEmpty],
	['after the page\'s script, the module still held back', moduleHeld],
	['the module damaged', damaged],
	['the module damaged, on a phone', damagedOnPhone],
	['a module that traps, one that cannot start', failing],
	['the program ready', ready],
	['at an address that is not a secure context', notSecure],
	['the document from each host', hosts],
];
