#!/usr/bin/env bash
# Measures the private memory of Vantrel.App.exe against the scripted agent's `large` scenario
# (2,000 applications, 10,000 flows) after 2 and 10 minutes; on demand, never part of the test
# run (see docs/tools.md). Builds first; runs under Xvfb in a Wine prefix of its own.
# Usage: scripts/measure-app-memory.sh [first seconds] [second seconds] [scenario]
#        (default 120 600 large; `empty` gives the program's own floor under Wine)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$VANTREL_ROOT"

build_dir=${VANTREL_BUILD_DIR:-$VANTREL_ROOT/build/mingw}
first=${1:-120}
second=${2:-600}
scenario=${3:-large}
cmake --preset mingw -B "$build_dir" >/dev/null
cmake --build "$build_dir" >/dev/null

export WINEPREFIX=$build_dir/wine-memory
rm -rf "$WINEPREFIX"
cp -a "$VANTREL_WINE_TEMPLATE" "$WINEPREFIX"
export LANG=C.UTF-8

# Two figures per moment. The goal's: Private Bytes as Windows counts them (committed memory
# only the program sees: heaps, stacks, VirtualAlloc), read through the Windows API by
# vantrel_process_memory.exe. For context: the private pages of the Unix process (Private_Clean +
# Private_Dirty of /proc/<pid>/smaps_rollup), which add what Wine's Unix side allocates for the
# program (its software OpenGL renderer for Direct2D, X11), about 240 MB even against `empty`;
# clean pages also count as private only while no other process maps the same library.
measure() {
    local build_dir=$1 first=$2 second=$3 scenario=$4
    WINEDEBUG=-all wineserver -p
    trap 'kill $(jobs -p) 2>/dev/null; WINEDEBUG=-all wineserver -k 2>/dev/null || true' EXIT
    WINEDEBUG=-all wine wineboot >/dev/null 2>&1 </dev/null
    scripts/wine-exec "$build_dir/tests/support/vantrel_fake_agent.exe" "$scenario" --seconds $((second + 60)) \
        >/dev/null &
    sleep 5  # the scenario is made and the pipes served
    local app="$build_dir/src/Vantrel.App/program/Vantrel.App.exe"
    local windows_app
    windows_app=$(WINEDEBUG=-all winepath -w "$app")
    scripts/wine-exec "$app" &
    local started=$SECONDS pid=""
    # Wine's loader passes through short-lived processes first; the program's own process has
    # exactly its path as command line (other builds' programs have other paths).
    sleep 5
    pid=$(pgrep -o -x -f "$app" || true)
    [ -n "$pid" ] || { echo "Vantrel.App.exe did not start" >&2; exit 1; }
    local moment private_bytes unix_pages mb=()
    for moment in "$first" "$second"; do
        sleep $((started + moment - SECONDS))
        # A delta being decoded lifts the figure by a few MB for a moment: the median of five
        # readings two seconds apart.
        private_bytes=$(for _ in 1 2 3 4 5; do
            scripts/wine-exec "$build_dir/tests/support/vantrel_process_memory.exe" "$windows_app"
            sleep 2
        done | awk '{ print $2 / 1048576 }' | sort -n | awk 'NR == 3 { printf "%.1f", $1 }')
        unix_pages=$(awk '/^Private_(Clean|Dirty)/ { kb += $2 } END { printf "%.1f", kb / 1024 }' \
                     "/proc/$pid/smaps_rollup")
        mb+=("$private_bytes")
        echo "after $moment s: private bytes $private_bytes MB (Unix process with Wine's side: $unix_pages MB)"
    done
    awk -v a="${mb[0]}" -v b="${mb[1]}" 'BEGIN {
        growth = (b - a) * 100 / a
        printf "growth %.1f %% (goal under 5 %%), largest %.1f MB (goal at most 250 MB)\n", growth, (a > b ? a : b)
        exit !(growth < 5 && a <= 250 && b <= 250)
    }'
}
xvfb-run -a -s "-screen 0 1400x900x24" bash -c "$(declare -f measure); measure \"\$@\"" measure "$build_dir" "$first" \
    "$second" "$scenario"
