#!/usr/bin/env bash
# Signs one Windows file in place (Authenticode, SHA-256, Debian's
# osslsigncode) when SIGN_PKCS12 names a certificate; otherwise leaves it.
#
#   SIGN_PKCS12=<file.pfx> SIGN_PASSWORD_FILE=<file> [SIGN_TIMESTAMP_URL=<url>] sign-windows.sh <file>
#
# The password is read from its file by osslsigncode itself: it is never on a
# command line, in a log or in the build tree. A time stamp only with
# SIGN_TIMESTAMP_URL: the build never goes to the network by itself.
set -euo pipefail
file="$1"
[ -n "${SIGN_PKCS12:-}" ] || exit 0
fail() { echo "sign-windows: $*" >&2; exit 1; }
[ -f "$SIGN_PKCS12" ] || fail "SIGN_PKCS12: $SIGN_PKCS12 is not a file"
[ -n "${SIGN_PASSWORD_FILE:-}" ] && [ -f "$SIGN_PASSWORD_FILE" ] || fail "SIGN_PASSWORD_FILE must name the file that holds the certificate's password"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (Debian's osslsigncode)"

timestamp=()
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$SIGN_TIMESTAMP_URL")
signed="$file.signed"
rm -f "$signed"
osslsigncode sign -pkcs12 "$SIGN_PKCS12" -readpass "$SIGN_PASSWORD_FILE" -h sha256 -n "Velandrix updater" \
  "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null || { rm -f "$signed"; fail "cannot sign $file"; }
mv "$signed" "$file"
echo "sign-windows: signed $(basename "$file")"
