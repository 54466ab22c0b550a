#!/usr/bin/env bash
# The main job: prepares the machine, then cross-builds both programs and every test suite.
# With arguments, it then runs the agent program under Wine with those arguments
# (scripts/build.sh --serve-diagnostic-twice) and exits with its exit code.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$VANTREL_ROOT"

build_dir=${VANTREL_BUILD_DIR:-$VANTREL_ROOT/build/mingw}
cmake --preset mingw -B "$build_dir" >/dev/null
cmake --build "$build_dir"

echo "Programs:"
find "$build_dir/src" -maxdepth 3 -name 'Vantrel*.exe' | sort | sed 's/^/  /'

if [ $# -gt 0 ]; then
    # The agent's own Wine prefix, kept between runs (its database and log stay);
    # the pipe client must run in the same prefix to reach the agent's pipes.
    export WINEPREFIX=${WINEPREFIX:-$build_dir/wine-agent}
    [ -d "$WINEPREFIX" ] || cp -a "$VANTREL_WINE_TEMPLATE" "$WINEPREFIX"
    echo "Running Vantrel.Agent.exe $* (WINEPREFIX=$WINEPREFIX)"
    exec "$VANTREL_ROOT/scripts/wine-exec" "$build_dir/src/Vantrel.Agent/Vantrel.Agent.exe" "$@"
fi
