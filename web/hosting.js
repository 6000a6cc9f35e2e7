// Each web server's configuration for the site, made from the headers of
// _headers: nginx and Apache read neither that file nor any other of the
// static hosts' forms, and the policy changes with every build (it holds
// the hashes of the inline script and style).  For each server, two files:
//
//   the build's   (money-build.conf, money-build.caddy, htaccess)  the
//                 headers, the types, the compression; nobody edits it,
//                 each build replaces it
//   the host's    (money.conf, money.caddy)  edited once: the URL path,
//                 the site's directory, where the build's file is; it
//                 includes the build's
//
// build.mjs writes both outside the site (a file in it would be served,
// and would change the worker's version); web/tests/servers.mjs serves
// the site with them from Debian's servers.
//
//   buildFiles(headers)   { 'nginx/money-build.conf': text, ... }, headers
//                         being [name, value] pairs, those of _headers
//   hostFiles(where)      the host's files, for where = { path, site,
//                         hosting, brotli, package }; each field defaults
//                         to the one in defaults; package names the
//                         Debian package that installs nginx's and
//                         Apache's as its configuration files, the only
//                         two then (debian/hosting.mjs)

// Where a Debian package will put the site and the build's files.  The
// build's are beside the site, not in it: whatever is in it is served.
export const defaults = { path: '/money/', site: '/usr/share/money-web', hosting: '/usr/share/money-web-hosting' };

// The types of the site's files.  Servers' own tables differ: nginx's
// has no .webmanifest, and Caddy (Go) takes whatever /etc/mime.types
// says, if there is one.
export const types = [
	['html', 'text/html'], ['js', 'text/javascript'], ['webmanifest', 'application/manifest+json'],
	['svg', 'image/svg+xml'], ['png', 'image/png'],
];
// The types worth compressing: the PNG is compressed already.
export const compressible = ['text/html', 'text/javascript', 'application/manifest+json', 'image/svg+xml'];
// Beside _headers' own: the names carry no version, so a browser must
// ask again on each visit (and gets a 304 when nothing changed).
const cacheControl = ['Cache-Control', 'no-cache'];
// What the site holds for the static hosts that read it, which the
// servers must not serve.
const hidden = '_headers';

