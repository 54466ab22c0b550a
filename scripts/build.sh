#!/usr/bin/env bash
# The main job: prepares the machine, cross-builds both programs and every test suite, then
# runs the whole system under Wine: the live agent (Vantrel.App.exe --agent-host) and the
# desktop program connected to it, until Ctrl+C. Without a display it runs them inside Xvfb
# and copies the main window into build/mingw/vantrel-main-window.png every 5 seconds.
# With arguments it runs the agent program alone with those arguments instead
# (scripts/build.sh --serve-diagnostic-twice) and exits with its exit code;
# VANTREL_BUILD_ONLY=1 stops after the build.
set -euo pipefail
# A shell started in the background of another script inherits Ctrl+C ignored, and bash can
# then never catch it: start again with its default action, so that the traps below see it.
if [ -n "$(trap -p INT)" ]; then
    exec env --default-signal=INT "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$VANTREL_ROOT"

build_dir=${VANTREL_BUILD_DIR:-$VANTREL_ROOT/build/mingw}
cmake --preset mingw -B "$build_dir" >/dev/null
cmake --build "$build_dir"

echo "Programs:"
find "$build_dir/src" -maxdepth 3 -name 'Vantrel*.exe' | sort | sed 's/^/  /'
[ "${VANTREL_BUILD_ONLY:-0}" = 1 ] && exit 0

# The agent's own Wine prefix, kept between runs (its database and log stay); the desktop
# program and the tools must run in the same prefix to reach the agent's pipes.
export WINEPREFIX=${WINEPREFIX:-$build_dir/wine-agent}
[ -d "$WINEPREFIX" ] || cp -a "$VANTREL_WINE_TEMPLATE" "$WINEPREFIX"

if [ $# -gt 0 ]; then
    echo "Running Vantrel.Agent.exe $* (WINEPREFIX=$WINEPREFIX)"
    exec "$VANTREL_ROOT/scripts/wine-exec" "$build_dir/src/Vantrel.Agent/Vantrel.Agent.exe" "$@"
fi

run_system() {
    local build_dir=$1 picture=$2
    local app="$build_dir/src/Vantrel.App/program/Vantrel.App.exe"
    local support="$build_dir/tests/support"
    WINEDEBUG=-all wineserver -p
    trap 'kill $(jobs -p) 2>/dev/null; WINEDEBUG=-all wineserver -k 2>/dev/null || true' EXIT
    # The programs run as background jobs, which ignore Ctrl+C, and bash would keep waiting
    # for them: the shell itself ends on it, and its exit trap ends the rest.
    trap 'exit 130' INT TERM
    WINEDEBUG=-all wine wineboot >/dev/null 2>&1 </dev/null
    echo "Starting the agent: Vantrel.App.exe --agent-host"
    scripts/wine-exec "$app" --agent-host &
    local request='{"protocolVersion":1,"messageType":"getStorageStatus","sequence":1,"payload":{"requestId":"r-1"}}'
    for _ in $(seq 1 60); do
        scripts/wine-exec "$support/vantrel_pipe_client.exe" Vantrel.Agent.Query.v1 "$request" >/dev/null 2>&1 && break
        sleep 1
    done
    echo "Starting Vantrel.App.exe"
    scripts/wine-exec "$app" &
    local app_job=$!
    if [ -n "$picture" ]; then
        echo "Copying the main window into $picture every 5 seconds (Ctrl+C ends)"
        # Its title in either language: the user's stored language may be Chinese.
        local titles="Vantrel — v1.0.3|Vantrel 网络流量 — v1.0.3"
        scripts/wine-exec "$support/vantrel_window_capture.exe" "$titles" "Z:${picture//\//\\}" 5 >/dev/null &
    fi
    wait "$app_job"
}
cd "$VANTREL_ROOT"
export LANG=C.UTF-8
if [ -n "${DISPLAY:-}" ]; then
    run_system "$build_dir" ""
else
    # xvfb-run is a POSIX shell script, which drops exported functions: the body goes along.
    xvfb-run -a -s "-screen 0 1400x900x24" bash -c "$(declare -f run_system); run_system \"\$@\"" run-system "$build_dir" \
        "$build_dir/vantrel-main-window.png"
fi
