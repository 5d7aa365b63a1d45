#!/usr/bin/env bash
# Runs a command as on a desktop with a screen reader: a virtual display of
# its own with a window manager, a D-Bus session and the accessibility bus,
# and Qt's accessibility on. Everything it starts ends with it.
#
#   in-a11y-session.sh <command> [arguments...]
set -euo pipefail
if [ -z "${IN_A11Y_SESSION:-}" ]; then
  exec env IN_A11Y_SESSION=1 dbus-run-session -- "$0" "$@"
fi

started=()
trap 'for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

# A free display, told by the server itself. Without -noreset the server
# resets when its last client leaves, and the bus address on its root window
# goes with it.
display_file="$(mktemp)"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$display_file" >/dev/null 2>&1 &
started+=($!)
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "in-a11y-session: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$display_file")"
rm -f "$display_file"

# A window manager that gives each new window the focus, as a desktop does.
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
started+=($!)
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
started+=($!)
for _ in $(seq 100); do
  xprop -root AT_SPI_BUS 2>/dev/null | grep -q unix: && break
  sleep 0.1
done

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$@"
