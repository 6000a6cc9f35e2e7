// What a first visit downloads before the first answer, the document (the
// style, the script and the module are in it), against the page's budget:
// a phone on a slow link pays for each byte on the wire, and its CPU for
// each byte it parses.  A change that makes the page larger raises the
// budget here, on purpose, or finds the bytes elsewhere.
//
//   node bytes.mjs SITE
//
// The bytes as the tests' host sends them (gzip -9, which every host can
// give; brotli 11 is smaller), and as the browser parses them.
import { siteFiles } from './host.mjs';

const budget = { raw: 50 * 1024, gzip: 20.5 * 1024 };

const [site] = process.argv.slice(2);
if (!site) {
	console.error('usage: node bytes.mjs SITE');
	process.exit(2);
}
const document = siteFiles(site).get('/index.html');
let failed = false;
for (const [kind, what] of [['raw', 'parsed'], ['gzip', 'on the wire, gzip -9']]) {
	const bytes = document[kind].length;
	const over = bytes > budget[kind];
	failed ||= over;
	console.log(`${over ? 'FAIL' : 'ok'} the document, ${what}: ${bytes} bytes, budget ${budget[kind]}`);
}
process.exit(failed ? 1 : 0);
