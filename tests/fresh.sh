#!/bin/bash
# Proves the README and the Debian package on fresh Debian systems.  For
# each release it makes three minimal root file systems with mmdebstrap,
# from the mirrors this machine's apt is configured with, and clones this
# repository's HEAD into each.  In the first it runs the README's three
# commands (HEAD's README), as the README prints them: the one that
# installs what the build needs, the build and run, and the tests.  In
# the second, the commands of its browser section, the server among them,
# each with no network but the first, which installs packages; then the
# page's tests in Chromium, Firefox and WebKit.  In the third,
# tests/package.sh builds the Debian packages, the program from its
# Build-Depends alone, and checks them, the page served by Apache and
# nginx in Chromium among its checks.  Each runs as root in a mount
# namespace of its own, with a clean environment.  The systems of every
# release run at once, and each one's output is shown whole, one after
# another.  Needs root, and ip (iproute2).
#
#   fresh.sh [--only KINDS] SUITES...
#       SUITES   each a release's suites joined by '+', as in
#                bookworm  or  trixie+trixie-updates+trixie-security
#       KINDS    the systems to make for each, of readme, browser and
#                package, joined by ',' (all three by default)
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "fresh.sh: must be run as root" >&2; exit 1; }
kinds=(readme browser package)
if [ "${1-}" = --only ]; then
	IFS=, read -ra kinds <<<"${2-}"
	shift 2 || :
	for k in "${kinds[@]}"; do
		[[ $k == @(readme|browser|package) ]] || { echo "fresh.sh: --only: no kind $k (readme, browser, package)" >&2; exit 2; }
	done
