#!/bin/sh
# Builds the Debian package as the distribution would and checks it: from
# a copy of the source tree, with dpkg-buildpackage (which runs the tests
# too); lintian finds nothing to say; it installs with apt, the installed
# program answers the table of cases and the manual's examples, and a
# purge leaves nothing of it; and a second build, in another directory,
# under another umask and later, makes the same .deb, byte for byte.
# Needs root.
#   package.sh BUILD_DIR    a build with the tests (the table of cases)
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The tool writes its results beside the source tree: build in a copy,
# whose files are new, as in a fresh checkout.
copy() {
	mkdir -p "$1/money"
	(cd "$src" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf -) |
		tar -xf - -C "$1/money"
	find "$1/money" -exec touch {} +
}
package() {
	(cd "$1/money" && dpkg-buildpackage -us -uc -b >"$1/build.log" 2>&1) ||
		{ tail -50 "$1/build.log"; echo "dpkg-buildpackage failed"; exit 1; }
}

copy "$tmp/a"
package "$tmp/a"
deb=$(ls "$tmp"/a/money_*.deb)
grep -E '^[0-9]+% tests passed' "$tmp/a/build.log"

tags=$(lintian --pedantic --display-info "$tmp"/a/money_*.changes 2>/dev/null) || :
[ -z "$tags" ] || { printf 'lintian:\n%s\n' "$tags"; exit 1; }
echo "lintian --pedantic --display-info: no tags"

apt-get install -y -q "$deb" >/dev/null
[ "$(man -w money)" = /usr/share/man/man1/money.1.gz ]
MONEY=/usr/bin/money MONEY_LAUNCHER= "$build/tests/cases" --gtest_brief=1
sh "$src/tests/man.sh" examples "$src/money.1" /usr/bin

apt-get purge -y -q money >/dev/null
left=$(dpkg-query -W -f '${db:Status-Abbrev}' money 2>/dev/null || :)
for f in /usr/bin/money /usr/share/man/man1/money.1.gz /usr/share/doc/money; do
	[ ! -e "$f" ] || left="$left $f"
done
[ -z "$left" ] || { echo "apt-get purge money left: $left"; exit 1; }

# Another path, another umask, and later.
copy "$tmp/b/elsewhere"
(umask 077 && package "$tmp/b/elsewhere")
if ! cmp "$deb" "$tmp"/b/elsewhere/money_*.deb; then
	echo "two builds of the same tree differ"
	exit 1
fi
echo "package: $(basename "$deb"), $(dpkg-deb -f "$deb" Installed-Size) KiB installed," \
	"built twice alike: sha256 $(sha256sum <"$deb" | cut -d' ' -f1)"
