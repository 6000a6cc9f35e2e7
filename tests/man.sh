#!/bin/sh
# Checks the manual page.
#   man.sh lint PAGE VERSION  it renders without a warning, in 80 columns,
#                             with the program's VERSION in the footer
#   man.sh examples PAGE DIR  every example in EXAMPLES, run with DIR/money
#                             first on PATH, prints what the page shows
set -eu
what=$1 page=$2

if [ "$what" = lint ]; then
	# groff, man and mandoc warn of nothing.  mandoc's one note on an
	# argument to .Os is for pages of a BSD base system, which leave the
	# footer to the system; this page names its program there.
	out=$(groff -mandoc -ww -z "$page" 2>&1)
	out=$out${out:+
}$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
	out=$out${out:+
}$(mandoc -Tlint "$page" 2>&1 | grep -v 'STYLE: operating system explicitly specified: Os money ' || :)
	# Every line fits 80 columns (in ASCII a byte is a column).
	out=$out${out:+
}$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null | awk 'length > 80 { print "wider than 80 columns: " $0 }')
	# The footer names this version of the program.
	grep -qx ".Os money $3" "$page" || out="$out${out:+
}footer: want '.Os money $3', got '$(grep '^\.Os' "$page")'"
	[ -z "$out" ] || { printf '%s\n' "$out"; exit 1; }
	exit 0
fi

PATH=$3:$PATH
export PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Each "$ command" line of a literal display starts an example; the lines
# after it are what it prints, standard output and error together.
awk -v dir="$tmp" '
/^\.Sh / { ex = $2 == "EXAMPLES" }
ex && /^\.Bd -literal/ { lit = 1; next }
ex && /^\.Ed/ { lit = 0; next }
ex && lit {
	line = $0
	gsub(/\\-/, "-", line); gsub(/\\&/, "", line); gsub(/\\e/, "\\", line)
	if (line ~ /^\$ /) {
		n++
		print substr(line, 3) > (dir "/" n ".cmd")
		printf "" > (dir "/" n ".want")
	} else if (n)
		print line > (dir "/" n ".want")
}' "$page"

n=0 failed=0
for cmd in "$tmp"/*.cmd; do
	[ -e "$cmd" ] || break
	n=$((n + 1))
	# The page cannot show blanks at the end of a line: compare without.
	status=0
	sh -c "$(cat "$cmd")" >"${cmd%.cmd}.out" 2>&1 || status=$?
	sed 's/[[:blank:]]*$//' "${cmd%.cmd}.out" >"${cmd%.cmd}.got"
	# An example that shows a message has failed: status 1; else 0.
	want=0
	! grep -q '^money: ' "${cmd%.cmd}.want" || want=1
	if ! diff -u "${cmd%.cmd}.want" "${cmd%.cmd}.got" || [ "$status" -ne "$want" ]; then
		echo "example failed: $(cat "$cmd") (status $status, want $want)"
		failed=$((failed + 1))
	fi
done
echo "$n examples, $failed failed"
[ "$n" -gt 0 ] && [ "$failed" -eq 0 ]
