#!/usr/bin/env bash
# Runs a command on a virtual display with a window manager, as a desktop
# has one: Wine waits for the manager when a window goes away.
#
#   on-display.sh <command> [arguments...]
set -euo pipefail
if [ -z "${ON_VIRTUAL_DISPLAY:-}" ]; then
  exec env ON_VIRTUAL_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
twm -f "$(dirname "$0")/twmrc" >/dev/null 2>&1 &
manager=$!
trap 'kill $manager 2>/dev/null || true' EXIT
sleep 0.5
"$@"
