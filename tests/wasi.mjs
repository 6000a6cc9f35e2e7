// Runs a WASI (preview 1) command module as a program: its standard
// streams are this process's, its exit status this process's status.
//   node --no-warnings wasi.mjs MODULE.wasm [ARG...]
// Works with Node 18 and later.
import { readFileSync } from 'node:fs';
import { argv, exit, stderr } from 'node:process';
import { WASI } from 'node:wasi';

const [file, ...args] = argv.slice(2);
if (!file) {
	stderr.write('usage: node wasi.mjs MODULE.wasm [ARG...]\n');
	exit(2);
}
const wasi = new WASI({ version: 'preview1', args: [file, ...args], env: {},
			returnOnExit: true });
// Node 18 before 18.17 has no getImportObject.
const imports = wasi.getImportObject?.() ??
	{ wasi_snapshot_preview1: wasi.wasiImport };
const instance = await WebAssembly.instantiate(
	await WebAssembly.compile(readFileSync(file)), imports);
try {
	exit(wasi.start(instance));
} catch (e) {
	// A trap (abort, unreachable) ends it as SIGABRT ends a program.
	if (!(e instanceof WebAssembly.RuntimeError))
		throw e;
	stderr.write(`wasi.mjs: ${file}: ${e.message}\n`);
	exit(134);
}
