// Runs money.wasm, the console program built for WASI, on what the two
// fields hold, and shows what it writes: a fresh instance of the module,
// compiled once, for each answer.
//
// The build puts this script in the document's head and the module, in
// base64, at the end of its body: a press made from the moment the fields
// can be typed in is caught here, and answered once the module is ready.
import { ConsoleStdout, File, OpenFile, WASI } from '@bjorn3/browser_wasi_shim';

const denominations = ['100', '50', '20', '10', '5', '2'];
const $ = (id) => document.getElementById(id);

const ready = new Promise((resolve) =>
	document.addEventListener('DOMContentLoaded', resolve, { once: true }))
	.then(() => {
		let bytes;
		try {
			bytes = Uint8Array.from(atob($('module').textContent.trim()), (c) => c.charCodeAt(0));
		} catch {
			throw new Error('the program in this page is damaged');
		}
		return WebAssembly.compile(bytes).catch(() => {
			throw new Error('the program in this page is damaged');
		});
	});
ready.then(() => {
	$('state').textContent = location.protocol === 'file:' ?
		'Opened as a file, the page answers; served, it also works offline ' +
		'and can be installed (python3 -m http.server -b 127.0.0.1 -d build/web/site).' : '';
	performance.mark('money-ready');
}, (e) => {
	$('state').textContent = `The program could not be loaded: ${e.message}. Reload the page to try again.`;
});

// One answer at a time: presses while one is worked out make one more
// run, on the fields as they are when it starts.
let running = false, again = false;
document.addEventListener('submit', async (event) => {
	if (event.target.id !== 'form')
		return;
	event.preventDefault();
	if (running) {
		again = true;
		return;
	}
	running = true;
	try {
		do {
			again = false;
			// The console's standard input: each field, then a line end.
			const input = `${$('amount').value}\n${$('rate').value}\n`;
			let module;
			try {
				module = await ready;
			} catch (e) {
				show({ status: 1, out: '', err: `The program could not be loaded: ${e.message}. Reload the page to try again.` });
				continue;
			}
			show(await run(module, new TextEncoder().encode(input)));
		} while (again);
	} catch (e) {
		show({ status: 1, out: '', err: `Something went wrong in the page: ${e.message}` });
	} finally {
		running = false;
	}
});

// The worker caches the site once the page has loaded, so that it does not
// compete with the page for a slow network.
addEventListener('load', () => {
	if ('serviceWorker' in navigator && location.protocol !== 'file:')
		navigator.serviceWorker.register('sw.js').catch(() => {});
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
	// Counts the answers shown, so that a new one can be told from the
	// last, even when it is the same.
	answer.dataset.answers = Number(answer.dataset.answers) + 1;
}
