// A checkout with CRLF line ends builds the same site as one with LF ends,
// byte for byte: the page's build reads its text files as LF (a style whose
// hash was of CRLF text would be blocked by the page's own policy).  The
// CRLF site is built where an older build left a file this one does not
// write, which a deploy of the directory would serve: the build lays out
// its own files alone.
//
//   node crlf.mjs SOURCE MODULE NODE_MODULES OUTDIR
//
// SOURCE is web/; each of its text files is copied with CRLF ends into
// OUTDIR, and the site built from each of the two by its build.mjs, with
// the servers' configurations.
import { spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';

const [source, module, modules, outdir] = process.argv.slice(2).map((a) => a && resolve(a));
if (!outdir) {
	console.error('usage: node crlf.mjs SOURCE MODULE NODE_MODULES OUTDIR');
	process.exit(2);
}
const walk = (d) => readdirSync(d, { withFileTypes: true }).flatMap((e) =>
	e.isDirectory() ? walk(join(d, e.name)) : [join(d, e.name)]);
const crlf = join(outdir, 'crlf-source');
rmSync(outdir, { recursive: true, force: true });
cpSync(source, crlf, { recursive: true });
let converted = 0;
for (const f of walk(crlf).filter((f) => !f.endsWith('.png'))) {
	const text = readFileSync(f, 'utf8');
	if (text.includes('\n')) {
		writeFileSync(f, text.replace(/\r?\n/g, '\r\n'));
		converted++;
	}
}
const sites = {};
mkdirSync(join(outdir, 'crlf-site'));
writeFileSync(join(outdir, 'crlf-site', 'old.js'), 'an older build\n');
for (const [name, from] of [['lf', source], ['crlf', crlf]]) {
	sites[name] = join(outdir, `${name}-site`);
	const built = spawnSync(process.execPath, [join(from, 'build.mjs'), from, module, modules, sites[name],
		`${sites[name]}.json`, `${sites[name]}-hosting`], { encoding: 'utf8' });
	if (built.status !== 0) {
		console.log(`FAIL the build from the ${name} source: ${built.stderr}`);
		process.exit(1);
	}
}
const files = (site) => walk(site).map((f) => relative(site, f)).sort();
const lf = files(sites.lf), other = files(sites.crlf);
let failures = 0;
if (lf.join() !== other.join()) {
	console.log(`FAIL the files: from LF ${lf.join(' ')}; from CRLF ${other.join(' ')}`);
	failures++;
}
// The site's files, and the facts of its build beside it.
const pairs = lf.filter((f) => other.includes(f)).map((f) => [f, join(sites.lf, f), join(sites.crlf, f)]);
pairs.push(['the facts of the build', `${sites.lf}.json`, `${sites.crlf}.json`]);
// And the servers' configurations.
const hosting = files(`${sites.lf}-hosting`);
if (hosting.join() !== files(`${sites.crlf}-hosting`).join()) {
	console.log(`FAIL the configurations: from LF ${hosting.join(' ')}; from CRLF ${files(`${sites.crlf}-hosting`).join(' ')}`);
	failures++;
}
for (const f of hosting)
	pairs.push([`hosting/${f}`, join(`${sites.lf}-hosting`, f), join(`${sites.crlf}-hosting`, f)]);
for (const [f, x, y] of pairs) {
	const a = readFileSync(x), b = readFileSync(y);
	if (!a.equals(b)) {
		const at = [...a].findIndex((x, i) => x !== b[i]);
		console.log(`FAIL ${f} differs from the LF build's at byte ${at}: ${JSON.stringify(b.subarray(Math.max(0, at - 20), at + 20).toString())}`);
		failures++;
	}
}
console.log(`${converted} text files with CRLF ends; ${lf.length} files built; ${failures ? `${failures} failed` : 'the same site'}`);
process.exit(failures ? 1 : 0);
