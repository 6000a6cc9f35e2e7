#!/bin/sh
# Checks that the files that repeat a fact say what its one source says.
# tests/presets names the presets CI runs and the Debian packages each
# needs: CMakePresets.json's workflow presets are those, and the test
# preset of each but test leaves out what is labelled once (presets);
# HACKING.md's table of presets names each of them and its packages
# (hacking); the package's Build-Depends and its autopkgtest's Depends are
# the test row's packages, its Build-Depends-Indep the web row's that the
# page's build needs (debian).  CMakeLists.txt's project VERSION is
# the version, and debian/changelog's newest entry names it (changelog).
#   facts.sh presets|hacking|debian SOURCE CMAKE CTEST
#   facts.sh changelog SOURCE VERSION
set -eu
check=$1 src=$2
out=
fail() { out=$out${out:+
}$*; }

# The rows of tests/presets, without its comments.
rows() { awk '!/^#/ && NF' "$src/tests/presets"; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The words of the list $1 that the list $2 lacks, a word a line each.
lacks() {
	printf '%s\n' "$1" | sort -u >"$tmp/a"
	printf '%s\n' "$2" | sort -u >"$tmp/b"
	comm -23 "$tmp/a" "$tmp/b"
}

case $check in
presets)
	cmake=$3 ctest=$4
	want=$(rows | awk '{ print $1 }')
	for p in $(printf '%s\n' "$want" | sort | uniq -d); do
		fail "tests/presets: $p has more than one row"
	done
	# CMake's own reading of the presets, hidden ones left out, of this
	# file alone: not of a CMakeUserPresets.json beside it.
	cp "$src/CMakePresets.json" "$tmp/"
	listed=$(cd "$tmp" && "$cmake" --workflow --list-presets 2>&1) ||
		{ printf '%s\n' "$listed"; exit 1; }
	got=$(printf '%s\n' "$listed" | sed -n 's/^  "\([^"]*\)".*/\1/p')
	for p in $(lacks "$want" "$got"); do
		fail "CMakePresets.json: no workflow preset $p, which tests/presets has"
	done
	for p in $(lacks "$got" "$want"); do
		fail "CMakePresets.json: workflow preset $p, which tests/presets lacks"
	done
	# What does not run the program runs once, in the test preset: each
	# other test preset leaves out the label once, as CTest reads it, in
	# a build directory of two tests.
	for p in $want; do
		mkdir -p "$tmp/build/$p"
		printf '%s\n' 'add_test(labelled true)' 'set_tests_properties(labelled PROPERTIES LABELS once)' \
			'add_test(unlabelled true)' >"$tmp/build/$p/CTestTestfile.cmake"
		ran=$(cd "$tmp" && "$ctest" --preset "$p" -N 2>&1) || { fail "$ran"; continue; }
		case $p:$ran in
		test:*"Test #1: labelled"*"Test #2: unlabelled"*) ;;
		test:*) fail "CMakePresets.json: the test preset test leaves out what is labelled once: $ran" ;;
		*"Test #1: labelled"*) fail "CMakePresets.json: the test preset $p runs what is labelled once (inherit ci)" ;;
		*"Test #2: unlabelled"*) ;;
		*) fail "CMakePresets.json: the test preset $p: $ran" ;;
		esac
	done
	;;
