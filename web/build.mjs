// Lays out the page's site as one document: the style, the script (the
// page's own, bundled with the WASI shim by esbuild) and the module inline,
// so that a phone on a slow network has the whole program in one response.
// The icons and the manifest come after, and the service worker caches them
// all once the page has loaded.
//
//   node build.mjs SOURCE MODULE NODE_MODULES SITE
//
// SOURCE is web/; MODULE money.wasm; NODE_MODULES where npm put esbuild and
// the shim; SITE the directory to lay out, made anew.
import { createHash } from 'node:crypto';
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [source, module, modules, site] = process.argv.slice(2);
if (!site) {
	console.error('usage: node build.mjs SOURCE MODULE NODE_MODULES SITE');
	process.exit(2);
}
const esbuild = createRequire(join(modules, 'build.js'))('esbuild');
const sha256 = (data, encoding = 'hex') => createHash('sha256').update(data).digest(encoding);
const fail = (what) => { console.error(`build.mjs: ${what}`); process.exit(1); };

const script = esbuild.buildSync({
	entryPoints: [join(source, 'money.js')], bundle: true, minify: true,
	format: 'iife', target: 'es2020', write: false, nodePaths: [modules],
	legalComments: 'none', logLevel: 'warning',
}).outputFiles[0].text.trimEnd();
const style = readFileSync(join(source, 'style.css'), 'utf8').trimEnd();
const wasm = readFileSync(module);
// Inline, each must not end its element early.
if (/<\/script/i.test(script) || /<\/style/i.test(style))
	fail('the script or the style holds its own end tag');

// The module as text that the HTML parser keeps as it is: each byte is
// the character of that number, but NUL, which the parser would replace,
// CR, which it would turn into LF, and '<', which could end the element,
// are each moved up by 256.  In base64 the page would be a fifth larger
// compressed, 4 KB, a tenth of a second on a slow phone's network.
const moved = new Set([0x00, 0x0d, 0x3c]);
const text = Array.from(wasm, (b) => String.fromCharCode(moved.has(b) ? b + 256 : b)).join('');
if (text.includes('<'))
	fail('the module\'s text holds a "<", which could end its element');
let html = readFileSync(join(source, 'index.html'), 'utf8');
for (const [key, value] of [['STYLE', style], ['SCRIPT', script], ['MODULE', text]]) {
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

rmSync(site, { recursive: true, force: true });
mkdirSync(join(site, 'licenses'), { recursive: true });
writeFileSync(join(site, 'index.html'), html);
// What a host should send with every file, in the form some static hosts
// read: the same policy as a header, where it can also forbid other sites
// to frame the page (a meta tag cannot), and on sw.js, whose policy is its
// own response's.
writeFileSync(join(site, '_headers'), `/*\n  Content-Security-Policy: ${csp}; frame-ancestors 'self'\n` +
	'  X-Content-Type-Options: nosniff\n');
// What comes after the document, and is cached with it.
const after = ['manifest.webmanifest', 'icon.svg', 'icon-maskable.svg', 'apple-touch-icon.png'];
for (const f of after)
	cpSync(join(source, f), join(site, f));
// The shim's licences, for the code of it that the script holds.
const shim = join(modules, '@bjorn3', 'browser_wasi_shim');
for (const f of ['LICENSE-MIT', 'LICENSE-APACHE'])
	cpSync(join(shim, f), join(site, 'licenses', `browser_wasi_shim-${f}`));

// The service worker gets each file it caches with its SHA-256, and a
// version made of them all: a new build is a new cache.
const files = { './': sha256(html) };
for (const f of after)
	files[`./${f}`] = sha256(readFileSync(join(site, f)));
const version = sha256(JSON.stringify(files)).slice(0, 16);
const sw = readFileSync(join(source, 'sw.js'), 'utf8')
	.replace('@VERSION@', version).replace('@FILES@', JSON.stringify(files, null, '\t'));
writeFileSync(join(site, 'sw.js'), sw);

console.log(`site: index.html ${Buffer.byteLength(html)} bytes (script ${script.length},` +
	    ` style ${style.length}, module ${wasm.length}), version ${version}`);