fi
[ $# -gt 0 ] && [ ${#kinds[@]} -gt 0 ] || { echo "usage: fresh.sh [--only KINDS] SUITES..." >&2; exit 2; }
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

# The README's install and removal: the first two sh blocks of its
# section "Install and remove", one line each, typed as root as the README
# says its commands are.
mapfile -t install < <(git -C "$src" show HEAD:README.md |
	awk '/^## / { on = $0 == "## Install and remove" } on && /^```sh$/ { n++; sh = 1; next }
		/^```$/ { sh = 0 } on && sh && n <= 2')
[ ${#install[@]} -eq 2 ] && [[ ${install[0]} == *"cmake --install build"* ]] ||
	{ echo "fresh.sh: README: want 'Install and remove' to begin with two one-line sh blocks, the first a 'cmake --install build'"; exit 1; }

# The README's browser section: the lines of its sh blocks, from the one
# that installs what the page needs to the one that serves it, and the
# address it says to open then.
section() {
	git -C "$src" show HEAD:README.md | awk '/^## / { on = $0 == "## In a browser" } on'
}
mapfile -t browser < <(section | awk '/^```sh$/ { on = 1; next } /^```$/ { on = 0 } on')
address=$(section | awk '!a && match($0, /<http:\/\/127\.0\.0\.1:[0-9]+\/>/) {
	a = substr($0, RSTART + 1, RLENGTH - 2) } END { print a }')
[ ${#browser[@]} -ge 2 ] && [[ ${browser[0]} == *"apt-get install"* ]] &&
	[[ ${browser[-1]} == "python3 -m http.server "* ]] && [ -n "$address" ] ||
	{ echo "fresh.sh: README: want 'In a browser' to have sh blocks from an 'apt-get install' to a 'python3 -m http.server', and the address to open"; exit 1; }
# What the page's tests need beyond the README's commands: the Debian
# packages of the web preset's row in tests/presets.
web=$(git -C "$src" show HEAD:tests/presets | awk '$1 == "web" { for (i = 2; i <= NF; i++) printf " %s", $i }')
[ -n "$web" ] || { echo "fresh.sh: tests/presets: no Debian packages for the web preset"; exit 1; }

# Starts the README's server (argv[2]), asks it for the address argv[1]
# once it listens, stops it, and compares the answer with the page that
# the build laid out.  It waits for the server as long as the server runs.
cat >"$work/served.py" <<'END'
import shlex, subprocess, sys, time, urllib.error, urllib.request
address, command = sys.argv[1:]
server = subprocess.Popen(shlex.split(command))
try:
	while True:
		try:
			page = urllib.request.urlopen(address).read()
			break
		except urllib.error.URLError as e:
			if not isinstance(e.reason, ConnectionRefusedError) or server.poll() is not None:
				raise
			time.sleep(0.1)
finally:
	server.terminate()
	server.wait()
with open('build/web/site/index.html', 'rb') as f:
	if page != f.read():
		sys.exit(f'{address} is not build/web/site/index.html')
print(f'{address}: build/web/site/index.html, {len(page)} bytes')
END

# Runs the shell command $2 as root in the system at $1, in the clone;
# with $net set, in a network of its own that has only the loopback, so
# that a server's port is free whatever this machine runs.  Node is given
# this machine's extra certificates, if it has any (see system).
inside() {
	unshare --mount --pid --fork --kill-child ${net:+--net} -- /bin/sh -c '
		root=$1
		{ [ -z "$3" ] || ip link set lo up; } &&
		mount --rbind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
		mount -t tmpfs tmpfs "$root/tmp" &&
		exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
			PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin $4 \
			/bin/sh -c "cd /root/money && $2"' sh "$1" "$2" "${net-}" \
		"${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=/etc/ssl/node-extra.crt}" </dev/null
}

# A minimal system of the suites $2 at $1.  Its apt answers yes, as a
# user at the terminal would.  It is called through timed, where set -e
# does not act: each step that can fail returns.
system() {
	local root=$1 suites=$2 sources=() s
	for s in ${suites//+/ }; do
		case $s in
		*-security) sources+=("deb $security $s main") ;;
		*) sources+=("deb $archive $s main") ;;
		esac
	done
	mmdebstrap --quiet --variant=minbase "${suites%%+*}" "$root" "${sources[@]}" || return
	echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90yes" || return
	# The names of the loopback, which an installed system has and
	# mmdebstrap does not write: the package's test drives Chromium
	# through a driver at localhost.
	printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts" || return
	# No service starts as its package is installed, as in any chroot:
	# the web servers that the page's tests need are started by the tests,
	# each at a port of its own, and two started on port 80 would fail
	# the install.
	printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d" || return
	chmod 755 "$root/usr/sbin/policy-rc.d" || return
	# A machine that reaches the npm registry through a proxy of its own
	# names the proxy's certificate in NODE_EXTRA_CA_CERTS.
	[ -z "${NODE_EXTRA_CA_CERTS-}" ] ||
		{ mkdir -p "$root/etc/ssl" && cp "$NODE_EXTRA_CA_CERTS" "$root/etc/ssl/node-extra.crt"; } || return
	git clone --quiet "$src" "$root/root/money" || return
	cp "$work/served.py" "$root/root/served.py"
}

# Runs "$@" and says how long it took.  Its status is the command's: it is
# called in || lists, where set -e does not act within it.
timed() {
	local start=$SECONDS status=0
	"$@" || status=$?
	echo "---- $((SECONDS - start)) s"
	return "$status"
}

# Runs the shell command $2 in the system at $1, for release $3, its log
# in $1.log; shows it as $4 (the command itself if empty), and the end of
# the log, or more of it and the command if it fails.
step() {
	echo "\$ ${4:-$2}"
	timed inside "$1" "$2" >"$1.log" 2>&1 ||
		{ tail -n 60 "$1.log"; echo "fresh.sh: $3: failed: ${4:-$2}"; exit 1; }
	tail -n 4 "$1.log"
}

# The README's three commands, in a system of the suites $2 of release $1.
readme_system() {
	local release=$1 suites=$2 root=$work/$1-readme i
	echo "==== $release ($suites): the README's commands"
	timed system "$root" "$suites"
	for i in "${!commands[@]}"; do
		step "$root" "${commands[i]}" "$release"
		# The build and run ends in the example's output, and the log
		# in timed's line.
		if [ "$i" -eq 1 ]; then
			sed '$d' "$root.log" | tail -n "$(wc -l <"$work/example")" |
				diff -u "$work/example" - ||
				{ echo "fresh.sh: $release: build/money printed other than the README shows"; exit 1; }
		fi
	done
	# Installed, the program is the one on PATH and man finds its manual;
	# removed, neither is left.
	step "$root" "${install[0]} && test \"\$(command -v money)\" = /usr/local/bin/money &&
		man -w money && echo 40 4.37 | money" "$release" "${install[0]}"
	step "$root" "${install[1]} && ! command -v money && ! man -w money" "$release" "${install[1]}"
	inside "$root" '. /etc/os-release; echo "$PRETTY_NAME, Debian $(cat /etc/debian_version);" \
		"$(g++ --version | head -n 1); $(cmake --version | head -n 1);" \
		"libc6-dev $(dpkg-query -W -f "\${Version}" libc6-dev)"'
	rm -rf "$root"
}

# The README's browser commands, in a system of their own, as a reader who
# wants only the page has it, with the server asked for the page; then the
# page's tests in the three engines.  Debian updates its browsers through
# the security suite alone, so this system has it, whatever the others
# have: its browsers are those a user of the release has.
browser_system() {
	local release=$1 suites=$2 root=$work/$1-browser c
	[[ +$suites+ == *"+$release-security+"* ]] || suites+=+$release-security
	echo "==== $release ($suites): the README's browser commands, and the page's tests"
	timed system "$root" "$suites"
	# After the one that installs what the page needs, each command runs
	# with no network: the page builds from Debian's packages alone.
	for c in "${browser[@]}"; do
		if [[ $c == "python3 -m http.server "* ]]; then
			net=1 step "$root" "python3 /root/served.py '$address' '$c'" "$release" "$c"
		elif [[ $c == *"apt-get install"* ]]; then
			step "$root" "$c" "$release"
		else
			net=1 step "$root" "$c" "$release"
		fi
	done
	step "$root" "tests/install-deps$web && cmake --workflow --preset web" "$release"
	inside "$root" 'echo "Node $(node --version); $(chromium --version 2>/dev/null);" \
		"$(firefox-esr --version 2>/dev/null); webkit2gtk-driver $(dpkg-query -W -f "\${Version}" webkit2gtk-driver)"'
	rm -rf "$root"
}

# tests/package.sh, in a system of the suites $2 of release $1.
package_system() {
	local release=$1 suites=$2 root=$work/$1-package
	echo "==== $release ($suites): the Debian package"
	timed system "$root" "$suites"
	timed inside "$root" 'sh tests/package.sh'
	rm -rf "$root"
}

# The systems are independent, and much of each is apt and the network:
# they run at once (on 2 cores, 18 min for Debian 12's and 13's rather
# than 23 one after another), each in a process group of its own (set -m),
# its output to a file of its own, shown whole in the order above as soon
# as it and those before it have ended.  An interrupted run stops them
# all before it cleans up.
set -m
pids=() names=()
trap 'kill -TERM -- "${pids[@]/#/-}" 2>/dev/null; wait; exit 1' HUP INT TERM
for suites in "$@"; do
	for kind in "${kinds[@]}"; do
		names+=("${suites%%+*}-$kind")
		"${kind}_system" "${suites%%+*}" "$suites" >"$work/${names[-1]}.out" 2>&1 </dev/null &
		pids+=($!)
	done
done
failed=()
for i in "${!pids[@]}"; do
	status=0
	wait "${pids[i]}" || status=$?
	cat "$work/${names[i]}.out"
	[ "$status" -eq 0 ] || failed+=("${names[i]}")
done
[ ${#failed[@]} -eq 0 ] || { echo "fresh.sh: failed: ${failed[*]}"; exit 1; }
