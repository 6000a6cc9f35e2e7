#!/bin/sh
# Runs a document's examples with DIR/money first on PATH, and checks that
# each prints what the document shows and ends as it should.
#   examples.sh DIR DOCUMENT [SKIP]
# An example is a "$ command" line in a ```console block of a Markdown
# document, or in a literal display of a manual page's EXAMPLES; the lines
# after it are what it prints, standard output and error together.  The
# commands run in order, in an empty directory of their own, so that one
# may read the file another wrote.  A command that matches the shell
# pattern SKIP is named and not run.
set -eu
PATH=$(cd "$1" && pwd):$PATH doc=$2 skip=${3-}
export PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

case $doc in
*.md) format=markdown ;;
*) format=man ;;
esac
awk -v dir="$tmp" -v format="$format" '
# What a display shows before its first command is no example.
function example(line) {
	if (line ~ /^\$ /) {
		cur = ++n
		print substr(line, 3) > (dir "/" n ".cmd")
		printf "" > (dir "/" n ".want")
	} else if (cur)
		print line > (dir "/" n ".want")
}
# Markdown: a fenced block, indented as a list item indents it.
format == "markdown" && /^[ \t]*```console$/ { lit = 1; cur = 0; indent = index($0, "`") - 1; next }
format == "markdown" && lit && /^[ \t]*```$/ { lit = 0; next }
format == "markdown" && lit { example(substr($0, indent + 1)) }
# A manual page: the literal displays of EXAMPLES, unescaped.
format == "man" && /^\.Sh / { ex = $2 == "EXAMPLES" }
format == "man" && ex && /^\.Bd -literal/ { lit = 1; cur = 0; next }
format == "man" && ex && /^\.Ed/ { lit = 0; next }
format == "man" && ex && lit {
	line = $0
	gsub(/\\-/, "-", line); gsub(/\\&/, "", line); gsub(/\\e/, "\\", line)
	example(line)
}' "$doc"

mkdir "$tmp/cwd"
cd "$tmp/cwd"
n=0 failed=0 skipped=0
while [ -e "$tmp/$((n + 1)).cmd" ]; do
	n=$((n + 1))
	at=$tmp/$n command=$(cat "$tmp/$n.cmd")
	case $command in
	$skip)
		echo "skipped: $command"
		skipped=$((skipped + 1))
		continue
		;;
	esac
	status=0
	sh -c "$command" >"$at.out" 2>&1 || status=$?
	# A manual page cannot show blanks at the end of a line: there they
	# are left out of the comparison.  Markdown shows them.
	if [ "$format" = man ]; then
		sed 's/[[:blank:]]*$//' "$at.out" >"$at.got"
	else
		cp "$at.out" "$at.got"
	fi
	# An example that shows a message has failed: status 1; else 0.
	want=0
	! grep -q '^money: ' "$at.want" || want=1
	if ! diff -u "$at.want" "$at.got" || [ "$status" -ne "$want" ]; then
		echo "example failed: $command (status $status, want $want)"
		failed=$((failed + 1))
	fi
done
echo "$doc: $n examples, $failed failed, $skipped skipped"
[ "$n" -gt "$skipped" ] && [ "$failed" -eq 0 ]
