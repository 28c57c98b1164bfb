#!/usr/bin/env bash
# Remakes docs/gallery: a picture of every page of every task, made offscreen against the
# virtual bench, and the index.md that shows them. Commit the result when the pages changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
rm -f docs/gallery/*.png docs/gallery/index.md
build/bin/kalibra-screenshot docs/gallery
echo "docs/gallery: $(ls docs/gallery/*.png | wc -l) pictures"
