#!/usr/bin/env bash
# A Wine prefix for the tests, made once: Wine's HID bus reads hidraw nodes
# (found through udev) only with its SDL bus off.
#
#   make-prefix.sh <prefix>
set -euo pipefail
prefix="$(realpath -m "$1")"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "wine-prefix: $wine is missing (Debian's wine64)" >&2; exit 1; }
[ -f "$prefix/.velandrix-ready" ] && exit 0

rm -rf "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
timeout 120 "$wine" wineboot -i
timeout 60 "$wine" reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f
timeout 60 /usr/lib/wine/wineserver -w
touch "$prefix/.velandrix-ready"
