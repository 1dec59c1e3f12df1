#!/usr/bin/env bash
# Takes the README's screenshot: the window under Xvfb after Apply on the bundled sample
# photo with the default settings.
#   scripts/screenshot.sh [OUTPUT.png] [SCALE]    (SCALE 2: the window at 200 % display scaling)
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-docs/screenshot.png}
scale=${2:-1}
cmake --build --preset default --target inkvale_window_shot >/dev/null
mkdir -p "$(dirname "$out")"
QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 2000x1700x24" \
  build/bin/inkvale_window_shot samples/chelsea.png "$out"
