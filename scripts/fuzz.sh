#!/usr/bin/env bash
# Fuzzes the desktop's decoders of the agent's messages on this machine with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer:
#
#     scripts/fuzz.sh [seconds per target]     (default 60)
#
# On demand only; the test run never starts it. It installs clang and its runtime from
# Debian's packages when they are missing, builds the fuzz targets of tests/native (whose
# portable code includes no Windows header) with clang, and runs each target from a seed
# corpus (the agent's golden texts and the client's edge-case frames) with a dictionary of
# the wire keys. The corpus grows in build/fuzz/corpus between runs; an input that fails
# is saved as build/fuzz/findings/<target>-crash-... and belongs in a test table once
# understood. Exits non-zero when any target found something.
set -euo pipefail

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [seconds per target]" >&2
    exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VANTREL_FUZZ_BUILD_DIR:-$root/build/fuzz}
readonly REQUIRED_PACKAGES=(clang libclang-rt-dev cmake ninja-build googletest)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${REQUIRED_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "[fuzz] installing ${missing[*]}" >&2
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S "$root/tests/native" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_COMPILER=clang++ -DVANTREL_FUZZ=ON >/dev/null
cmake --build "$build_dir" --target vantrel_fuzz_decoders vantrel_fuzz_skip_value

seeds=$build_dir/seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$build_dir/findings"
cp "$root"/tests/agent/host/golden/*.json "$root"/tests/client/fuzz/seeds/*.json "$seeds"/

failed=()
for target in decoders skip_value; do
    corpus=$build_dir/corpus/$target
    log=$build_dir/$target.log
    mkdir -p "$corpus"
    echo "== vantrel_fuzz_$target: $seconds s (log: $log)"
    if "$build_dir/vantrel_fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
            -dict="$root/tests/client/fuzz/wire_keys.dict" \
            -artifact_prefix="$build_dir/findings/$target-" "$corpus" "$seeds" >"$log" 2>&1; then
        # libFuzzer's closing summary: seeds, coverage at start and end, runs and statistics.
        grep -E 'INFO: seed corpus|INITED|DONE |^Done |^stat::' "$log"
    else
        failed+=("$target")
        tail -n 40 "$log"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "[fuzz] findings in: ${failed[*]} (inputs in $build_dir/findings)" >&2
    exit 1
fi
echo "[fuzz] no findings"
