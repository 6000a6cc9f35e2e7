// Runs a WASI (preview 1) command module as a program: its standard
// streams are this process's, its exit status this process's status.
//   node --no-warnings wasi.mjs MODULE.wasm [ARG...]
// Works with Node 18 and later.  It leaves Node's own standard streams
// alone, and so does not import node:process, whose exports make them:
// a pipe on standard input would then be made non-blocking, and the module
// would read EAGAIN from it when it is slow to fill.
import { readFileSync, writeSync } from 'node:fs';
import { WASI } from 'node:wasi';

const [file, ...args] = process.argv.slice(2);
if (!file) {
	writeSync(2, 'usage: node wasi.mjs MODULE.wasm [ARG...]\n');
	process.exit(2);
}
const wasi = new WASI({ version: 'preview1', args: [file, ...args], env: {},
			returnOnExit: true });
// Node 18 before 18.17 has no getImportObject.
const imports = wasi.getImportObject?.() ??
	{ wasi_snapshot_preview1: wasi.wasiImport };
const instance = await WebAssembly.instantiate(
	await WebAssembly.compile(readFileSync(file)), imports);
try {
	process.exit(wasi.start(instance));
} catch (e) {
	// A trap (abort, unreachable) ends it as SIGABRT ends a program.
	if (!(e instanceof WebAssembly.RuntimeError))
		throw e;
	writeSync(2, `wasi.mjs: ${file}: ${e.message}\n`);
	process.exit(134);
}