hacking)
	# The table's first column names presets, its last the packages they
	# need beyond tests/install-deps, each in backquotes: a row names
	# each of its presets in full, and every package any of them needs.
	# Its test row, for the README's preset, names none.
	out=$(awk '
		function quoted(s, to,   n, w, i, k) {
			n = split(s, w, "`")
			for (i = 2; i < n; i += 2) to[++k] = w[i]
			return k
		}
		FILENAME == ARGV[1] {
			if (!/^#/ && NF) {
				known[$1] = 1
				order[++presets] = $1
				for (i = 2; i <= NF; i++)
					if ($1 != "test") needs[$1, $i] = 1
			}
			next
		}
		/^\| presets \|/ { table = 1; next }
		table && /^\|---/ { next }
		table && !/^\|/ { exit }
		table {
			cols = split($0, col, "|")
			delete names; delete packages; delete want; delete named
			n = quoted(col[2], names)
			m = quoted(col[cols - 1], packages)
			row = n ? names[1] : "a row"
			if (!n) print "HACKING.md: a row of the table of presets names no preset: " $0
			for (i = 1; i <= n; i++) {
				p = names[i]
				if (!(p in known)) print "HACKING.md: the row of " row " names " p ", not a row of tests/presets"
				else if (p in seen) print "HACKING.md: " p " is in more than one row of the table of presets"
				seen[p] = 1
				for (k in needs) {
					split(k, pair, SUBSEP)
					if (pair[1] == p) want[pair[2]] = 1
				}
			}
			for (j = 1; j <= m; j++) {
				named[packages[j]] = 1
				if (!(packages[j] in want))
					print "HACKING.md: the row of " row " names " packages[j] ", which tests/presets gives none of its presets"
			}
			for (w in want)
				if (!(w in named))
					print "HACKING.md: the row of " row " lacks " w ", which tests/presets gives its presets"
		}
		END {
			if (!table) { print "HACKING.md: no table of presets (a header | presets |)"; exit }
			for (i = 1; i <= presets; i++)
				if (!(order[i] in seen)) print "HACKING.md: the table of presets does not name " order[i]
		}' "$src/tests/presets" "$src/HACKING.md")
	;;
debian)
	base=$(rows | awk '$1 == "test" { for (i = 2; i <= NF; i++) print $i }')
	[ -n "$base" ] || { echo "tests/presets: no test row"; exit 1; }
	# The packages a field of a deb822 file names, a line each: without
	# versions, architectures or build profiles; where $3 is given, of the
	# stanza that has the line $3 alone.
	field() {
		awk -v want="$2" -v stanza="${3-}" '
			function flush(   i, l, on) {
				if (!stanza || mine)
					for (i = 1; i <= n; i++) {
						l = lines[i]
						if (l ~ /^[^ \t]/) { on = index(l, want ":") == 1; if (on) sub(/^[^:]*:/, "", l) }
						if (on) printf "%s", l
					}
				printf ","
				n = mine = 0
			}
			/^#/ { next }
			/^[ \t]*$/ { flush(); next }
			{ lines[++n] = $0; if ($0 == stanza) mine = 1 }
			END { flush() }' "$src/$1" |
			sed 's/([^)]*)//g; s/\[[^]]*\]//g; s/<[^>]*>//g' | tr ',' '\n' |
			sed 's/^[ \t]*//; s/[ \t]*$//; s/[ \t]*|[ \t]*/|/g; /^$/d'
	}
	# The build has build-essential, and so g++ and make; it is built
	# with debhelper; and it turns the page's test, under Node, off
	# (debian/rules, -DMONEY_TEST_PAGE=OFF).
	want=$(printf '%s\n' "$base" debhelper-compat | grep -vxE 'g\+\+|make|nodejs')
	got=$(field debian/control Build-Depends)
	rule="want the test row of tests/presets but g++ and make (build-essential's) and nodejs, and debhelper-compat"
	for p in $(lacks "$want" "$got"); do
		fail "debian/control: Build-Depends lacks $p: $rule"
	done
	for p in $(lacks "$got" "$want"); do
		fail "debian/control: Build-Depends has $p: $rule"
	done
	# The page's build, for money-web, needs the web row's packages for
	# the module and the site, but not those of the page's tests alone,
	# which the package's build does not run (debian/rules,
	# -DBUILD_TESTING=OFF): npm for their drivers, python3 for their gzip,
	# the browsers and the display, the web servers.  It runs build.mjs
	# under Node (the test row's nodejs), and registers Apache's file with
	# dh_apache2 (apache2-dev).
	web=$(rows | awk '$1 == "web" { for (i = 2; i <= NF; i++) print $i }')
	[ -n "$web" ] || { echo "tests/presets: no web row"; exit 1; }
	tests_only='npm|python3|chromium|firefox-esr|webkit2gtk-driver|xvfb|nginx|libnginx-mod-http-brotli-filter|apache2|lighttpd|lighttpd-mod-deflate|caddy'
	want=$(printf '%s\n' "$web" nodejs apache2-dev | grep -vxE "$tests_only")
	got=$(field debian/control Build-Depends-Indep)
	rule="want the web row of tests/presets but its tests' packages ($tests_only), and nodejs and apache2-dev"
	for p in $(lacks "$want" "$got"); do
		fail "debian/control: Build-Depends-Indep lacks $p: $rule"
	done
	for p in $(lacks "$got" "$want"); do
		fail "debian/control: Build-Depends-Indep has $p: $rule"
	done
	# The test builds the table of cases, with the compiler, and runs the
	# package (@); it turns the page's test off too
	# (debian/tests/installed).  The page's own test (debian/tests/page)
	# needs a server and a browser instead.
	want=$(printf '%s\n' "$base" @ | grep -vx nodejs)
	got=$(field debian/tests/control Depends 'Tests: installed')
	rule="want the test row of tests/presets but nodejs, and @"
	for p in $(lacks "$want" "$got"); do
		fail "debian/tests/control: Depends lacks $p: $rule"
	done
	for p in $(lacks "$got" "$want"); do
		fail "debian/tests/control: Depends has $p: $rule"
	done
	;;
changelog)
	version=$3
	# A native package: its version is the program's, with no Debian
	# revision.
	got=$(awk 'NF { if (match($0, /\([^)]*\)/)) print substr($0, RSTART + 1, RLENGTH - 2); exit }' \
		"$src/debian/changelog")
	[ "$got" = "$version" ] ||
		fail "debian/changelog: the newest entry is '$got', not $version, CMakeLists.txt's project VERSION"
	;;
*)
	echo "facts.sh: no check $check"
	exit 2
	;;
esac
[ -z "$out" ] || { printf '%s\n' "$out"; exit 1; }
