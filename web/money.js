// Runs money.wasm, the console program built for WASI, on what the two
// fields hold, and shows what it writes: a fresh instance of the module,
// compiled once, for each answer.
import { ConsoleStdout, File, OpenFile, WASI } from './shim/index.js';

const denominations = ['100', '50', '20', '10', '5', '2'];
const $ = (id) => document.getElementById(id);
const form = $('form'), state = $('state'), answer = $('answer');

// A press made while the module loads is answered once it is ready.
const ready = fetch('money.wasm')
	.then((r) => r.ok ? r.arrayBuffer() : Promise.reject(new Error(r.statusText)))
	.then((bytes) => WebAssembly.compile(bytes));
ready.then(() => { state.textContent = ''; },
	   (e) => { state.textContent = `The program could not be loaded: ${e.message}`; });

form.addEventListener('submit', async (event) => {
	event.preventDefault();
	const amount = $('amount').value.trim(), rate = $('rate').value.trim();
	const fault = refusal('amount', amount) ?? refusal('rate', rate);
	// The console's standard input: each field, then a line end.
	const result = fault ? { status: 1, out: '', err: `money: ${fault}\n` } :
		await run(await ready, new TextEncoder().encode(`${amount}\n${rate}\n`));
	show(result);
	mark(result.status === 0 ? '' : result.err);
});
$('pay').disabled = false;

if ('serviceWorker' in navigator)
	navigator.serviceWorker.register('sw.js').catch(() => {});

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
		// A trap: the program ended abnormally.
		return { status: -1, out: '', err: `money: ${e.message}\n` };
	}
	const text = (parts) => new TextDecoder().decode(new Uint8Array(
		parts.flatMap((p) => [...p])));
	return { status, out: text(out), err: text(err) };
}

function show({ status, out, err }) {
	const table = $('table'), rows = table.tBodies[0];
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
