#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for the given number of seconds, starting from seeds made of the files and
# frames the tests use. Findings land in <folder>/fuzz-crashes/<target>/.
# Usage: scripts/fuzz.sh [seconds per target] [target...]   (60 s and every target by default)
# The build folder is build-fuzz, or $KALIBRA_FUZZ_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
folder=${KALIBRA_FUZZ_BUILD:-build-fuzz}
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(hexfile isp linkframe deviceanswers devicesxml paramsxml workbook)
fi

scripts/install-deps.sh
CXX=clang++ cmake -S . -B "$folder" -G Ninja -DKALIBRA_FUZZ=ON \
    "-DKALIBRA_SANITIZE=address;undefined" >/dev/null
cmake --build "$folder" --target kalibra-fuzz-seeds "${targets[@]/#/fuzz_}"
"$folder/bin/kalibra-fuzz-seeds" "$folder/fuzz-seeds"
# Workbooks saved by other spreadsheet programs, as the reader's tests use them.
cp tests/reports/data/*.xls "$folder/fuzz-seeds/workbook/"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
mkdir -p "$folder/fuzz-logs"
failed=0
for target in "${targets[@]}"; do
    corpus="$folder/fuzz-corpus/$target"
    crashes="$folder/fuzz-crashes/$target"
    log="$folder/fuzz-logs/$target.log"
    mkdir -p "$corpus" "$crashes"
    echo "== fuzz_$target for $seconds s"
    status=0
    "$folder/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$corpus" "$folder/fuzz-seeds/$target" >"$log" 2>&1 ||
        status=$?
    grep -E '^(#[0-9]+[[:space:]]+(DONE|INITED)|stat::number_of_executed_units|stat::new_units_added)' \
        "$log" || true
    if ((status != 0)) || compgen -G "$crashes/*" >/dev/null; then
        tail -n 60 "$log" >&2
        echo "fuzz_$target: findings in $crashes (log: $log)" >&2
        failed=1
    fi
done
exit $failed
