// Runs money.wasm, the console program built for WASI, on what the two
// fields hold, and shows what it writes: a fresh instance of the module,
// compiled once, for each answer.
//
// The build puts this script after the form, and the module after it, at
// the end of the body, so that the fields come first.  A press made before
// this script has come was kept by the one in the head (moneyPressed); any
// press is answered once the module is ready.
import { crc32, decode } from './codec.js';
import { faulted, plan } from './fields.js';

const denominations = ['100', '50', '20', '10', '5', '2'];
const $ = (id) => document.getElementById(id);

// A module that cannot be used, as the page says it.
class Damaged extends Error {
	constructor() { super('the program in this page is damaged'); }
}
// A browser that runs no WebAssembly (turned off, as hardened browsers
// and lockdown modes do): loading again cannot help.
class NoWasm extends Error {
	constructor() { super('This browser does not run WebAssembly, which the program needs: the page cannot answer here.'); }
}
const ready = new Promise((resolve) =>
	document.addEventListener('DOMContentLoaded', resolve, { once: true }))
	.then(() => {
		if (typeof WebAssembly !== 'object')
			throw new NoWasm();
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
const unloaded = (e) => e instanceof NoWasm ? e.message :
	`The program could not be loaded: ${e.message}. Load the page again to try again.`;
ready.then(() => {
	$('state').textContent = location.protocol === 'file:' ?
		'Opened as a file, the page answers; from a web site it also works offline and can be installed.' : '';
	performance.mark('money-ready');
}, (e) => {
	$('state').textContent = unloaded(e);
	if (e instanceof Damaged) {
		$('retry').hidden = false;
		$('retry').addEventListener('click', () => location.reload());
	}
});

// A first run compiles what the engine compiles only when it is first
// called: made once the user starts typing, so that it is done by the
// press, and not at all for a visitor who does not type.
document.addEventListener('input', () => {
	ready.then((module) => running || run(module, new TextEncoder().encode('1 1\n'))).catch(() => {});
}, { once: true });

// One answer at a time, for the fields as they were at the press: presses
// while one is worked out make one more run, for the last of them.
let running = false, pending = null;
const fields = () => ({ amount: $('amount').value, rate: $('rate').value });
async function press(at) {
	pending = at;
	if (running)
		return;
	running = true;
	try {
		while (pending) {
			const { amount, rate } = pending;
			pending = null;
			const p = plan(amount, rate);
			let result = p.result;
			if (!result) {
				const module = await ready;
				// Pressed again while the module loaded: answer that.
				if (pending)
					continue;
				result = p.settle(await run(module, new TextEncoder().encode(p.input)));
			}
			show(result);
			mark(result.status === 0 ? '' : result.err);
			reveal();
		}
	} catch (e) {
		pending = null;
		show({ status: 1, out: '', err: e instanceof Damaged || e instanceof NoWasm ? unloaded(e) :
			`Something went wrong in the page: ${e.message}` });
		mark('');
		reveal();
	} finally {
		running = false;
	}
}
document.addEventListener('submit', (event) => {
	if (event.target.id === 'form') {
		event.preventDefault();
		press(fields());
	}
});
// A press before this script came, with the fields as they were then.
if (self.moneyPressed)
	press(self.moneyPressed);

// The worker caches the site once the page has loaded, so that it does not
// compete with the page for a slow network.  Where it cannot, a page that
// came from the host, not from an earlier copy the worker keeps, says
// that it works online only, and why: a browser that keeps no pages (or
// has workers turned off), an address that is not a secure context (a
// till's own on a local network, over plain HTTP), a file that is not the
// one its build named (a host that alters the document, a deploy not yet
// complete, or sw.js not found where the page is), or no room.
const onlineOnly = {
	unsupported: 'this browser does not keep pages for use offline',
	insecure: 'a page is kept for use offline only from a secure (https://) address',
	altered: 'the site did not send its files as they were built, so it cannot be kept for use offline',
	room: 'the browser has no room left to keep it for use offline',
};
const online = (why) => ready.then(() => {
	$('state').textContent = `This copy of the page works online only: ${onlineOnly[why]}.`;
}, () => {});
addEventListener('load', () => {
	if (location.protocol === 'file:')
		return;
	if (!('serviceWorker' in navigator))
		return online(isSecureContext ? 'unsupported' : 'insecure');
	const said = (why) => navigator.serviceWorker.controller || online(why);
	// From the page's own worker: another application's on the origin may
	// post to every page of it.
	const own = new URL('sw.js', location.href).href;
	navigator.serviceWorker.addEventListener('message', (e) => {
		const why = /^money: not kept: (\w+)$/.exec(e.data)?.[1];
		if (e.source?.scriptURL === own && why in onlineOnly)
			said(why);
	});
	navigator.serviceWorker.startMessages();
	// A registration refused: sw.js not found, or sent with no type or
	// another than JavaScript's, is what the host sent; a network that
	// dropped is no reason to say anything.
	navigator.serviceWorker.register('sw.js').catch(() => fetch('sw.js', { cache: 'no-store' }).then((r) => {
		if (!r.ok || !/javascript/.test(r.headers.get('Content-Type') ?? ''))
			said('altered');
	}, () => {}));
});

// Runs the program with input as its standard input; returns its exit
// status and what it wrote on standard output and error.
async function run(module, input) {
	const out = [], err = [];
	let instance = null;
	const calls = wasi(input, out, err, () => instance.exports.memory.buffer);
	instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: calls });
	let status = 0;
	try {
		instance.exports._start();
	} catch (e) {
		if (!(e instanceof Exit))
			return { status: -1, out: '', err: `The program stopped abnormally (${e.message}).` };
		status = e.status;
	}
	const text = (parts) => new TextDecoder().decode(new Uint8Array(
		parts.flatMap((p) => [...p])));
	return { status, out: text(out), err: text(err) };
}

