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
	// The console's standard input: each field, then a line end.
	const input = `${$('amount').value}\n${$('rate').value}\n`;
	show(await run(await ready, new TextEncoder().encode(input)));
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
