#!/usr/bin/env bash
# Builds the Debian package kalibra_<version>_<arch>.deb into the build folder.
# Usage: scripts/package.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build}
scripts/install-deps.sh
scripts/build.sh "$folder"
(cd "$folder" && cpack -G DEB >/dev/null 2>&1) || (cd "$folder" && cpack -G DEB)
ls "$folder"/kalibra_*.deb
