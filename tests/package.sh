#!/bin/sh
# Builds the Debian packages on the Debian system it runs on, as the
# distribution's build daemons do, and checks them: money, the program,
# with only the Build-Depends installed before its build (apt-get build-dep
# --arch-only), which runs the tests; then money-web, the page, with the
# Build-Depends-Indep too; lintian finds nothing to say of either;
# autopkgtest runs debian/tests on them (the page served by Apache and by
# nginx, in Chromium); money-web removed leaves both servers working with
# its configuration disabled, and purged, nothing of it; a purge of money
# leaves nothing either; and a second build of both, without the tests
# (nocheck), in another directory, under another umask and later, makes
# the same two .debs, byte for byte.  Needs root, and installs packages:
# run it in a system made for it (tests/fresh.sh does).
#   package.sh
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
cleanup() {
	for p in money-web money; do
		if dpkg-query -W "$p" >/dev/null 2>&1; then
			apt-get purge -y -q "$p" >/dev/null || :
		fi
	done
	rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
step() { echo "==== $* ($(date +%T))"; }
# Runs a command, and shows what it said only if it fails.
quietly() {
	"$@" >"$tmp/log" 2>&1 || { cat "$tmp/log"; echo "failed: $*"; exit 1; }
}

# The tool writes its results beside the source tree: build in a copy,
# whose files are new, as in a fresh checkout.
files() {
	if command -v git >/dev/null && git -C "$src" rev-parse 2>/dev/null; then
		git -C "$src" ls-files -co --exclude-standard -z
	else	# a clone on a system without git
		find . -path ./build -prune -o -path ./.git -prune -o -type f -print0
	fi
}
copy() {
	mkdir -p "$1/money"
	(cd "$src" && files | xargs -0 tar -cf -) | tar -xf - -C "$1/money"
	find "$1/money" -exec touch {} +
}
# $1 the directory, $2 dpkg-buildpackage's option of what to build.
package() {
	(cd "$1/money" && dpkg-buildpackage -us -uc "$2" >"$1/build.log" 2>&1) ||
		{ tail -50 "$1/build.log"; echo "dpkg-buildpackage $2 failed"; exit 1; }
}

# The program alone needs no more than the Build-Depends.
step "apt-get build-dep --arch-only"
export DEBIAN_FRONTEND=noninteractive
quietly apt-get update
cd "$src"
quietly apt-get build-dep -y --arch-only ./

step "dpkg-buildpackage -B"
copy "$tmp/a"
package "$tmp/a" -B
deb=$(ls "$tmp"/a/money_*.deb)
grep -E '^[0-9]+% tests passed' "$tmp/a/build.log"
# The program needs the C library alone (libm is part of it): a package
# that also pulls in the C++ runtime loads it at every start.
depends=$(dpkg-deb -f "$deb" Depends)
others=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//' |
	grep -vxE 'libc[0-9.]+|' || :)
