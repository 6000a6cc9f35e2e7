#!/bin/sh
# Installs money from a build directory with cmake --install into a scratch
# prefix, then builds the Debian package, installs it with dpkg, runs the
# installed program (the example, then the whole table of cases) and
# removes it again, checking that nothing is left behind.  Needs root.
#   package.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
for f in bin/money share/man/man1/money.1; do
	[ -f "$tmp/usr/$f" ] || { echo "cmake --install left out $f"; exit 1; }
done

(cd "$build" && rm -f money_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/money_*.deb)
dpkg -i "$deb"
want=$(printf '1 1 1 0 0 2 \n0.80')
got=$(echo 40 4.37 | /usr/bin/money)
[ "$got" = "$want" ] || { echo "installed money answered: $got"; exit 1; }
[ "$(man -w money)" = /usr/share/man/man1/money.1 ]
MONEY=/usr/bin/money "$build/tests/cases" --gtest_brief=1

dpkg -r money
if dpkg -L money >/dev/null 2>&1 || [ -e /usr/bin/money ] ||
	[ -e /usr/share/man/man1/money.1 ]; then
	echo "dpkg -r money left something behind"
	exit 1
fi
echo "package: built, installed, ran and removed $(basename "$deb")"
