#!/bin/sh
# Checks that the manual page renders without a warning, in 80 columns,
# with the program's VERSION in the footer.  tests/examples.sh runs its
# examples.
#   man.sh PAGE VERSION
set -eu
page=$1 version=$2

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
grep -qx ".Os money $version" "$page" || out="$out${out:+
}footer: want '.Os money $version', got '$(grep '^\.Os' "$page")'"
[ -z "$out" ] || { printf '%s\n' "$out"; exit 1; }
