#!/usr/bin/env bash
# The main job: prepares the machine, then cross-builds both programs and every test suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$VANTREL_ROOT"

build_dir=${VANTREL_BUILD_DIR:-$VANTREL_ROOT/build/mingw}
cmake --preset mingw -B "$build_dir" >/dev/null
cmake --build "$build_dir"

programs=$(find "$build_dir/src" -maxdepth 3 -name 'Vantrel*.exe' 2>/dev/null | sort)
if [ -n "$programs" ]; then
    echo "Programs:"
    printf '  %s\n' $programs
else
    echo "Built the agent libraries and test suites in $build_dir (no program is built yet)."
fi
