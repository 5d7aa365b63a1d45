#!/usr/bin/env bash
# Builds the Windows program on Linux: velandrix-updater.exe (a GUI program,
# no console, the icon IDI_ICON1 embedded) and velandrix-cli.exe (a console
# program), both linked with SetupAPI and HID, against Qt for Windows, with
# the DLLs and plugins they need beside them.
#
#   packaging/build-windows.sh [build-dir]
#
# Qt for Windows comes from the archive QT5_MINGW_ARCHIVE (default
# ../shared/qt5-mingw/qt5-mingw-5.15.8.tar.xz beside the checkout), checked
# against packaging/qt5-mingw.sha256 and unpacked into the build folder once;
# packaging/build-qt5-mingw.sh builds the same archive from Debian's source.
# Qt's French texts come from Debian's qttranslations5-l10n.
# minizip for Windows comes the same way from MINIZIP_MINGW_ARCHIVE (default
# ../shared/minizip-mingw/minizip-mingw-1.2.13.tar.xz beside the checkout),
# checked against packaging/minizip-mingw.sha256; its build.sh says how it is made.
# Exits non-zero when anything fails to build, warns, or is not what it must be.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-windows}")"
archive="${QT5_MINGW_ARCHIVE:-$root/../shared/qt5-mingw/qt5-mingw-5.15.8.tar.xz}"
qt="$build/qt5-mingw"
minizip_archive="${MINIZIP_MINGW_ARCHIVE:-$root/../shared/minizip-mingw/minizip-mingw-1.2.13.tar.xz}"
minizip="$build/minizip-mingw"
fail() { echo "windows: $*" >&2; exit 1; }

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian's g++-mingw-w64-x86-64)"
done

# Unpacks a prebuilt archive into the build folder once, after checking it
# against the checksum committed in packaging/.
#   unpack <archive> <checksum file> <folder it unpacks into> <file that shows it is there> <what> <where to get it>
unpack() {
  local archive="$1" checksum="$2" folder="$3" marker="$4" what="$5" remedy="$6"
  [ -f "$marker" ] && return
  [ -f "$archive" ] || fail "no $what: $archive is missing; $remedy"
  local expected actual
  expected="$(awk '{print $1}' "$checksum")"
  actual="$(sha256sum "$archive" | awk '{print $1}')"
  [ "$expected" = "$actual" ] || fail "$archive is not the $what this project builds with (sha256 $actual, expected $expected)"
  echo "windows: unpacking $archive"
  rm -rf "$folder"
  tar -C "$build" -xJf "$archive"
}

mkdir -p "$build"
unpack "$archive" "$root/packaging/qt5-mingw.sha256" "$qt" "$qt/lib/cmake/Qt5/Qt5Config.cmake" "Qt for Windows" \
  "set QT5_MINGW_ARCHIVE to the archive, or build it with packaging/build-qt5-mingw.sh (about 45 minutes)"
unpack "$minizip_archive" "$root/packaging/minizip-mingw.sha256" "$minizip" "$minizip/lib/libminizip.a" \
  "minizip for Windows" "set MINIZIP_MINGW_ARCHIVE to the archive"
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || fail "zlib for Windows is missing (Debian's libz-mingw-w64-dev)"

log="$build/build-windows.log"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G "Unix Makefiles" -Wno-dev -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/packaging/mingw-w64-toolchain.cmake" -DQT5_MINGW_DIR="$qt" >"$log" 2>&1 \
    || { tail -30 "$log" >&2; fail "the CMake configuration for Windows fails"; }
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" >"$log" 2>&1 || { grep -E 'error|warning:' "$log" >&2 || tail -30 "$log" >&2; fail "the Windows build fails"; }
if grep -q 'warning:' "$log"; then
  grep 'warning:' "$log" >&2
  fail "the Windows build warns"
fi

# What each program is, as Windows reads it from the file.
pe_check() {
  local exe="$build/$1" subsystem="$2"
  [ -f "$exe" ] || fail "$exe was not built"
  local headers
  headers="$(x86_64-w64-mingw32-objdump -p "$exe")"
  grep -q "^Subsystem.*($subsystem)" <<<"$headers" || fail "$1 is not a $subsystem program"
  for dll in SETUPAPI.dll HID.DLL; do
    grep -qi "DLL Name: $dll" <<<"$headers" || fail "$1 is not linked with $dll"
  done
}
pe_check velandrix-updater.exe "Windows GUI"
pe_check velandrix-cli.exe "Windows CUI"
# The icon group IDI_ICON1, which Qt also takes as the window's icon. The
# resources are read whole first: grep -q leaving a pipe early would kill
# windres with SIGPIPE, which pipefail reports as a missing icon.
resources="$(x86_64-w64-mingw32-windres -J coff -O rc -i "$build/velandrix-updater.exe" 2>/dev/null)"
grep -q '^"IDI_ICON1" 14 ' <<<"$resources" || fail "velandrix-updater.exe carries no icon IDI_ICON1"
[ -f "$build/translations/qtbase_fr.qm" ] || fail "Qt's French texts, translations/qtbase_fr.qm, are not beside the programs"
echo "windows: $build/velandrix-updater.exe (GUI, icon IDI_ICON1) and $build/velandrix-cli.exe (console), linked with SetupAPI and HID"
