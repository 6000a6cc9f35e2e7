// The sizes of the document that web/HOSTING.md gives, against what the
// build makes: its table must name the document's bytes as built, and
// compressed at the levels servers use, each within 2% of what the build's
// document takes now, so that it cannot go stale (the module is some
// bytes larger or smaller with another release's Clang).  serving.mjs
// compares what each server sends with what the document takes.
//
//   node figures.mjs HOSTING.md SITE
//
// gzip is zlib's, which nginx, Apache and lighttpd use (Node's own zlib
// is another implementation, whose output is not theirs), through
// Python; brotli is Node's.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';

// The table's rows: { what, kind, level, bytes }, kind being raw, gzip or
// brotli.
export function figures(markdown) {
	return [...markdown.matchAll(/^[ \t]*\| (as built|gzip, level (\d+)|brotli, quality (\d+))\b[^|\n]*\| ([\d,]+) \|$/gm)]
		.map((m) => ({
			what: m[1], kind: m[2] ? 'gzip' : m[3] ? 'brotli' : 'raw',
			level: Number(m[2] ?? m[3] ?? 0), bytes: Number(m[4].replace(/,/g, '')),
		}));
}

// The document's size as built, or compressed.
export function made(document, kind, level) {
	if (kind === 'raw')
		return document.length;
	if (kind === 'brotli')
		return brotliCompressSync(document, { params: { [constants.BROTLI_PARAM_QUALITY]: level } }).length;
	const r = spawnSync('python3', ['-c',
		`import sys, zlib; c = zlib.compressobj(${level}, zlib.DEFLATED, 31); d = sys.stdin.buffer.read(); print(len(c.compress(d) + c.flush()))`],
	{ input: document, encoding: 'utf8' });
	if (r.status !== 0)
		throw new Error(`python3, for zlib's gzip: ${r.error?.message ?? r.stderr} (Debian: apt-get install python3)`);
	return Number(r.stdout);
}

export const written = (n) => n.toLocaleString('en-US');

if (import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
	const [markdown, site] = process.argv.slice(2);
	if (!site) {
		console.error('usage: node figures.mjs HOSTING.md SITE');
		process.exit(2);
	}
	const document = readFileSync(join(site, 'index.html'));
	const rows = figures(readFileSync(markdown, 'utf8'));
	let failed = 0;
	for (const [kind, level] of [['raw', 0], ['gzip', 6], ['brotli', 5], ['brotli', 6]])
		if (!rows.some((r) => r.kind === kind && r.level === level)) {
			console.log(`FAIL ${markdown}: no row of the document's size ${kind === 'raw' ? 'as built' : `${kind} at ${level}`}`);
			failed++;
		}
	for (const r of rows) {
		const bytes = made(document, r.kind, r.level);
		const ok = Math.abs(bytes - r.bytes) <= bytes / 50;
		failed += !ok;
		console.log(`${ok ? 'ok' : 'FAIL'} the document, ${r.what}: ${markdown} says ${written(r.bytes)} bytes, the build makes ${written(bytes)}` +
			(ok ? '' : `: write | ${r.what} … | ${written(bytes)} |`));
	}
	process.exit(failed ? 1 : 0);
}
