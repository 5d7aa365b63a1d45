#!/usr/bin/env bash
# The programs' version information and manifests made for another version
# than the project's, by the build's own resource function, and read back as
# Windows reads them: nothing in them is written for one version only.
#
#   check-version-resources.sh <work-dir> <version> <standin: ON|OFF>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(realpath -m "$1")"
rm -rf "$work"
cmake -S "$here/version-resources" -B "$work" -Wno-dev -DVERSION="$2" -DSTANDIN="$3" -DCMAKE_SYSTEM_NAME=Windows \
  -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres >"$work.log" 2>&1 \
  && cmake --build "$work" >>"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
"$here/check-windows-files.py" "$work" "$2" "$3" --programs-only
