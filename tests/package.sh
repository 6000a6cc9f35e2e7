#!/bin/sh
# Builds the Debian package on the Debian system it runs on, as the
# distribution's build daemons do, and checks it: only the Build-Depends
# are installed before the build (apt-get build-dep), which runs the tests;
# lintian finds nothing to say; autopkgtest runs debian/tests on the
# package; a purge leaves nothing of it; and a second build, without the
# tests (nocheck), in another directory, under another umask and later,
# makes the same .deb, byte for byte.  Needs root, and installs packages:
# run it in a system made for it (tests/fresh.sh does).
#   package.sh
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
cleanup() {
	if dpkg-query -W money >/dev/null 2>&1; then
		apt-get purge -y -q money >/dev/null || :
	fi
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
package() {
	(cd "$1/money" && dpkg-buildpackage -us -uc -b >"$1/build.log" 2>&1) ||
		{ tail -50 "$1/build.log"; echo "dpkg-buildpackage failed"; exit 1; }
}

step "apt-get build-dep"
export DEBIAN_FRONTEND=noninteractive
quietly apt-get update
cd "$src"
quietly apt-get build-dep -y ./

step "dpkg-buildpackage"
copy "$tmp/a"
package "$tmp/a"
deb=$(ls "$tmp"/a/money_*.deb)
grep -E '^[0-9]+% tests passed' "$tmp/a/build.log"
# The program needs the C library alone (libm is part of it): a package
# that also pulls in the C++ runtime loads it at every start.
depends=$(dpkg-deb -f "$deb" Depends)
others=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//' |
	grep -vxE 'libc[0-9.]+|' || :)
[ -z "$others" ] || { echo "Depends: $depends: more than the C library: $others"; exit 1; }
echo "Depends: $depends"

step "lintian"
quietly apt-get install -y lintian autopkgtest
lintian --version
# lintian would rather not run as root.
chmod a+x "$tmp" && chmod -R a+rX "$tmp/a"
tags=$(cd "$tmp/a" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
	env HOME=/tmp lintian --pedantic --display-info money_*.changes 2>&1) || :
[ -z "$tags" ] || { printf 'lintian:\n%s\n' "$tags"; exit 1; }
echo "lintian --pedantic --display-info: no tags"

step "autopkgtest"
autopkgtest "$deb" "$tmp/a/money" -- null >"$tmp/autopkgtest.log" 2>&1 ||
	{ cat "$tmp/autopkgtest.log"; echo "autopkgtest failed"; exit 1; }
awk '/@@@ summary$/ { on = 1; next } /^autopkgtest \[/ { on = 0 } on' "$tmp/autopkgtest.log"

step "purge"
apt-get purge -y -q money >/dev/null
left=$(dpkg-query -W -f '${db:Status-Abbrev}' money 2>/dev/null || :)
for f in /usr/bin/money /usr/share/man/man1/money.1.gz /usr/share/doc/money; do
	[ ! -e "$f" ] || left="$left $f"
done
[ -z "$left" ] || { echo "apt-get purge money left: $left"; exit 1; }
echo "apt-get purge money: nothing left"

# The tests passed in the first: what the second must show is the bytes.
step "a second build, without the tests"
copy "$tmp/b/elsewhere"
(umask 077 && DEB_BUILD_OPTIONS=nocheck package "$tmp/b/elsewhere")
if ! cmp "$deb" "$tmp"/b/elsewhere/money_*.deb; then
	echo "two builds of the same tree differ"
	exit 1
fi
echo "package: $(basename "$deb"), $(dpkg-deb -f "$deb" Installed-Size) KiB installed," \
	"built twice alike: sha256 $(sha256sum <"$deb" | cut -d' ' -f1)"
