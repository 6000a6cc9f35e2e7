// Lays out the page's site as one document: the style, the script (the
// page's own, minified by esbuild) and the module inline, so that a phone
// on a slow network has the whole program in one response.
// The icons and the manifest come after, and the service worker caches them
// all once the page has loaded.
//
//   node build.mjs SOURCE MODULE NODE_MODULES SITE FACTS [HOSTING]
//
// SOURCE is web/; MODULE money.wasm; NODE_MODULES the directory that holds
// esbuild: npm's node_modules, or Debian's /usr/lib/<triplet>/nodejs (a
// Node other than Debian's finds its binary with that in NODE_PATH);
// SITE the directory to lay out, made anew; FACTS a JSON file outside it,
// for the tests: the version, the files the worker keeps with their
// SHA-256, and the name of its cache.  HOSTING, outside the site too,
// made anew: each web server's configuration for the site (hosting.js).
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, relative, resolve, sep } from 'node:path';
import { crc32, encode } from './codec.js';
import { buildFiles, hostFiles, types } from './hosting.js';

const [source, module, modules, site, factsFile, hosting] = process.argv.slice(2);
if (!factsFile) {
	console.error('usage: node build.mjs SOURCE MODULE NODE_MODULES SITE FACTS [HOSTING]');
	process.exit(2);
}
const esbuild = createRequire(import.meta.url)(resolve(modules, 'esbuild'));
const sha256 = (data, encoding = 'hex') => createHash('sha256').update(data).digest(encoding);
const fail = (what) => { console.error(`build.mjs: ${what}`); process.exit(1); };
// A text file of the source with LF line ends, as .gitattributes keeps
// them: a checkout with CRLF ones builds the same site.  (The HTML parser
// reads CRLF as LF, so the hash of a style with CRs would not be the one
// of the style the browser sees.)
const text = (f) => readFileSync(join(source, f), 'utf8').replace(/\r\n/g, '\n');

// The script in ASCII alone, with escapes for what is not.  (esbuild
// writes the same from sources with CRLF ends.)
const script = esbuild.buildSync({
	entryPoints: [join(source, 'money.js')], bundle: true, minify: true,
	format: 'iife', target: 'es2020', write: false, nodePaths: [modules],
	legalComments: 'none', logLevel: 'warning', charset: 'ascii',
}).outputFiles[0].text.trimEnd();
// The style without its comments, which are for its readers here, not
// for a phone's network.
const style = text('style.css').replace(/\/\*[^]*?\*\/\n?/g, '').replace(/\n{3,}/g, '\n\n').trim();
const wasm = readFileSync(module);
// Inline, each must not end its element early.
if (/<\/script/i.test(script) || /<\/style/i.test(style))
	fail('the script or the style holds its own end tag');

// The module as ASCII text that the HTML parser keeps as it is (see
// codec.js), with its checksum, which the page checks before it compiles
// it.  In base64 the page would be a fifth larger compressed, 4 KB, a
// tenth of a second on a slow phone's network.
const moduleText = encode(wasm);
let html = text('index.html');
for (const [key, value] of [['STYLE', style], ['SCRIPT', script], ['MODULE', moduleText], ['CRC32', crc32(wasm)]]) {
	if (!html.includes(`@${key}@`))
		fail(`index.html has no @${key}@`);
	html = html.replace(`@${key}@`, () => value);
}
// Inline code runs only as the policy allows it, by its hash; the module
// is compiled from bytes ('wasm-unsafe-eval'); everything else comes from
// the page's own origin.
const hashes = (tag) => [...html.matchAll(new RegExp(`<${tag}>([^]*?)</${tag}>`, 'g'))]
	.map((m) => `'sha256-${sha256(m[1], 'base64')}'`).join(' ');