// Every value goes into each server's quotes as it is.
function quotable(headers) {
	for (const [name, value] of headers)
		if (!/^[\w-]+$/.test(name) || /["\\$%{}`\n]/.test(value))
			throw new Error(`hosting.js: the header ${name}: ${value} needs quoting that the configurations do not do`);
	return headers;
}

const written = (comment) => comment.map((l) => `# ${l}`.trimEnd()).join('\n');
const heading = (what, ...more) => written([
	'Written by the page\'s build (web/build.mjs, from web/hosting.js)',
	`for ${what}; each build replaces it, with the policy`,
	'of its own files: do not edit.', ...more]);

export function buildFiles(headersOfSite) {
	const headers = quotable([...headersOfSite, cacheControl]);
	const files = {};

	// nginx: within the page's location, which money.conf opens.
	files['nginx/money-build.conf'] = `${heading('the page\'s location in nginx', 'money.conf includes it.')}

# The headers of _headers, with every response (errors too).  An
# add_header here drops the server's own in this location: money.conf
# says where to repeat them.
${headers.map(([n, v]) => `add_header ${n} "${v}" always;`).join('\n')}

# These types alone, here: nginx's own table has no .webmanifest.
types {
${types.map(([ext, type]) => `\t${type} ${ext};`).join('\n')}
}
default_type application/octet-stream;
index index.html;

# gzip at zlib's default level (nginx's own is 1); the ETag of a
# compressed response is made weak, and revalidates all the same.
gzip on;
gzip_comp_level 6;
gzip_vary on;
gzip_types ${compressible.filter((t) => t !== 'text/html').join(' ')};

location ~ /${hidden}$ {
	return 404;
}
`;
	// Brotli needs a module that Debian ships apart: money.conf includes
	// this file only once the host has it.
	files['nginx/money-brotli.conf'] = `${heading('the page\'s location in nginx, with the module of',
		'libnginx-mod-http-brotli-filter loaded; money.conf includes it.')}

# Brotli at the module's default quality, 6.
brotli on;
brotli_types ${compressible.filter((t) => t !== 'text/html').join(' ')};
`;

	// Apache: in the site's <Directory>, or as its .htaccess, both of
	// which need no more than AllowOverride FileInfo.
	const apache = `# Needs mod_headers (a2enmod headers), mod_mime, mod_deflate and mod_filter;
# brotli with mod_brotli (a2enmod brotli).

${headers.map(([n, v]) => `Header always set ${n} "${v}"`).join('\n')}

${types.map(([ext, type]) => `AddType ${type} .${ext}`).join('\n')}

# Brotli before gzip, for a browser that takes both.
<IfModule mod_brotli.c>
	AddOutputFilter BROTLI_COMPRESS ${types.filter(([, t]) => compressible.includes(t)).map(([ext]) => `.${ext}`).join(' ')}
</IfModule>
AddOutputFilterByType DEFLATE ${compressible.join(' ')}
# A compressed response's ETag is the file's with -gzip or -br added,
# which Apache does not take back: a browser that revalidates with it
# would get the whole file each time.  Taken off, the ETag is the
# file's, and a file that has not changed gets a 304.
RequestHeader edit* If-None-Match '-(gzip|br)"' '"'

# The file for static hosts, and this one as a .htaccess.
RedirectMatch 404 /(${hidden}|\\.htaccess)$
`;
	files['apache/money-build.conf'] = `${heading('the page\'s directory in Apache', 'money.conf includes it.')}
${apache}`;
	files['apache/htaccess'] = `${heading('the page\'s directory in Apache, as its .htaccess,',
		'for a host whose server has no other file of its own: copy it into the',
		'site\'s directory as .htaccess at each deploy.  The server\'s <Directory>',
		'needs AllowOverride FileInfo.')}
${apache}`;

	// lighttpd: within the page's $HTTP["url"] block of money.conf.
	const list = (pairs) => pairs.map(([k, v]) => `\t"${k}" => "${v}",`).join('\n');
	files['lighttpd/money-build.conf'] = `${heading('the page\'s URL in lighttpd', 'money.conf includes it.')}

# The headers of _headers, with every response; added to the server's
# own (such as Strict-Transport-Security) set before money.conf.
setenv.set-response-header += (
${list(headers)}
)

mimetype.assign = (
${list(types.map(([ext, type]) => [`.${ext}`, type]))}
)

# lighttpd's default brotli quality is 5 and its gzip level zlib's, 6.
deflate.mimetypes = ( ${compressible.map((t) => `"${t}"`).join(', ')} )
deflate.allowed-encodings = ( "br", "gzip" )

url.access-deny += ( "${hidden}" )
`;

	// Caddy: within the page's handle_path block of money.caddy.
	files['caddy/money-build.caddy'] = `${heading('the page\'s path in Caddy', 'money.caddy imports it.')}

header {
${headers.map(([n, v]) => `\t${n} "${v}"`).join('\n')}
}
# Caddy takes a type from /etc/mime.types, where there is one.
@manifest path *.webmanifest
header @manifest Content-Type application/manifest+json

# Caddy has no brotli encoder; zstd for the browsers that take it.  Its
# own list of types has no manifest.
encode zstd gzip {
	match {
${compressible.map((t) => `\t\theader Content-Type ${t}*`).join('\n')}
	}
}

file_server {
	hide ${hidden}
}
`;
	return files;
}

export function hostFiles(where = {}) {
	const { path, site, hosting, brotli, package: pkg } = { ...defaults, brotli: false, ...where };
	if (!/^\/([^\s"'{};$\\]+\/)?$/.test(path) || /["'\s{};$\\]/.test(site + hosting))
		throw new Error(`hosting.js: ${JSON.stringify(where)}: a path to write in the configurations as it is`);
	// The page at / has no path to redirect.
	const bare = path.replace(/\/$/, '');
	const files = {};
	const edit = (...more) => written([
		...pkg ? [`Installed by the package ${pkg} (from web/hosting.js) and kept as`,
			'a configuration file: edit it, if you need, for the page\'s URL path',
			`(${path}), the site's directory (${site})`] :
			['Written by the page\'s build (web/build.mjs, from web/hosting.js) once:',
				`edit it once, for the page's URL path (${path}),`, `the site's directory (${site})`],
		`and where the build's files are (${hosting}).`, ...more]);
	// The name of the file where a server's configuration takes it.
	const name = pkg ?? 'money';
	// A package's files go when it is removed, and this file stays until it
	// is purged: nginx then includes the build's by a pattern, which
	// matches nothing rather than keeping nginx from starting; Apache's
	// IncludeOptional does the same.
	const pattern = (f) => pkg ? f.replace(/\.conf$/, '*.conf') : f;

	files['nginx/money.conf'] = `${edit(
		'It stands at the level of a server: include it within the server block',
		`that serves the page, as   include /etc/nginx/snippets/${name}.conf;`,
		...pkg ? ['Once the package is removed, it serves nothing; purged, it is gone:',
			'take that include out before.'] : [])}
${bare ? `
location = ${bare} {
	return 301 ${path}$is_args$args;
}` : ''}
# ^~: the server's own regular expressions (a location ~ \\.js$ of its
# own) do not take the page's files from it.
location ^~ ${path} {
	alias ${site}/;
	include ${hosting}/nginx/${pattern('money-build.conf')};
	# With libnginx-mod-http-brotli-filter installed:
	${brotli ? '' : '#'}include ${hosting}/nginx/${pattern('money-brotli.conf')};
	# An add_header in this location drops each of the server's own
	# here, such as Strict-Transport-Security: repeat those here.
}
`;

	files['apache/money.conf'] = `${edit(
		...pkg ? ['It needs mod_headers: enable both (a2enmod headers, a2enconf',
			`${name}), or Include it where the page is served; removing the`,
			'package disables it.'] :
			['Put it in /etc/apache2/conf-available and enable it (a2enconf money),',
				'or Include it where the page is served.'])}

${bare ? `Alias ${bare} ${site}` : `DocumentRoot ${site}`}
<Directory ${site}>
	Require all granted
	${pkg ? 'IncludeOptional' : 'Include'} ${hosting}/apache/money-build.conf
</Directory>
`;

	// A package installs these two alone.
	if (pkg)
		return files;

	files['lighttpd/money.conf'] = `${edit(
		'Put it in /etc/lighttpd/conf-available as 50-money.conf and enable it',
		'(lighty-enable-mod money), or include it in lighttpd.conf.')}

server.modules += ( "mod_alias", "mod_setenv", "mod_deflate", "mod_access", "mod_redirect" )
${bare ? `
$HTTP["url"] =~ "^${bare}(\\?|$)" {
	url.redirect = ( "^${bare}(.*)$" => "${bare}/$1" )
}` : ''}
$HTTP["url"] =^ "${path}" {
	${bare ? `alias.url = ( "${path}" => "${site}/" )` : `server.document-root = "${site}/"`}
	include "${hosting}/lighttpd/money-build.conf"
}
`;

	files['caddy/money.caddy'] = `${edit(
		'Import it within the site block that serves the page, as',
		'import /etc/caddy/money.caddy')}
${bare ? `
# Its query string kept, where there is one.
@money-bare-query {
	path ${bare}
	expression {query} != ""
}
redir @money-bare-query ${path}?{query} permanent
redir ${bare} ${path} permanent` : ''}
handle_path ${path}* {
	root * ${site}
	import ${hosting}/caddy/money-build.caddy
}
`;
	return files;
}
