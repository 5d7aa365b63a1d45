#!/bin/sh
# makensis for a 64-bit installer: CPack cannot pass an argument with a space.
# With a certificate (SIGN_PKCS12, see sign-windows.sh), the uninstaller is
# signed before it is packed and the installer once it is written.
sign="$(dirname "$0")/sign-windows.sh"
if [ -n "${SIGN_PKCS12:-}" ]; then
  exec makensis "-XTarget amd64-unicode" "-X!uninstfinalize '\"$sign\" \"%1\"'" "-X!finalize '\"$sign\" \"%1\"'" "$@"
fi
exec makensis "-XTarget amd64-unicode" "$@"
