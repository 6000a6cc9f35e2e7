#!/bin/sh
# The module does not depend on what the machine has installed.  Clang runs
# a wasm-opt by itself if it finds one beside itself or on PATH: here it is
# called through a link to it in a directory that also holds a wasm-opt that
# fails, first on PATH too.  The module must link, and be the build's own,
# byte for byte.
#   module.sh SOURCE SCRATCH CXX BUILD_TYPE WASM_OPT MODULE
set -eu
src=$1 dir=$2 cxx=$3 type=$4 wasm_opt=$5 module=$6
rm -rf "$dir"
mkdir -p "$dir/bin"
printf '#!/bin/sh\necho "wasm-opt: run by Clang: $*" >&2\nexit 1\n' >"$dir/bin/wasm-opt"
chmod +x "$dir/bin/wasm-opt"
ln -s "$(readlink -f "$(command -v "$cxx")")" "$dir/bin/$(basename "$cxx")"
PATH=$dir/bin:$PATH
export PATH
if ! { cmake -S "$src" -B "$dir/build" -DCMAKE_CXX_COMPILER="$dir/bin/$(basename "$cxx")" \
	-DCMAKE_BUILD_TYPE="$type" -DMONEY_TARGET=wasm32-wasi \
	-DMONEY_WASM_OPT="$wasm_opt" && cmake --build "$dir/build"; } >"$dir/log" 2>&1; then
	tail -n 20 "$dir/log"
	exit 1
fi
cmp "$module" "$dir/build/wasm32-wasi/money.wasm"
echo "the same module, $(wc -c <"$module") bytes, with a failing wasm-opt beside Clang"