// The six calls of WASI that the program makes, for one run, on the
// memory that memory() gives: standard input is a file of the bytes
// input, which can be read and sought; standard output and error are
// character devices, whose writes are kept in out and err; no other
// descriptor is open.  Each returns WASI's errno: 0, BADF for a descriptor
// that is not open, INVAL for a seek before the start, NOTSUP for what the
// descriptor cannot do.  A general WASI library for the browser made the
// page's script four times as large: 19 KB against 5, 3 KB more once
// compressed, 60 ms more to download on a slow phone's network.
class Exit {
	constructor(status) { this.status = status; }
}
function wasi(input, out, err, memory) {
	const BADF = 8, INVAL = 28, NOTSUP = 58;
	let at = 0n;
	const open = new Set([0, 1, 2]);
	const view = () => new DataView(memory());
	// The buffers of an iovec array: [address, length] each.
	const buffers = (iovs, n) => Array.from({ length: n }, (_, i) =>
		[view().getUint32(iovs + 8 * i, true), view().getUint32(iovs + 8 * i + 4, true)]);
	return {
		fd_fdstat_get(fd, stat) {
			if (!open.has(fd))
				return BADF;
			const v = view();
			v.setUint8(stat, fd === 0 ? 4 : 2);	// regular file, character device
			v.setUint16(stat + 2, 0, true);
			v.setBigUint64(stat + 8, fd === 0 ? 0n : 64n, true);	// rights: fd_write
			v.setBigUint64(stat + 16, 0n, true);
			return 0;
		},
		fd_read(fd, iovs, n, read) {
			if (!open.has(fd))
				return BADF;
			let count = 0;
			if (fd === 0)
				for (const [buf, len] of buffers(iovs, n)) {
					const data = input.subarray(Number(at), Number(at) + len);
					new Uint8Array(memory()).set(data, buf);
					at += BigInt(data.length);
					count += data.length;
					if (data.length !== len)
						break;
				}
			view().setUint32(read, count, true);
			return fd === 0 ? 0 : NOTSUP;
		},
		fd_seek(fd, offset, whence, to) {
			if (!open.has(fd))
				return BADF;
			const from = fd === 0 ? [0n, at, BigInt(input.length)][whence] : undefined;
			const ok = from !== undefined && from + offset >= 0n;
			if (ok)
				at = from + offset;
			view().setBigInt64(to, ok ? at : 0n, true);
			return ok ? 0 : fd === 0 ? INVAL : NOTSUP;
		},
		fd_write(fd, iovs, n, written) {
			if (!open.has(fd) || fd === 0)
				return BADF;
			let count = 0;
			for (const [buf, len] of buffers(iovs, n)) {
				(fd === 1 ? out : err).push(new Uint8Array(memory(), buf, len).slice());
				count += len;
			}
			view().setUint32(written, count, true);
			return 0;
		},
		fd_close(fd) {
			return open.delete(fd) ? 0 : BADF;
		},
		proc_exit(status) {
			throw new Exit(status);
		},
	};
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

// On a phone the answer is below the fields, out of sight with the
// keyboard up: it is brought into view as far as it fits, its top first
// (at the top, where it is higher than the window), and not moved when it
// is in view already; without motion for a user who asks for less.  A new
// answer is shown from the start of its lines.  Both need the page laid
// out, once the answer is in it: here, after every change of show() and
// mark(), it is laid out once.
function reveal() {
	$('output').scrollLeft = 0;
	const answer = $('answer');
	answer.scrollIntoView({ block: answer.getBoundingClientRect().height > innerHeight ? 'start' : 'nearest',
		behavior: matchMedia('(prefers-reduced-motion: reduce)').matches ? 'auto' : 'smooth' });
}

// Marks the fields that err, the program's or the page's message, names
// (fields.js): invalid, focused (the first) and described by the alert.
// No message clears the marks.
function mark(err) {
	const at = faulted(err);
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
	// Without the focus's scroll: the answer is what is brought into view.
	// Where it stands beside the fields (a phone held sideways), kept in
	// view, the field is brought into view too, so that both are seen.
	if (at.length) {
		const field = $(at[0]);
		field.focus({ preventScroll: true });
		if ($('answer').getBoundingClientRect().left >= field.getBoundingClientRect().right)
			field.scrollIntoView({ block: 'nearest' });
	}
}
