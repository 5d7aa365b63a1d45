#!/usr/bin/env bash
# Checks the Debian package that `make package` left in the build directory:
# the files it installs, where, and the runtime libraries it depends on.
#
#   packaging/check-deb.sh [build-dir]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
mapfile -t packages < <(ls -t "$build"/velandrix-updater_*.deb 2>/dev/null)
if [ "${#packages[@]}" = 0 ]; then
  echo "check-deb: no velandrix-updater_*.deb in $build (run make package)" >&2
  exit 1
fi
deb="${packages[0]}"
contents="$(dpkg-deb -c "$deb")"
failed=0

fail() { echo "check-deb: $deb: $*" >&2; failed=1; }

# Each file with its mode: the program executable, the rest plain files.
expect_file() {
  local path="$1" mode="$2"
  local line
  line="$(awk -v p="./$path" '$6 == p' <<<"$contents")"
  if [ -z "$line" ]; then
    fail "missing /$path"
  elif [ "${line:0:10}" != "$mode" ]; then
    fail "/$path has mode ${line:0:10}, not $mode"
  fi
}
expect_file usr/bin/velandrix-updater -rwxr-xr-x
expect_file usr/bin/velandrix-cli -rwxr-xr-x
expect_file usr/lib/udev/rules.d/70-velandrix-kest.rules -rw-r--r--
expect_file usr/share/applications/velandrix-updater.desktop -rw-r--r--
expect_file usr/share/icons/hicolor/128x128/apps/velandrix-updater.png -rw-r--r--
doc=usr/share/doc/velandrix-updater
expect_file $doc/README.md -rw-r--r--
expect_file $doc/guide-utilisateur.html -rw-r--r--
# The documents the README leads to, each of docs/.
documents=()
for document in "$root"/docs/*.md; do
  documents+=("$doc/docs/${document##*/}:../docs/${document##*/}")
  expect_file "$doc/docs/${document##*/}" -rw-r--r--
done
expect_file $doc/copyright -rw-r--r--
expect_file $doc/changelog.gz -rw-r--r--
expect_file usr/share/lintian/overrides/velandrix-updater -rw-r--r--

# The packaged copies are the ones in packaging/.
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for pair in usr/lib/udev/rules.d/70-velandrix-kest.rules:70-velandrix-kest.rules \
            usr/share/applications/velandrix-updater.desktop:velandrix-updater.desktop \
            usr/share/icons/hicolor/128x128/apps/velandrix-updater.png:velandrix-updater.png \
            $doc/README.md:../README.md $doc/guide-utilisateur.html:../docs/guide-utilisateur.html \
            $doc/copyright:copyright \
            usr/share/lintian/overrides/velandrix-updater:lintian-overrides "${documents[@]}"; do
  [ -f "$unpacked/${pair%%:*}" ] && ! cmp -s "$unpacked/${pair%%:*}" "$root/packaging/${pair#*:}" \
    && fail "/${pair%%:*} differs from packaging/${pair#*:}"
done
for program in velandrix-updater velandrix-cli; do
  if [ -f "$unpacked/usr/bin/$program" ] && ! cmp -s -n 4 <(printf '\177ELF') "$unpacked/usr/bin/$program"; then
    fail "/usr/bin/$program is not an ELF program"
  fi
done
# The command line runs without a display: it needs Qt Core, not Qt Widgets.
# (Read whole first: grep -q leaving the pipe early would hide a match.)
if [ -f "$unpacked/usr/bin/velandrix-cli" ] \
    && grep -q 'NEEDED.*libQt5Widgets' <<<"$(objdump -p "$unpacked/usr/bin/velandrix-cli")"; then
  fail "/usr/bin/velandrix-cli links Qt Widgets"
fi

# The copyright in Debian's machine-readable form.
if [ -f "$unpacked/$doc/copyright" ] && ! head -n 1 "$unpacked/$doc/copyright" \
    | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'; then
  fail "/$doc/copyright is not in the machine-readable format"
fi
# The changelog as Debian's tools compress it (gzip -9n: no name, no time
# stamp, best compression), the same text, its last entry the package's version.
changelog="$unpacked/$doc/changelog.gz"
if [ -f "$changelog" ]; then
  # Header: flags (no file name), time stamp 0, extra flags 2 (best compression).
  [ "$(od -An -tx1 -j3 -N6 "$changelog" | tr -d ' \n')" = 000000000002 ] \
    || fail "/$doc/changelog.gz is not compressed with gzip -9n"
  cmp -s <(gzip -dc "$changelog") "$root/packaging/changelog" || fail "/$doc/changelog.gz is not packaging/changelog"
  version="$(dpkg-deb -f "$deb" Version)"
  head -n 1 "$root/packaging/changelog" | grep -q "^velandrix-updater ($version) " \
    || fail "the changelog's last entry is not version $version: $(head -n 1 "$root/packaging/changelog")"
fi

depends="$(dpkg-deb -f "$deb" Depends)"
for library in libqt5widgets5 libhidapi-hidraw0 libudev1 qttranslations5-l10n; do
  grep -qw "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# A build that carries the stand-in image says so.
description="$(dpkg-deb -f "$deb" Description)"
if grep -q '^VELANDRIX_FIRMWARE_IS_STANDIN:INTERNAL=ON$' "$build/CMakeCache.txt"; then
  grep -q "stand-in firmware image" <<<"$description" || fail "the description does not tell the stand-in: $description"
elif grep -q "stand-in" <<<"$description"; then
  fail "the description of a build with a real image speaks of the stand-in: $description"
fi

[ "$failed" = 0 ] && echo "check-deb: $(basename "$deb") installs the updater, the command line, the udev rule, menu entry, icon and documentation"
exit "$failed"
