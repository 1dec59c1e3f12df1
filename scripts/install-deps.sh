#!/usr/bin/env bash
# Installs the Debian packages Inkvale needs to build, test, fuzz and run.
# Idempotent: packages already present are not touched; uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libhwy-dev
  qt6-base-dev libqt6printsupport6
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  xvfb xauth
  # The window's Tahoma 8 pt: a free, metric-compatible Tahoma. Without it the fallback font
  # is wider than the side panel's labels were laid out for.
  fonts-wine
  # Independent readers the tests compare our files with (each test skips without its tool).
  python3-pil imagemagick libtiff-tools poppler-utils xclip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
