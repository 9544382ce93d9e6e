#!/usr/bin/env bash
# Installs what is needed, builds, and runs the app: in a window when there is a display, otherwise
# headless with the demo (it makes a short movie by itself and plays it back).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/pomzee "$@"
else
  exec ./build/pomzee --headless --demo "$@"
fi
