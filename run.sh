#!/usr/bin/env bash
# Installs what is missing, builds and starts Inkvale. Without a display (no window can
# open), it stylizes the bundled sample photo with the command-line tool and says where the
# result is.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

app=build/bin/inkvale-gui
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$app" ]; then
  exec "$app" "$@"
fi

sample=samples/chelsea.png
out=build/samples/chelsea-cartoon.png
mkdir -p "$(dirname "$out")"
if build/bin/inkvale stylize "$sample" -o "$out" -q; then
  echo "No display found: stylized the sample photo $sample"
  echo "Result: $(pwd)/$out"
else
  echo "No display found, and stylizing the sample photo failed (see above)." >&2
  exit 1
fi
