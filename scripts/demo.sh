#!/usr/bin/env bash
# Installs what is missing, builds, starts the default virtual bench in the background and then
# Kalibra; the bench stops when Kalibra ends. A bench that already runs is used as it is.
# --hands-free (first argument): the bench's devices do by themselves what the operator's hands
# would (sensors, jumpers, network), so a task runs with the wizard's own clicks alone. Other
# arguments go to Kalibra.
set -euo pipefail
hands_free=0
if [ "${1:-}" = "--hands-free" ]; then
    hands_free=1
    shift
fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

runtime="${XDG_RUNTIME_DIR:-}"
[ -d "$runtime" ] || runtime="/tmp/kalibra-$(id -u)"
folder="${KALIBRA_BENCH_DIR:-$runtime/kalibra-bench}"

# Firmware files for the update tasks: build/firmware/board.hex and fm.hex.
build/bin/kalibra-bench --firmware build/firmware &
bench_pid=$!
trap 'kill -TERM "$bench_pid" 2>/dev/null || true; wait "$bench_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [ -S "$folder/control" ] && break
    kill -0 "$bench_pid" 2>/dev/null || break
    sleep 0.1
done
# Through the control socket, so that a bench that already ran gets its hands too.
[ "$hands_free" = 1 ] && scripts/bench-control.sh hands on
build/bin/kalibra "$@"
