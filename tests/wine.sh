#!/bin/sh
# Runs a Windows program under wine, in a wine prefix of the build's own.
#   wine.sh PREFIX PROGRAM [ARG...]
#   wine.sh PREFIX          makes the prefix and starts wine's server
set -eu
WINEPREFIX=$1 WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
shift
wine=/usr/lib/wine

if [ $# -eq 0 ]; then
	# A server that a run starts holds that run's output open until it
	# exits, seconds later; one started here, with its output elsewhere,
	# serves every run that follows within the next minute.
	# One still up for this prefix, from a run within the last minute,
	# serves as well: wineserver then exits 2.
	mkdir -p "$WINEPREFIX"
	"$wine/wineserver" -p60 </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
	# A new prefix's first run writes notes on stderr: have it now.  The
	# helpers it starts stay up with the server, and with its output.
	"$wine/wine64" wineboot --init </dev/null >"$WINEPREFIX/boot.log" 2>&1 ||
		{ cat "$WINEPREFIX/boot.log"; exit 1; }
	exit 0
fi
# With address-space randomisation wine now and then finds no room for
# what it maps at fixed addresses, and fails before the program starts.
exec setarch -R "$wine/wine64" "$@"
