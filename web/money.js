// Runs money.wasm, the console program built for WASI, on what the two
// fields hold, and shows what it writes: a fresh instance of the module,
// compiled once, for each answer.
//
// The build puts this script after the form, and the module after it, at
// the end of the body, so that the fields come first.  A press made before
// this script has come was kept by the one in the head (moneyPressed); any
// press is answered once the module is ready.
import { ConsoleStdout, File, OpenFile, WASI } from '@bjorn3/browser_wasi_shim';
import { crc32, decode } from './codec.js';

const denominations = ['100', '50', '20', '10', '5', '2'];
const $ = (id) => document.getElementById(id);

// A module that cannot be used, as the page says it.
class Damaged extends Error {
	constructor() { super('the program in this page is damaged'); }
}
const ready = new Promise((resolve) =>
	document.addEventListener('DOMContentLoaded', resolve, { once: true }))
	.then(() => {
		// The module's text (see codec.js), whole as the build wrote it:
		// a module that still compiles after a byte changed would answer
		// wrongly.
		const element = $('module');
		const bytes = element && decode(element.textContent);
		if (!bytes?.length || crc32(bytes) !== element.dataset.crc32)
			return Promise.reject(new Damaged());
		// Compiled at once, not by WebAssembly.compile, whose promise is
		// settled by a task that waits behind the page's others (the
		// load event, a frame): tens of milliseconds on a slow phone,
		// against a few for this, as the engine compiles each function
		// only when it is first called.  Chromium compiles at once on
		// the main thread up to 8 MB; the module is 30 KB.
		try {
			return new WebAssembly.Module(bytes);
		} catch {
			throw new Damaged();
		}
	});
const unloaded = (e) => `The program could not be loaded: ${e.message}. Load the page again to try again.`;
ready.then(() => {
	$('state').textContent = location.protocol === 'file:' ?
		'Opened as a file, the page answers; served, it also works offline ' +
		'and can be installed (python3 -m http.server -b 127.0.0.1 -d build/web/site).' : '';
	performance.mark('money-ready');
}, (e) => {
	$('state').textContent = unloaded(e);
	$('retry').hidden = false;
	$('retry').addEventListener('click', () => location.reload());
});

// A first run compiles what the engine compiles only when it is first
// called: made once the user starts typing, so that it is done by the
// press, and not at all for a visitor who does not type.
document.addEventListener('input', () => {
	ready.then((module) => running || run(module, new TextEncoder().encode('1 1\n'))).catch(() => {});
}, { once: true });

// One answer at a time: presses while one is worked out make one more
// run, on the fields as they are when it starts.
let running = false, again = false;
async function press() {
	if (running) {
		again = true;
		return;
	}
	running = true;
	try {
		do {
			again = false;
			const amount = $('amount').value.trim(), rate = $('rate').value.trim();
			const fault = refusal('amount', amount) ?? refusal('rate', rate);
			let result = { status: 1, out: '', err: `money: ${fault}\n` };
			if (!fault) {
				const module = await ready;
				// Pressed again while the module loaded: answer that.
				if (again)
					continue;
				// The console's standard input: each field, then a line end.
				result = await run(module, new TextEncoder().encode(`${amount}\n${rate}\n`));
			}
			show(result);
			mark(result.status === 0 ? '' : result.err);
		} while (again);
	} catch (e) {
		show({ status: 1, out: '', err: e instanceof Damaged ? unloaded(e) :
			`Something went wrong in the page: ${e.message}` });
		mark('');
	} finally {
		running = false;
	}
}
document.addEventListener('submit', (event) => {
	if (event.target.id === 'form') {
		event.preventDefault();
		press();
	}
});
if (self.moneyPressed)
	press();

// The worker caches the site once the page has loaded, so that it does not
// compete with the page for a slow network.  It says when what the host
// sent cannot be kept (a file that is not the one its build named, even
// from the server itself: a host that alters the document, or a deploy not
// yet complete; or no room for it); a page that came from the host, not
// from an earlier copy the worker keeps, then says so.
addEventListener('load', () => {
	if (!('serviceWorker' in navigator) || location.protocol === 'file:')
		return;
	const notKept = () => navigator.serviceWorker.controller || ready.then(() => {
		$('state').textContent = 'This copy of the page cannot be kept for use offline; it works online.';
	}, () => {});
	navigator.serviceWorker.addEventListener('message', (e) => e.data === 'money: not kept' && notKept());
	navigator.serviceWorker.startMessages();
	// A host that sends sw.js with no type, or another than JavaScript's:
	// the browser refuses the worker.
	navigator.serviceWorker.register('sw.js').catch((e) => e.name === 'SecurityError' && notKept());
});

