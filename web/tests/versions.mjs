// Every build is a version of its own: builds that differ in one file, as
// deploys one after another do, each get a version, and so a cache, no
// other has.  A version too short would give one deploy in a few hundred
// the name of a cache an earlier build left, which its worker would take
// for its own and never install; sixty-four builds find one version in
// 256 (two hex digits) almost surely.
//
//   node versions.mjs SOURCE MODULE NODE_MODULES OUTDIR
//
// SOURCE is web/; each build is of a copy of it whose icon.svg ends in a
// comment of its own, laid out in OUTDIR by its build.mjs.
import { execFile } from 'node:child_process';
import { appendFileSync, cpSync, readFileSync, rmSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join, resolve } from 'node:path';
import { pool } from './grid.mjs';

const [source, module, modules, outdir] = process.argv.slice(2).map((a) => a && resolve(a));
if (!outdir) {
	console.error('usage: node versions.mjs SOURCE MODULE NODE_MODULES OUTDIR');
	process.exit(2);
}
const builds = 64;
rmSync(outdir, { recursive: true, force: true });
const build = (i) => new Promise((done, fail) => {
	const from = join(outdir, `source-${i}`), site = join(outdir, `site-${i}`);
	cpSync(source, from, { recursive: true });
	appendFileSync(join(from, 'icon.svg'), `<!-- build ${i} -->\n`);
	execFile(process.execPath, [join(from, 'build.mjs'), from, module, modules, site, `${site}.json`], (e, out, err) =>
		e ? fail(new Error(`build ${i}: ${err}`)) : done(JSON.parse(readFileSync(`${site}.json`, 'utf8')).version));
});
const versions = await pool(Array.from({ length: builds }, (_, i) => () => build(i)), availableParallelism());
const seen = new Map();
let failures = 0;
for (const [i, v] of versions.entries()) {
	if (seen.has(v)) {
		console.log(`FAIL builds ${seen.get(v)} and ${i} have the one version ${v}`);
		failures++;
	}
	seen.set(v, i);
}
console.log(`${builds} builds, ${seen.size} versions (${versions[0].length} hex digits): ${failures ? `${failures} failed` : 'each its own'}`);
rmSync(outdir, { recursive: true, force: true });
process.exit(failures ? 1 : 0);