const csp = [
	"default-src 'self'", `script-src 'self' ${hashes('script')} 'wasm-unsafe-eval'`,
	`style-src ${hashes('style')}`, "object-src 'none'", "base-uri 'none'", "form-action 'none'",
].join('; ');
if (!html.includes('@CSP@'))
	fail('index.html has no @CSP@');
html = html.replace('@CSP@', csp);
// ASCII alone, which every charset a host may name reads alike: the
// header's charset overrides the document's own, and a byte order mark,
// which would override the header, makes a host that sends no Content-Type
// show the page as text.
const wide = /[^\0-\x7f]/.exec(html);
if (wide)
	fail(`the document holds ${JSON.stringify(wide[0])}, which is not ASCII: write it as a reference (&hellip;) or an escape`);

rmSync(site, { recursive: true, force: true });
mkdirSync(site, { recursive: true });
writeFileSync(join(site, 'index.html'), html);
// What a host should send with every file, in the form some static hosts
// read: the same policy as a header, where it can also forbid other sites
// to frame the page (a meta tag cannot), and on sw.js, whose policy is its
// own response's.
const headers = [['Content-Security-Policy', `${csp}; frame-ancestors 'self'`], ['X-Content-Type-Options', 'nosniff']];
writeFileSync(join(site, '_headers'), `/*\n${headers.map(([n, v]) => `  ${n}: ${v}\n`).join('')}`);
// What comes after the document, and is cached with it.
const after = ['manifest.webmanifest', 'icon.svg', 'icon-maskable.svg', 'apple-touch-icon.png'];
for (const f of after)
	writeFileSync(join(site, f), f.endsWith('.png') ? readFileSync(join(source, f)) : text(f));

// The service worker gets each file it caches with its SHA-256, and a
// version made of every file the site serves, itself included: a build
// that changes any file, even sw.js alone, is a new version with a cache
// of its own.
// It keeps each with its type and the site's headers, whatever the host
// sends.
const type = (f) => types.find(([ext]) => f.endsWith(`.${ext}`))?.[1] ?? fail(`no type for ${f}`);
const files = { './': { hash: sha256(html), type: type('index.html') } };
for (const f of after)
	files[`./${f}`] = { hash: sha256(readFileSync(join(site, f))), type: type(f) };
const sw = text('sw.js').replace('@FILES@', () => JSON.stringify(files, null, '\t'))
	.replace('@HEADERS@', () => JSON.stringify(Object.fromEntries(headers), null, '\t'));
for (const key of ['FILES', 'HEADERS', 'VERSION', 'CACHE'])
	if (!text('sw.js').includes(`@${key}@`))
		fail(`sw.js has no @${key}@`);
const walk = (d) => readdirSync(d, { withFileTypes: true }).flatMap((e) =>
	e.isDirectory() ? walk(join(d, e.name)) : [join(d, e.name)]);
const served = Object.fromEntries(walk(site).map((f) => [relative(site, f).split(sep).join('/'), sha256(readFileSync(f))]));
const version = sha256(JSON.stringify({ served, sw })).slice(0, 16);
// The worker's cache, {scope} standing for its scope.
const cache = `money {scope} ${version}`;
writeFileSync(join(site, 'sw.js'), sw.replace('@VERSION@', version).replace('@CACHE@', cache));
// What the tests need to know of the worker, written outside the site: a
// file in it would be served, and change the version.
writeFileSync(factsFile, `${JSON.stringify({ version, files, cache }, null, '\t')}\n`);

// The same headers in each web server's configuration, which a host
// includes in its own (hosting.js).
if (hosting) {
	rmSync(hosting, { recursive: true, force: true });
	for (const [f, text] of Object.entries({ ...buildFiles(headers), ...hostFiles() })) {
		mkdirSync(join(hosting, f, '..'), { recursive: true });
		writeFileSync(join(hosting, f), text);
	}
}

console.log(`site: index.html ${html.length} bytes (script ${script.length},` +
	    ` style ${style.length}, module ${wasm.length}), version ${version}`);
