#!/usr/bin/env bash
# Prepares the machine, builds everything and runs every test suite under Wine,
# in a Wine prefix of this run's own (fresh registry, service manager and pipes).
# VANTREL_BUILD_DIR picks another build folder (default build/mingw); arguments go to CTest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$VANTREL_ROOT"

build_dir=${VANTREL_BUILD_DIR:-$VANTREL_ROOT/build/mingw}

# One run at a time in a build folder. A second run would rebuild the programs under the first
# and make the Wine prefix anew at the same path, where the first run's later suites then start:
# the two runs' suites would meet in one wineserver, on its pipe names, clipboard and foreground.
mkdir -p "$(dirname "$build_dir")"
exec {run_lock}>"$build_dir.test-run.lock"
if ! flock -n "$run_lock"; then
    echo "test.sh: another test run uses $build_dir; waiting for it to end" >&2
    flock "$run_lock"
fi

# The code that needs no Windows header, built natively with sanitizers; CTest runs its
# tests with the others.
native_dir=$build_dir-native
cmake -S tests/native -B "$native_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$native_dir"

cmake --preset mingw -B "$build_dir" -DVANTREL_NATIVE_TESTS="$native_dir/vantrel_native_tests" >/dev/null
cmake --build "$build_dir"

export WINEPREFIX="$build_dir/wine-prefix"
rm -rf "$WINEPREFIX"
cp -a "$VANTREL_WINE_TEMPLATE" "$WINEPREFIX"
# One persistent wineserver for the whole run, with Wine's own services started up
# front: started by a test instead, they would inherit the test's output pipe and
# CTest would wait for them to close it.
# All of it runs inside an X server started first: Wine's desktop process takes the display
# of the program that starts it, and without one no process of the run could create a
# window or a Direct2D render target. The graphics suites still start their own display.
xvfb-run -a bash -c '
    build_dir=$1
    shift
    WINEDEBUG=-all wineserver -p
    trap "wineserver -k 2>/dev/null || true" EXIT
    WINEDEBUG=-all wine wineboot >/dev/null 2>&1 </dev/null
    # The desktop is held in use until the run ends, so its shell (the notification area)
    # stays the one started on this display; the holder says when it holds it.
    exec {holder}< <(WINEDEBUG=-all wine "$build_dir/tests/support/vantrel_desktop_holder.exe" </dev/null 2>/dev/null)
    read -r -u "$holder" _ || echo "test.sh: the desktop holder did not start" >&2
    ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
' run-tests "$build_dir" "$@" {run_lock}>&-
