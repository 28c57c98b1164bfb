#!/usr/bin/env bash
# Installs what is missing, builds, starts the default virtual bench in the background and then
# Kalibra; the bench stops when Kalibra ends. A bench that already runs is used as it is.
# --hands-free (first argument): the bench's devices do by themselves what the operator's hands
# would (sensors, jumpers, network), and the cables are laid for the chosen model, so a task runs
# with the wizard's own clicks alone. Other arguments go to Kalibra.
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
cables_pid=""
stop_background() {
    [ -z "$cables_pid" ] || kill "$cables_pid" 2>/dev/null || true
    kill -TERM "$bench_pid" 2>/dev/null || true
    wait "$bench_pid" 2>/dev/null || true
}
trap stop_background EXIT
for _ in $(seq 50); do
    [ -S "$folder/control" ] && break
    kill -0 "$bench_pid" 2>/dev/null || break
    sleep 0.1
done
# Lays the cables as the chosen model's first page asks: a control module or the tablet alone
# (their searches take every port and want only their own device), every device otherwise. The
# model is the one Kalibra stores on leaving the selection page.
lay_cables_for_the_chosen_model() {
    local params=build/bin/Params.xml
    [ -w build/bin ] || params="$HOME/.local/share/ZARNIK/Kalibra/Params.xml"
    local laid="" model cables
    while sleep 0.3; do
        model=$(sed -n 's:.*<LastDeviceID>\([0-9]*\)</LastDeviceID>.*:\1:p' "$params" 2>/dev/null || true)
        [ -n "$model" ] && [ "$model" != "$laid" ] || continue
        case "$model" in
        255 | 100000) cables=um1 ;;
        100001) cables=tab1 ;;
        *) cables=all ;;
        esac
        scripts/bench-control.sh connect "$cables" >/dev/null 2>&1 && laid=$model
    done
}

if [ "$hands_free" = 1 ]; then
    # Through the control socket, so that a bench that already ran gets its hands too.
    scripts/bench-control.sh hands on
    lay_cables_for_the_chosen_model &
    cables_pid=$!
fi
build/bin/kalibra "$@"
