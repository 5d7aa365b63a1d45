#!/usr/bin/env bash
# An installer of an older version (0.9) from the Windows build, which also
# installs a file that the current version no longer has: what an upgrade
# must replace and take away.
#
#   make-older-package.sh <windows-build> <output-dir>
set -euo pipefail
build="$(realpath "$1")"
out="$(realpath -m "$2")"
rm -rf "$out"
mkdir -p "$out/only-in-0.9"
echo "a file of version 0.9 only" >"$out/only-in-0.9/only-in-0.9.txt"
(cd "$build" && cpack -G NSIS -B "$out" -D CPACK_PACKAGE_VERSION=0.9 -D CPACK_PACKAGE_FILE_NAME=velandrix-updater-0.9-win64 \
   -D "CPACK_INSTALLED_DIRECTORIES=$out/only-in-0.9;.") >"$out/cpack.log" 2>&1 || { tail -20 "$out/cpack.log" >&2; exit 1; }
test -f "$out/velandrix-updater-0.9-win64.exe"