[ -z "$others" ] || { echo "Depends: $depends: more than the C library: $others"; exit 1; }
echo "Depends: $depends"
# What the program loads: glibc's C and maths libraries, both libc6's, and
# not the C++ runtime, which --as-needed leaves out.
dpkg-deb -x "$deb" "$tmp/x"
needed=$(readelf -d "$tmp/x/usr/bin/money" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libm.so.6 " ] || { echo "money loads $needed: want libc.so.6 libm.so.6"; exit 1; }
echo "NEEDED: $needed"

# The page, money-web, with what it needs beyond: the module's compiler
# and libraries, Node and Debian's esbuild.
step "apt-get build-dep"
quietly apt-get build-dep -y ./

step "dpkg-buildpackage -A"
copy "$tmp/w"
package "$tmp/w" -A
web=$(ls "$tmp"/w/money-web_*.deb)
grep -E '^site: ' "$tmp/w/build.log"
# No web server is needed to install it.
depends=$(dpkg-deb -f "$web" Depends)
[ -z "$depends" ] || { echo "money-web: Depends: $depends: want none"; exit 1; }
echo "money-web: Recommends: $(dpkg-deb -f "$web" Recommends)"

step "lintian"
quietly apt-get install -y lintian autopkgtest
lintian --version
# lintian would rather not run as root.
chmod a+x "$tmp" && chmod -R a+rX "$tmp/a" "$tmp/w"
tags=$(cd "$tmp" && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp \
	lintian --pedantic --display-info a/money_*.changes w/money_*.changes 2>&1) || :
[ -z "$tags" ] || { printf 'lintian:\n%s\n' "$tags"; exit 1; }
echo "lintian --pedantic --display-info: no tags"

step "autopkgtest"
autopkgtest "$deb" "$web" "$tmp/a/money" -- null >"$tmp/autopkgtest.log" 2>&1 ||
	{ cat "$tmp/autopkgtest.log"; echo "autopkgtest failed"; exit 1; }
grep -E '^(apache|nginx): ' "$tmp/autopkgtest.log"
awk '/@@@ summary$/ { on = 1; next } /^autopkgtest \[/ { on = 0 } on' "$tmp/autopkgtest.log"

# autopkgtest left both packages installed, and both servers.  The page
# enabled as an admin enables it: removed, its configuration is disabled
# and both servers' configurations still pass their checks; purged,
# nothing of it is left, once the admin has taken nginx's include out.
step "remove and purge money-web"
site=/etc/nginx/sites-available/default
quietly a2enmod headers
quietly a2enconf money-web
sed -i 's|^\(\s*\)server_name _;$|&\n\1include snippets/money-web.conf;|' "$site"
grep -q 'include snippets/money-web.conf;' "$site" || { echo "$site: no server_name _;"; exit 1; }
quietly apache2ctl configtest
quietly nginx -t
# An upgrade reloads each server that serves the page: reinstalled, as
# dpkg configures an upgrade, money-web asks invoke-rc.d to reload both,
# which a policy of the test's own notes and refuses.
policy=/usr/sbin/policy-rc.d
[ ! -e "$policy" ] || cp -p "$policy" "$tmp/policy-rc.d"
: >"$tmp/asked"
printf '#!/bin/sh\necho "$*" >>%s\nexit 101\n' "$tmp/asked" >"$policy"
chmod 755 "$policy"
quietly apt-get install -y -q --reinstall "$web"
if [ -e "$tmp/policy-rc.d" ]; then cp -p "$tmp/policy-rc.d" "$policy"; else rm "$policy"; fi
for s in apache2 nginx; do
	grep -qx "$s reload" "$tmp/asked" || { echo "money-web upgraded: $s not reloaded: $(cat "$tmp/asked")"; exit 1; }
done
echo "money-web upgraded: apache2 and nginx reloaded"
apt-get remove -y -q money-web >/dev/null
! a2query -q -c money-web || { echo "apt-get remove money-web: Apache's money-web still enabled"; exit 1; }
quietly apache2ctl configtest
quietly nginx -t
echo "apt-get remove money-web: Apache's configuration disabled; apache2ctl configtest and nginx -t pass"
apt-get purge -y -q money-web >/dev/null
sed -i '/include snippets\/money-web.conf;/d' "$site"
quietly nginx -t
left=$(dpkg-query -W -f '${db:Status-Abbrev}' money-web 2>/dev/null || :)
for f in /usr/share/money-web /usr/share/money-web-hosting /usr/share/doc/money-web \
	/etc/apache2/conf-available/money-web.conf /etc/apache2/conf-enabled/money-web.conf \
	/etc/nginx/snippets/money-web.conf; do
	[ ! -e "$f" ] && [ ! -L "$f" ] || left="$left $f"
done
[ -z "$left" ] || { echo "apt-get purge money-web: left: $left"; exit 1; }
echo "apt-get purge money-web: nothing left"

step "purge money"
apt-get purge -y -q money >/dev/null
left=$(dpkg-query -W -f '${db:Status-Abbrev}' money 2>/dev/null || :)
for f in /usr/bin/money /usr/share/man/man1/money.1.gz /usr/share/doc/money; do
	[ ! -e "$f" ] || left="$left $f"
done
[ -z "$left" ] || { echo "apt-get purge money left: $left"; exit 1; }
echo "apt-get purge money: nothing left"

# The tests passed in the first: what the second must show is the bytes,
# of both packages.
step "a second build of both, without the tests"
copy "$tmp/b/elsewhere"
(umask 077 && DEB_BUILD_OPTIONS=nocheck package "$tmp/b/elsewhere" -b)
for d in "$deb" "$web"; do
	if ! cmp "$d" "$tmp/b/elsewhere/$(basename "$d")"; then
		echo "two builds of the same tree differ: $(basename "$d")"
		exit 1
	fi
	echo "package: $(basename "$d"), $(dpkg-deb -f "$d" Installed-Size) KiB installed," \
		"built twice alike: sha256 $(sha256sum <"$d" | cut -d' ' -f1)"
done
