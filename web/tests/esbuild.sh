#!/bin/sh
# The site that build.mjs lays out with another esbuild (npm's, the one
# package-lock.json pins) is the build's, byte for byte, and so are its
# servers' files: the page is the same whichever esbuild built it.
#   esbuild.sh NODE SOURCE MODULE NODE_MODULES SITE HOSTING OUTDIR
set -eu
node=$1 source=$2 module=$3 modules=$4 site=$5 hosting=$6 out=$7
rm -rf "$out" && mkdir -p "$out"
"$node" "$source/build.mjs" "$source" "$module" "$modules" "$out/site" "$out/site.json" "$out/hosting" >/dev/null
diff -r "$site" "$out/site"
diff -r "$hosting" "$out/hosting"
echo "$modules/esbuild ($(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$modules/esbuild/package.json")) lays out $site, and its servers' files, byte for byte"
