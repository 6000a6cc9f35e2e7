// Debian's own web servers serving the site, each as a host would set it
// up with the configuration the build writes (web/hosting.js): nginx,
// Apache (with the build's file in its <Directory>, or as the site's
// .htaccess), lighttpd and Caddy.  Each runs on 127.0.0.1 at a free port,
// from a configuration of the test's own in a directory of its own (the
// pid file, the logs and the temporary files there too), which includes
// the build's files unchanged and sets no header itself: each header the
// page gets is the build's.  As root, each runs as nobody.
//
//   const s = await start('nginx', { site, hosting, path })
//       site: the site to serve (build/web/site); hosting: its build's
//       configurations (by default hosting/ beside the site); path: the
//       URL path (by default /money/); extra: lines of the test's own
//       in the server's block (none of which may set a header); fault:
//       lines there of a host's mistake, which a test makes on purpose
//       (the one place a header of the test's may be set)
//   s.origin, s.url             http://127.0.0.1:PORT, and the page's URL
//   await s.deploy(site, hosting)  another build, deployed as a host does:
//                               the served directory's files replaced, and
//                               the build's configuration with them (the
//                               server started again if it changed)
//   await s.log()               the access log: { url, status, bytes } for
//                               each request, in order
//   await s.offline(true)       the server stopped, its port refusing;
//                               offline(false) starts it again on that port
//   await s.stop()              stopped, and its directory removed
//
// configure(name, options) writes a server's configuration alone, with
// the command that checks it (nginx -t and the like); a server whose
// binary is missing fails, naming the Debian package.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, chownSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync,
	readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';

import { hostFiles } from '../hosting.js';

export const names = ['nginx', 'apache', 'apache-htaccess', 'lighttpd', 'caddy'];

// Where Debian puts each binary, and what installs it.
const binaries = {
	nginx: ['/usr/sbin/nginx', 'nginx'],
	apache: ['/usr/sbin/apache2', 'apache2'],
	lighttpd: ['/usr/sbin/lighttpd', 'lighttpd'],
	caddy: ['/usr/bin/caddy', 'caddy'],
};
const server = (name) => name.replace(/-.*/, '');
function binary(name) {
	const [path, pkg] = binaries[server(name)];
	if (!existsSync(path))
		throw new Error(`${name}: no ${path}: install Debian's ${pkg} (apt-get install ${pkg})`);
	return path;
}
// Modules that Debian ships apart from the server.
export const nginxBrotli = '/usr/lib/nginx/modules/ngx_http_brotli_filter_module.so';
const apacheModules = '/usr/lib/apache2/modules';
const lighttpdDeflate = '/usr/lib/lighttpd/mod_deflate.so';

// What sets a header in each server's configuration: none may stand in
// the test's own, so that every header served is the build's.
const setsHeader = {
	nginx: /^\s*(add_header|add_trailer|more_set_headers|expires)\s/m,
	apache: /^\s*(Header|Expires\w*)\s/mi,
	lighttpd: /(setenv\.(add|set)-response-header|expire\.(url|mimetypes))/,
	caddy: /^\s*header\s/m,
};

// As root, the server runs as nobody, as it would for a user who is not.
function nobody() {
	if (process.getuid?.() !== 0)
		return null;
	const line = readFileSync('/etc/passwd', 'utf8').split('\n').find((l) => l.startsWith('nobody:'));
	if (!line)
		throw new Error('servers.mjs: running as root, and no user nobody to run the servers as');
	const [, , uid, gid] = line.split(':');
	return { uid: Number(uid), gid: Number(gid) };
}

const walk = (d) => readdirSync(d, { withFileTypes: true }).flatMap((e) =>
	e.isDirectory() ? walk(join(d, e.name)) : [join(d, e.name)]);

