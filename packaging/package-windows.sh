#!/usr/bin/env bash
# The Windows installer (NSIS) and zip of a Windows build, signed when
# SIGN_PKCS12 and SIGN_PASSWORD_FILE are given (see sign-windows.sh).
#
#   packaging/package-windows.sh <windows-build> [output-dir]
#
# Prints the packages' paths; exits non-zero when one is missing.
set -euo pipefail
build="$(realpath "$1")"
out="$(realpath -m "${2:-$build}")"
fail() { echo "package-windows: $*" >&2; exit 1; }
name="$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[ -n "$name" ] || fail "$build/CPackConfig.cmake names no package: build it first (make windows)"

if [ -n "${SIGN_PKCS12:-}" ]; then
  echo "package-windows: signing with $SIGN_PKCS12${SIGN_TIMESTAMP_URL:+, time stamp from $SIGN_TIMESTAMP_URL}"
else
  echo "package-windows: unsigned (no SIGN_PKCS12 certificate given)"
fi
mkdir -p "$out"
rm -f "$out/$name.exe" "$out/$name.zip"
(cd "$build" && cpack -G "NSIS;ZIP" -B "$out" >"$out/cpack.log" 2>&1) || { tail -30 "$out/cpack.log" >&2; fail "cpack fails"; }
for package in "$out/$name.exe" "$out/$name.zip"; do
  [ -f "$package" ] || fail "$package was not made"
  echo "package-windows: $package"
done
