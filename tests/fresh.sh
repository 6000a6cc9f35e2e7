#!/bin/bash
# Proves the README and the Debian package on fresh Debian systems.  For
# each release it makes two minimal root file systems with mmdebstrap, from
# the mirrors this machine's apt is configured with, and clones this
# repository's HEAD into each.  In the first it runs the README's three
# commands (HEAD's README), as the README prints them: the one that
# installs what the build needs, the build and run, and the tests; in the
# second, tests/package.sh builds the Debian package from its
# Build-Depends alone and checks it.  Each runs as root in a mount
# namespace of its own, with a clean environment.  Needs root.
#
#   fresh.sh SUITES...   each a release's suites joined by '+', as in
#                        bookworm  or  trixie+trixie-updates+trixie-security
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "fresh.sh: must be run as root" >&2; exit 1; }
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The URI this machine's apt takes a suite from: one-line and deb822
# sources alike.  $1 is a suite of this machine's release: the mirror of
# the main archive, or of the security suite.
mirror() {
	cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
		awk -v want="$1" '$1 == "deb" { sub(/ \[[^]]*\]/, ""); if ($3 == want) print $2 }'
	cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v want="$1" '
		/^#/ { next }
		/^[ \t]*$/ { if (deb && ok) print uri; deb = ok = 0; uri = ""; next }
		$1 == "Types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
		$1 == "URIs:" { uri = $2 }
		$1 == "Suites:" { for (i = 2; i <= NF; i++) if ($i == want) ok = 1 }
		END { if (deb && ok) print uri }'
}
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# The first of them: a suite may be listed more than once, and a reader
# that leaves early would end the listing by SIGPIPE.
archive=$(mirror "$codename" | awk 'NR == 1')
security=$(mirror "$codename-security" | awk 'NR == 1')
[ -n "$archive" ] || { echo "fresh.sh: no apt source for $codename"; exit 1; }
[ -n "$security" ] || security=$archive-security

# The README's commands, from the HEAD that is cloned: its first three
# shell blocks, of one line each, the first of which installs packages.
mapfile -t commands < <(git -C "$src" show HEAD:README.md |
	awk '/^```sh$/ { n++; on = 1; next } /^```$/ { on = 0 } on && n <= 3')
[ ${#commands[@]} -eq 3 ] && [[ ${commands[0]} == *"apt-get install"* ]] ||
	{ echo "fresh.sh: README: want three one-line sh blocks, the first an 'apt-get install'"; exit 1; }
# What the second prints last, the README's first example: the output its
# first console block shows.
mapfile -t example < <(git -C "$src" show HEAD:README.md |
	awk '/^```console$/ { n++; next } n == 1 && /^```$/ { exit } n == 1')
[ "${example[0]-}" = '$ echo 40 4.37 | money' ] && [ ${#example[@]} -gt 1 ] &&
	[[ ${commands[1]} == *'&& echo 40 4.37 | build/money' ]] ||
	{ echo "fresh.sh: README: want the first console block to show 'echo 40 4.37 | money', and the second sh block to end in it, as build/money"; exit 1; }
printf '%s\n' "${example[@]:1}" >"$work/example"

# Runs the shell command $2 as root in the system at $1, in the clone.
inside() {
	unshare --mount --pid --fork --kill-child -- /bin/sh -c '
		root=$1
		mount --rbind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
		mount -t tmpfs tmpfs "$root/tmp" &&
		exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
			PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
			/bin/sh -c "cd /root/money && $2"' sh "$1" "$2" </dev/null
}

# A minimal system of the suites $2 at $1.  Its apt answers yes, as a
# user at the terminal would.
system() {
	local root=$1 suites=$2 sources=() s
	for s in ${suites//+/ }; do
		case $s in
		*-security) sources+=("deb $security $s main") ;;
		*) sources+=("deb $archive $s main") ;;
		esac
	done
	mmdebstrap --quiet --variant=minbase "${suites%%+*}" "$root" "${sources[@]}"
	echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90yes"
	git clone --quiet "$src" "$root/root/money"
}

# Runs "$@" and says how long it took.  Its status is the command's: it is
# called in || lists, where set -e does not act within it.
timed() {
	local start=$SECONDS status=0
	"$@" || status=$?
	echo "---- $((SECONDS - start)) s"
	return "$status"
}

for suites in "$@"; do
	release=${suites%%+*}
	echo "==== $release ($suites): the README's commands"
	root=$work/$release-readme
	timed system "$root" "$suites"
	for i in "${!commands[@]}"; do
		c=${commands[i]}
		echo "\$ $c"
		timed inside "$root" "$c" >"$work/log" 2>&1 ||
			{ tail -n 60 "$work/log"; echo "fresh.sh: $release: failed: $c"; exit 1; }
		tail -n 4 "$work/log"
		# The build and run ends in the example's output, and the log
		# in timed's line.
		if [ "$i" -eq 1 ]; then
			sed '$d' "$work/log" | tail -n "$(wc -l <"$work/example")" |
				diff -u "$work/example" - ||
				{ echo "fresh.sh: $release: build/money printed other than the README shows"; exit 1; }
		fi
	done
	inside "$root" '. /etc/os-release; echo "$PRETTY_NAME, Debian $(cat /etc/debian_version);" \
		"$(g++ --version | head -n 1); $(cmake --version | head -n 1);" \
		"libc6-dev $(dpkg-query -W -f "\${Version}" libc6-dev)"'
	rm -rf "$root"

	echo "==== $release ($suites): the Debian package"
	root=$work/$release-package
	timed system "$root" "$suites"
	timed inside "$root" 'sh tests/package.sh'
	rm -rf "$root"
done
