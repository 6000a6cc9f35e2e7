// Each web server's own check of the build's configuration, run as a
// host would run it after a deploy, on a configuration of the test's own
// that includes the build's files unchanged (servers.mjs): nginx -t,
// apache2 -t, lighttpd -tt and caddy validate, unprivileged.
//
//   node configs.mjs SITE HOSTING [SERVER...]
import { rmSync } from 'node:fs';
import { checkConfiguration, configure } from './servers.mjs';

const [site, hosting, ...chosen] = process.argv.slice(2);
if (!hosting) {
	console.error('usage: node configs.mjs SITE HOSTING [SERVER...]');
	process.exit(2);
}
// The .htaccess form is read as each request comes, not by apache2 -t:
// the check of the servers (serving.mjs) serves it.
const servers = chosen.length ? chosen : ['nginx', 'apache', 'lighttpd', 'caddy'];
let failed = 0;
for (const name of servers) {
	const c = configure(name, { site, hosting });
	const r = checkConfiguration(c);
	failed += !r.ok;
	console.log(`${r.ok ? 'ok' : 'FAIL'} ${name}: ${r.command}\n${(r.output || '(it says nothing of a good one)').replace(/^/gm, '    ')}`);
	rmSync(c.dir, { recursive: true, force: true });
}
console.log(failed ? `${failed} failed` : `passed: ${servers.join(', ')}`);
process.exit(failed ? 1 : 0);
