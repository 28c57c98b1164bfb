#!/usr/bin/env bash
# Builds the Debian package, installs it with apt, starts the installed kalibra offscreen as the
# unprivileged user "nobody" until its window shows (it then closes it as the operator would),
# checks that its log went to that user's data folder, starts the installed bench and asks it
# for its ports through the installed control client, and removes the package again.
# Needs root (CI) or sudo. Usage: scripts/package-check.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

scripts/package.sh "$folder" >/dev/null
deb=$(ls "$folder"/kalibra_*.deb)
home=$(mktemp -d)
chmod 755 "$home"
cleanup() {
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -qq kalibra >/dev/null 2>&1 || true
    "${sudo[@]}" rm -rf "$home"
}
trap cleanup EXIT

if ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "./$deb" >"$home/apt.log" 2>&1; then
    cat "$home/apt.log" >&2
    exit 1
fi
"${sudo[@]}" install -d -o nobody -m 700 "$home/home" "$home/runtime"
"${sudo[@]}" runuser -u nobody -- env -i HOME="$home/home" XDG_RUNTIME_DIR="$home/runtime" \
    PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen KALIBRA_TEST_CLOSE_AFTER_MS=300 \
    timeout 60 kalibra 2>/dev/null

data="$home/home/.local/share/ZARNIK/Kalibra"
log=$(ls "$data"/Logs/kalibra_*.log 2>/dev/null | head -n 1 || true)
if [ -z "$log" ] || ! grep -q "Kalibra v" "$log" || ! grep -q "используется $data" "$log"; then
    echo "package check: no log of the installed kalibra in $data/Logs" >&2
    exit 1
fi
# The installed bench, driven through the installed control client.
as_nobody=("${sudo[@]}" runuser -u nobody -- env -i HOME="$home/home" \
    XDG_RUNTIME_DIR="$home/runtime" PATH=/usr/bin:/bin)
"${as_nobody[@]}" timeout 60 kalibra-bench --no-pacing >"$home/bench.log" 2>&1 &
bench=$!
ports=""
for _ in $(seq 100); do
    ports=$("${as_nobody[@]}" kalibra-bench-control list 2>/dev/null) && break
    sleep 0.1
done
"${as_nobody[@]}" kalibra-bench-control quit >/dev/null 2>&1 || kill "$bench" 2>/dev/null || true
wait "$bench" || true
if [[ "$ports" != *ttyBENCH0* ]]; then
    echo "package check: the installed bench did not answer its control client" >&2
    cat "$home/bench.log" >&2
    exit 1
fi
[ -f /usr/share/doc/kalibra/docs/gallery/index.md ] || {
    echo "package check: the gallery is not installed" >&2
    exit 1
}
echo "package check: $(basename "$deb") installed, started as nobody, logged to $log," \
    "its bench answered its control client, removed"
