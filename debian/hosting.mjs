// Writes the host's files of the package money-web, from web/hosting.js,
// into DIR: apache/money-web.conf, which dh_apache2 registers, and
// nginx/money-web.conf, for /etc/nginx/snippets.  The page at /money/,
// from where the package puts the site and the build's files.
//   node debian/hosting.mjs DIR
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hostFiles } from '../web/hosting.js';

const [dir] = process.argv.slice(2);
if (!dir) {
	console.error('usage: node debian/hosting.mjs DIR');
	process.exit(2);
}
const files = hostFiles({ package: 'money-web' });
for (const server of ['apache', 'nginx']) {
	mkdirSync(join(dir, server), { recursive: true });
	writeFileSync(join(dir, server, 'money-web.conf'), files[`${server}/money.conf`]);
}