// The test's own configuration of a server, in dir: conf/ holds it (with
// the host's file, as a host edits it), hosting/ the build's files as the
// build wrote them, site/ what is served, logs/ and run/ the rest.
export function configure(name, { site, hosting, path = '/money/', port = 8080, dir, extra = '', fault = '' } = {}) {
	if (!names.includes(name))
		throw new Error(`servers.mjs: no server ${name}; one of ${names.join(', ')}`);
	if (!site)
		throw new Error('servers.mjs: no site to serve');
	site = resolve(site);
	hosting = resolve(hosting ?? join(dirname(site), 'hosting'));
	if (!existsSync(join(hosting, 'nginx', 'money-build.conf')))
		throw new Error(`servers.mjs: ${hosting}: not the configurations of a build (build.mjs's HOSTING)`);
	const bin = binary(name);
	if (dir)
		return lay(name, { site, hosting, path, port, dir, extra, fault, bin });
	// A directory of its own, not left behind by a configuration refused.
	dir = mkdtempSync(join(tmpdir(), `money-${name}-`));
	try {
		return lay(name, { site, hosting, path, port, dir, extra, fault, bin });
	} catch (e) {
		rmSync(dir, { recursive: true, force: true });
		throw e;
	}
}

function lay(name, { site, hosting, path, port, dir, extra: own_, fault, bin }) {
	const extra = [own_, fault].filter(Boolean).join('\n');
	for (const d of ['conf', 'hosting', 'site', 'logs', 'run', 'empty'])
		mkdirSync(join(dir, d), { recursive: true });
	const at = (...p) => join(dir, ...p);
	cpSync(hosting, at('hosting'), { recursive: true });
	install(site, at('site'), name === 'apache-htaccess' && at('hosting', 'apache', 'htaccess'));

	const brotli = server(name) === 'nginx' && existsSync(nginxBrotli);
	const host = hostFiles({ path, site: at('site'), hosting: at('hosting'), brotli });
	const bare = path.replace(/\/$/, '');
	// Each file of the test's own: [path, text].
	const own = [];
	const write = (f, text) => {
		own.push([f, text]);
		writeFileSync(f, text);
	};
	let run, check, env = {};
	if (server(name) === 'nginx') {
		write(at('conf', 'money.conf'), host['nginx/money.conf']);
		// As Debian's nginx.conf has it, but for the paths, which are the
		// test's own.
		write(at('conf', 'nginx.conf'), `${brotli ? `load_module ${nginxBrotli};\n` : ''}daemon off;
worker_processes 1;
pid ${at('run', 'nginx.pid')};
error_log ${at('logs', 'error.log')};
events {
	worker_connections 64;
}
http {
	include /etc/nginx/mime.types;
	default_type application/octet-stream;
	sendfile on;
	gzip on;
	log_format money escape=json '{"url":"$request_uri","status":$status,"bytes":$body_bytes_sent}';
	access_log ${at('logs', 'access.log')} money;
${['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map((t) => `\t${t}_temp_path ${at('run', t)};`).join('\n')}
	server {
		listen 127.0.0.1:${port};
		server_name 127.0.0.1;
		root ${at('empty')};
		# A location of the server's own for files by their names, as
		# many have, which must not take the page's.
		location ~ \\.(js|png|svg)$ {
		}
		include ${at('conf', 'money.conf')};
${extra}
	}
}
`);
		const args = ['-p', at('run'), '-e', at('logs', 'error.log'), '-c', at('conf', 'nginx.conf')];
		run = [bin, args];
		check = [bin, ['-t', ...args]];
	} else if (server(name) === 'apache') {
		const modules = ['mpm_event', 'authz_core', 'alias', 'dir', 'mime', 'filter', 'deflate', 'headers', 'brotli']
			.filter((m) => existsSync(join(apacheModules, `mod_${m}.so`)));
		// Debian's own settings of the modules it enables by default.
		const debian = ['mime.conf', 'dir.conf', 'deflate.conf'].map((f) => `/etc/apache2/mods-available/${f}`)
			.filter((f) => existsSync(f));
		for (const f of debian)
			own.push([f, readFileSync(f, 'utf8')]);
		let page;
		if (name === 'apache') {
			write(at('conf', 'money.conf'), host['apache/money.conf']);
			page = `Include ${at('conf', 'money.conf')}`;
		} else {
			// A host with a .htaccess alone, in a directory the server's
			// owner set up with AllowOverride FileInfo.
			page = `${bare ? `Alias ${bare} ${at('site')}` : `DocumentRoot ${at('site')}`}
<Directory ${at('site')}>
	Require all granted
	AllowOverride FileInfo
</Directory>`;
		}
		write(at('conf', 'apache2.conf'), `ServerRoot ${at('run')}
DefaultRuntimeDir ${at('run')}
PidFile ${at('run', 'apache2.pid')}
Mutex file:${at('run')} default
ErrorLog ${at('logs', 'error.log')}
LogLevel warn
Listen 127.0.0.1:${port}
ServerName 127.0.0.1
${modules.map((m) => `LoadModule ${m}_module ${apacheModules}/mod_${m}.so`).join('\n')}
StartServers 1
${debian.map((f) => `Include ${f}`).join('\n')}
LogFormat "%r %>s %B" money
CustomLog ${at('logs', 'access.log')} money
# As Debian's apache2.conf.
<Directory />
	AllowOverride None
	Require all denied
</Directory>
AccessFileName .htaccess
<FilesMatch "^\\.ht">
	Require all denied
</FilesMatch>
DocumentRoot ${at('empty')}
${page}
${extra}
`);
		const args = ['-d', at('run'), '-f', at('conf', 'apache2.conf')];
		run = [bin, [...args, '-DFOREGROUND']];
		check = [bin, [...args, '-t']];
	} else if (server(name) === 'lighttpd') {
		if (!existsSync(lighttpdDeflate))
			throw new Error(`${name}: no ${lighttpdDeflate}: install Debian's lighttpd-mod-deflate`);
		write(at('conf', 'money.conf'), host['lighttpd/money.conf']);
		// As Debian's lighttpd.conf, with the access log.
		write(at('conf', 'lighttpd.conf'), `server.modules = ( "mod_indexfile", "mod_access", "mod_alias", "mod_redirect", "mod_accesslog" )
server.bind = "127.0.0.1"
server.port = ${port}
server.document-root = "${at('empty')}"
server.upload-dirs = ( "${at('run')}" )
server.errorlog = "${at('logs', 'error.log')}"
server.pid-file = "${at('run', 'lighttpd.pid')}"
index-file.names = ( "index.html" )
url.access-deny = ( "~", ".inc" )
# Through a pipe, which lighttpd writes to at once: a file it writes to
# once a second.
accesslog.filename = "|/bin/sh -c 'exec cat >>${at('logs', 'access.log')}'"
accesslog.format = "%r %>s %b"
include_shell "/usr/share/lighttpd/create-mime.conf.pl"
include "${at('conf', 'money.conf')}"
server.modules += ( "mod_staticfile" )
${extra}
`);
		run = [bin, ['-D', '-f', at('conf', 'lighttpd.conf')]];
		check = [bin, ['-tt', '-f', at('conf', 'lighttpd.conf')]];
	} else {
		write(at('conf', 'money.caddy'), host['caddy/money.caddy']);
		write(at('conf', 'Caddyfile'), `{
	admin off
	auto_https off
	storage file_system ${at('run', 'caddy')}
}
http://127.0.0.1:${port} {
	log {
		output file ${at('logs', 'access.log')}
		format json
	}
	import ${at('conf', 'money.caddy')}
${extra}
	handle {
		respond "Not found" 404
	}
}
`);
		const args = ['--config', at('conf', 'Caddyfile'), '--adapter', 'caddyfile'];
		run = [bin, ['run', ...args]];
		check = [bin, ['validate', ...args]];
		// Where Caddy would keep its own files: the test's.
		env = { HOME: at('run'), XDG_DATA_HOME: at('run'), XDG_CONFIG_HOME: at('run') };
	}
	for (const [f, text] of own) {
		const found = setsHeader[server(name)].exec((fault ? text.replace(fault, '') : text)
			.split('\n').filter((l) => !/^\s*#/.test(l)).join('\n'));
		if (found)
			throw new Error(`servers.mjs: ${f}, the test's own configuration, sets a header (${found[0].trim()}): only the build's may`);
	}
	// The build's files, as it wrote them.
	for (const f of walk(hosting))
		if (!readFileSync(f).equals(readFileSync(at('hosting', relative(hosting, f)))))
			throw new Error(`servers.mjs: ${f} changed on its way to ${dir}`);
	const user = nobody();
	if (user)
		for (const f of [dir, ...walkAll(dir)])
			chownSync(f, user.uid, user.gid);
	chmodSync(dir, 0o755);
	return { name, dir, path, port, run, check, env, user, own: own.map(([f]) => f) };
}

const walkAll = (d) => readdirSync(d, { withFileTypes: true }).flatMap((e) =>
	e.isDirectory() ? [join(d, e.name), ...walkAll(join(d, e.name))] : [join(d, e.name)]);

// Lays the site's files into the served directory as a host's deploy
// does: each file written beside its place and renamed over it, then the
// files of the build before removed.  A host with a .htaccess alone puts
// the build's there too.
function install(from, to, htaccess) {
	const files = walk(from).map((f) => relative(from, f));
	const want = new Set(files);
	for (const f of files) {
		mkdirSync(dirname(join(to, f)), { recursive: true });
		copyFileSync(join(from, f), join(to, `${f}.deploying`));
		renameSync(join(to, `${f}.deploying`), join(to, f));
	}
	if (htaccess) {
		copyFileSync(htaccess, join(to, '.htaccess.deploying'));
		renameSync(join(to, '.htaccess.deploying'), join(to, '.htaccess'));
		want.add('.htaccess');
	}
	for (const f of walk(to).map((f) => relative(to, f)))
		if (!want.has(f))
			rmSync(join(to, f));
}

// A port that was free a moment ago.
function freePort() {
	return new Promise((done, reject) => {
		const s = createServer();
		s.once('error', reject);
		s.listen(0, '127.0.0.1', () => {
			const { port } = s.address();
			s.close(() => done(port));
		});
	});
}

// Servers still running when the process ends are told to stop with it
// (each then stops what it started).
const running = new Set();
process.on('exit', () => {
	for (const child of running)
		child.kill('SIGTERM');
});

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Answers once the server answers at url, or fails with what it said.
function answers(url) {
	return new Promise((done) => {
		const req = request(url, { method: 'HEAD' }, (res) => {
			res.resume();
			done(true);
		});
		req.on('error', () => done(false));
		req.setTimeout(2000, () => req.destroy());
		req.end();
	});
}

// Whether something accepts a connection at the port.
function listening(port) {
	return new Promise((done) => {
		const socket = connect(port, '127.0.0.1');
		socket.once('connect', () => {
			socket.destroy();
			done(true);
		});
		socket.once('error', () => done(false));
	});
}

function launch(c) {
	const [bin, args] = c.run;
	const child = spawn(bin, args, {
		cwd: c.dir, stdio: ['ignore', 'pipe', 'pipe'],
		env: { ...process.env, ...c.env }, ...(c.user ?? {}),
	});
	let said = '';
	child.stdout.on('data', (d) => { said += d; });
	child.stderr.on('data', (d) => { said += d; });
	child.exited = new Promise((done) => child.once('exit', (code, signal) => done(signal ?? code)));
	child.said = () => said;
	running.add(child);
	child.exited.then(() => running.delete(child));
	return child;
}

export async function start(name, options = {}) {
	const path = options.path ?? '/money/';
	let c, child, port = options.port;
	// A port found free may be taken before the server binds it: then
	// another.
	for (let attempt = 0; ; attempt++) {
		port ??= await freePort();
		c = configure(name, { ...options, path, port, dir: c?.dir });
		child = launch(c);
		const up = await ready(c, child);
		if (up === true)
			break;
		if (options.port || attempt === 2 || !/in use/i.test(up))
			throw new Error(`${name} did not start on 127.0.0.1:${port}: ${up}`);
		port = undefined;
	}
	const origin = `http://127.0.0.1:${port}`;
	const s = { name, origin, url: `${origin}${path}`, dir: c.dir, config: c };
	let hosting = resolve(options.hosting ?? join(dirname(resolve(options.site)), 'hosting'));
	const halt = async () => {
		if (!child)
			return;
		const was = child;
		child = null;
		was.kill('SIGTERM');
		const late = setTimeout(() => was.kill('SIGKILL'), 10000);
		await was.exited;
		clearTimeout(late);
		// What it started (lighttpd's logger) may hold the port a moment
		// longer.
		for (const until = Date.now() + 10000; Date.now() < until && await listening(port);)
			await pause(20);
	};
	const resume = async () => {
		if (child)
			return;
		c = configure(name, { ...options, site: join(c.dir, 'site'), hosting, path, port, dir: c.dir });
		child = launch(c);
		const up = await ready(c, child);
		if (up !== true)
			throw new Error(`${name} did not start again on 127.0.0.1:${port}: ${up}`);
	};
	s.stop = async () => {
		await halt();
		rmSync(c.dir, { recursive: true, force: true });
	};
	s.offline = (on) => (on ? halt() : resume());
	// A file's validators are made of its time to the second and its
	// size: a deploy in the same second as the files before it could give
	// a file of the same size the same ETag, and the browser would take
	// it for unchanged.  A deploy comes a second or more after the last.
	let deployed = Date.now();
	s.deploy = async (site, newHosting = join(dirname(resolve(site)), 'hosting')) => {
		newHosting = resolve(newHosting);
		if (!existsSync(join(newHosting, 'nginx', 'money-build.conf')))
			throw new Error(`servers.mjs: deploy: ${newHosting}: not the configurations of a build`);
		if (Math.floor(Date.now() / 1000) <= Math.floor(deployed / 1000))
			await pause(1000 - Date.now() % 1000 + 20);
		deployed = Date.now();
		const changed = walk(newHosting).some((f) => {
			const old = join(c.dir, 'hosting', relative(newHosting, f));
			return !existsSync(old) || !readFileSync(f).equals(readFileSync(old));
		});
		install(resolve(site), join(c.dir, 'site'), name === 'apache-htaccess' && join(newHosting, 'apache', 'htaccess'));
		const user = c.user;
		if (user)
			for (const f of walkAll(join(c.dir, 'site')))
				chownSync(f, user.uid, user.gid);
		hosting = newHosting;
		// The server reads its configuration when it starts.
		if (changed && child) {
			await halt();
			await resume();
		}
	};
	// An entry is written as the response ends, and may come just after
	// the client has it: the log as it is once it has not grown for a
	// moment.
	s.log = async () => {
		const file = join(c.dir, 'logs', 'access.log');
		let before = readLog(name, file);
		for (const until = Date.now() + 2000; Date.now() < until;) {
			await pause(100);
			const now = readLog(name, file);
			if (now.length === before.length)
				break;
			before = now;
		}
		return before;
	};
	return s;
}

// Waits for the server to answer: true, or what it said as it ended.
// What it asks for is left out of log().
const probe = '/servers.mjs-ready';
async function ready(c, child) {
	const until = Date.now() + 20000;
	let ended = null;
	child.exited.then((how) => { ended = how; });
	while (Date.now() < until) {
		if (ended !== null)
			break;
		if (await answers(`http://127.0.0.1:${c.port}${probe}`))
			return true;
		await pause(50);
	}
	if (ended === null)
		child.kill('SIGKILL');
	const log = join(c.dir, 'logs', 'error.log');
	return `${ended === null ? 'no answer in 20 s' : `it ended (${ended})`}: ${child.said()}${existsSync(log) ? readFileSync(log, 'utf8') : ''}`.trim();
}

// Each entry of the access log: { url, status, bytes }.
function readLog(name, file) {
	return readEntries(name, file).filter((e) => e.url !== probe);
}
function readEntries(name, file) {
	if (!existsSync(file))
		return [];
	const lines = readFileSync(file, 'utf8').split('\n').filter(Boolean);
	if (server(name) === 'nginx')
		return lines.map((l) => JSON.parse(l));
	if (server(name) === 'caddy')
		return lines.map((l) => JSON.parse(l)).filter((e) => e.request)
			.map((e) => ({ url: e.request.uri, status: e.status, bytes: e.size }));
	// "%r %>s %B", the request line: Apache writes 0 bytes as 0, lighttpd
	// as -.
	return lines.map((l) => {
		const [, url, status, bytes] = /^\S+ (\S+) \S+ (\d+) (\S+)$/.exec(l);
		return { url, status: Number(status), bytes: bytes === '-' ? 0 : Number(bytes) };
	});
}

// A server's own check of its configuration: { ok, output }.
export function checkConfiguration(c) {
	const [bin, args] = c.check;
	const r = spawnSync(bin, args, { cwd: c.dir, encoding: 'utf8', env: { ...process.env, ...c.env }, ...(c.user ?? {}) });
	return { ok: r.status === 0, output: `${r.stdout ?? ''}${r.stderr ?? ''}${r.error ? r.error.message : ''}`.trim(),
		command: [bin, ...args].join(' ') };
}

