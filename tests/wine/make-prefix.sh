#!/usr/bin/env bash
# A Wine prefix for the tests, made once (again when this script changes):
# Wine's HID bus reads hidraw nodes (found through udev) only with its SDL
# bus off, and the windows show a Windows-like font, Liberation Sans (Arial's
# metrics, from Debian's fonts-liberation), in place of Wine's own Tahoma.
#
#   make-prefix.sh <prefix>
set -euo pipefail
prefix="$(realpath -m "$1")"
wine=/usr/lib/wine/wine64
fonts=/usr/share/fonts/truetype/liberation
[ -x "$wine" ] || { echo "wine-prefix: $wine is missing (Debian's wine64)" >&2; exit 1; }
[ -f "$fonts/LiberationSans-Regular.ttf" ] || { echo "wine-prefix: $fonts is missing (Debian's fonts-liberation)" >&2; exit 1; }
ready="$prefix/.velandrix-ready"
made_by="$(sha256sum "$0" | cut -d' ' -f1)"
[ -f "$ready" ] && [ "$(cat "$ready")" = "$made_by" ] && exit 0

rm -rf "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
timeout 120 "$wine" wineboot -i
reg() { timeout 60 "$wine" reg add "$@" /f >/dev/null; }
reg 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0

cp "$fonts"/LiberationSans-*.ttf "$prefix/drive_c/windows/Fonts/"
fonts_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
reg "$fonts_key" /v 'Liberation Sans (TrueType)' /d LiberationSans-Regular.ttf
reg "$fonts_key" /v 'Liberation Sans Bold (TrueType)' /d LiberationSans-Bold.ttf
reg "$fonts_key" /v 'Liberation Sans Italic (TrueType)' /d LiberationSans-Italic.ttf
reg "$fonts_key" /v 'Liberation Sans Bold Italic (TrueType)' /d LiberationSans-BoldItalic.ttf
# The faces that Windows' dialogs and Qt's default font ask for.
for face in 'MS Shell Dlg' 'MS Shell Dlg 2' 'Tahoma' 'Segoe UI' 'MS Sans Serif' 'Arial'; do
  reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$face" /d 'Liberation Sans'
done
# Smoothed as Windows draws its fonts, grey rather than ClearType's colours.
reg 'HKCU\Control Panel\Desktop' /v FontSmoothing /d 2
reg 'HKCU\Control Panel\Desktop' /v FontSmoothingType /t REG_DWORD /d 1
timeout 60 /usr/lib/wine/wineserver -w
echo "$made_by" >"$ready"
