#!/usr/bin/env bash
# Fuzzes both readers of the agent pipe on this machine with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer: the desktop's decoders of the agent's messages and the agent's
# parsers of the requests any local user may send it.
#
#     scripts/fuzz.sh [seconds per target]     (default 60)
#
# On demand only; the test run never starts it. It installs clang and its runtime from
# Debian's packages when they are missing, builds the fuzz targets of tests/native (whose
# portable code includes no Windows header) with clang, and runs each target from a seed
# corpus with a dictionary of its keys: the decoders from the agent's golden texts and the
# client's edge-case frames, the request parsers from the request texts of
# tests/agent/host/fuzz. The corpus grows in build/fuzz/corpus between runs; an input that
# fails is saved as build/fuzz/findings/<target>-crash-... and belongs in a test table once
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
readonly TARGETS=(decoders skip_value request_parsers)
cmake --build "$build_dir" --target "${TARGETS[@]/#/vantrel_fuzz_}"

# The agent's messages seed the desktop's readers; the desktop's requests seed the agent's.
seeds=$build_dir/seeds
rm -rf "$seeds"
mkdir -p "$seeds/messages" "$seeds/requests" "$build_dir/findings"
cp "$root"/tests/agent/host/golden/*.json "$root"/tests/client/fuzz/seeds/*.json "$seeds/messages"/
cp "$root"/tests/agent/host/fuzz/seeds/*.json "$seeds/requests"/

failed=()
for target in "${TARGETS[@]}"; do
    if [ "$target" = request_parsers ]; then
        target_seeds=$seeds/requests dictionary=$root/tests/agent/host/fuzz/request_keys.dict
    else
        target_seeds=$seeds/messages dictionary=$root/tests/client/fuzz/wire_keys.dict
    fi
    corpus=$build_dir/corpus/$target
    log=$build_dir/$target.log
    mkdir -p "$corpus"
    echo "== vantrel_fuzz_$target: $seconds s (log: $log)"
    if "$build_dir/vantrel_fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
            -dict="$dictionary" \
            -artifact_prefix="$build_dir/findings/$target-" "$corpus" "$target_seeds" >"$log" 2>&1; then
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
