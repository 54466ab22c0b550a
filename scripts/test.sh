#!/usr/bin/env bash
# Prepares the machine, builds everything and runs every test suite under Wine,
# in a Wine prefix of this run's own (fresh registry, service manager and pipes).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$VANTREL_ROOT"

cmake --preset mingw >/dev/null
cmake --build --preset mingw

export WINEPREFIX="$VANTREL_ROOT/build/mingw/wine-prefix"
rm -rf "$WINEPREFIX"
cp -a "$VANTREL_WINE_TEMPLATE" "$WINEPREFIX"
# One persistent wineserver for the whole run, with Wine's own services started up
# front: started by a test instead, they would inherit the test's output pipe and
# CTest would wait for them to close it.
WINEDEBUG=-all wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
WINEDEBUG=-all wine wineboot >/dev/null 2>&1 </dev/null

ctest --preset mingw -j "$(nproc)" "$@"
