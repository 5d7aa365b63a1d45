#!/bin/sh
# makensis for a 64-bit installer: CPack cannot pass an argument with a space.
exec makensis "-XTarget amd64-unicode" "$@"
