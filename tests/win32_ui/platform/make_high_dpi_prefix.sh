#!/usr/bin/env bash
# Makes a Wine prefix whose windows and monitors have 144 DPI: a copy of the run's template
# with LogPixels 144, its wineserver left to stop so that the next one starts with that value.
#   make_high_dpi_prefix.sh <folder>
set -euo pipefail
prefix=$1
template=${VANTREL_WINE_TEMPLATE:?run the tests through scripts/test.sh, which prepares the template}
rm -rf "$prefix"
cp -a "$template" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 </dev/null
wineserver -w