// Runs the program with input as its standard input; returns its exit
// status and what it wrote on standard output and error.
async function run(module, input) {
	const out = [], err = [];
	const wasi = new WASI(['money'], [], [
		new OpenFile(new File(input)),
		new ConsoleStdout((b) => out.push(b.slice())),
		new ConsoleStdout((b) => err.push(b.slice())),
	]);
	const instance = await WebAssembly.instantiate(module,
		{ wasi_snapshot_preview1: wasi.wasiImport });
	let status;
	try {
		status = wasi.start(instance);
	} catch (e) {
		return { status: -1, out: '', err: `The program stopped abnormally (${e.message}).` };
	}
	const text = (parts) => new TextDecoder().decode(new Uint8Array(
		parts.flatMap((p) => [...p])));
	return { status, out: text(out), err: text(err) };
}

// "1 × 100, 1 × 50, 1 × 20, 2 × 2, remainder 0.80" for the answer
// "1 1 1 0 0 2 \n0.80\n": the denominations that are paid out, and what is
// left.
function summary(out) {
	const [counts, remainder] = out.split('\n');
	const pieces = counts.trimEnd().split(' ').flatMap((count, i) =>
		Number(count) === 0 ? [] : [`${count} × ${denominations[i]}`]);
	return [...pieces, `remainder ${remainder}`].join(', ');
}

function show({ status, out, err }) {
	const table = $('table'), rows = table.tBodies[0], answer = $('answer');
	$('output').textContent = out;
	$('alert').textContent = status === 0 ? '' :
		err.replace(/^money: /, '').replace(/\n$/, '') ||
		`The program ended with status ${status}.`;
	rows.replaceChildren();
	if (status === 0) {
		const [counts, remainder] = out.split('\n');
		counts.trimEnd().split(' ').forEach((count, i) => {
			const row = rows.insertRow();
			const th = document.createElement('th');
			th.scope = 'row';
			th.textContent = denominations[i];
			row.append(th);
			row.insertCell().textContent = count;
		});
		$('remainder').textContent = remainder;
	}
	table.hidden = status !== 0;
	// What a screen reader announces of an answer, which the table shows:
	// the pieces, then the remainder.  A refusal is announced by the alert.
	$('summary').textContent = status === 0 ? summary(out) : '';
	// Counts the answers shown, so that a new one can be told from the
	// last, even when it is the same.
	answer.dataset.answers = Number(answer.dataset.answers) + 1;
}

// ---- Each field holds one number ------------------------------------
// The program reads a number up to the first character that cannot
// continue it, wherever its line ends: "1.2.3" would be the amount 1.2
// and the rate .3.  So the page takes each field, trimmed, only if the
// program would read all of it as one number, and refuses it otherwise
// in the program's words; range is left to the program.

// Why the field called name, trimmed to t, is not one number, or null
// when it is.  The steps are scan()'s in money.cpp: a sign, digits with
// at most one point, then an exponent only after a digit.
function refusal(name, t) {
	if (t === '')
		return `${name} is missing`;
	const [mantissa, digits] = /^[+-]?(\d*(?:\.\d*)?)/.exec(t);
	let end = mantissa.length, whole = /\d/.test(digits);
	if (whole) {
		const [exp, expDigits] = /^(?:[eE][+-]?(\d*))?/.exec(t.slice(end));
		end += exp.length;
		whole = !exp || expDigits !== '';
	}
	// The program words a comma where it stops as a decimal comma.
	const comma = t[end] === ',';
	if (!whole)
		return `${name} is not a number${comma ? ' (the decimal point is a full stop)' : ''}`;
	if (end === t.length)
		return null;
	return comma ? `${name} is followed by a comma (the decimal point is a full stop)` :
		`${name} is not a number`;
}

// Marks the field that err, the program's or the page's message, names:
// invalid, focused and described by the alert.  The converted amount's
// overflow is the pair's, so it marks both and focuses the amount.  No
// message clears the marks.
function mark(err) {
	const fault = /^money: (converted amount|amount|rate) /.exec(err)?.[1];
	const at = fault === 'converted amount' ? ['amount', 'rate'] : fault ? [fault] : [];
	for (const id of ['amount', 'rate']) {
		const field = $(id);
		if (at.includes(id)) {
			field.setAttribute('aria-invalid', 'true');
			field.setAttribute('aria-describedby', 'alert');
		} else {
			field.removeAttribute('aria-invalid');
			field.removeAttribute('aria-describedby');
		}
	}
	if (at.length)
		$(at[0]).focus();
}
