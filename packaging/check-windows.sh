#!/usr/bin/env bash
# Compiles the Windows build on Linux: the project's own CMake configuration
# for Windows, with Debian's mingw-w64 cross compiler against the real Windows
# headers and the host's Qt headers, moc, uic and rcc; every source of the
# updater and of the libraries it links, and the icon resource script through
# windres. Nothing is linked: there are no Qt libraries for Windows here.
#
#   packaging/check-windows.sh [build-dir]
#
# Folders that are not written yet are left out as in any build. Exits
# non-zero when any file fails to compile or warns, or when the updater would
# not be a GUI program, or velandrix-cli not a console program, linked with
# SetupAPI and HID.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows-check}"
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres /usr/lib/qt5/bin/moc; do
  command -v "$tool" >/dev/null || { echo "check-windows: $tool is missing" >&2; exit 1; }
done

# From scratch, so that every warning shows again.
rm -rf "$build"
mkdir -p "$build"
log="$build/check-windows.log"
fail() {
  echo "check-windows: $*" >&2
  grep -E 'error|warning:' "$log" >&2 || tail -30 "$log" >&2
  exit 1
}

cmake -S "$root" -B "$build" -G "Unix Makefiles" -Wno-dev -DBUILD_TESTING=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$root/packaging/mingw-w64-toolchain.cmake" >"$log" 2>&1 \
  || fail "the CMake configuration for Windows fails"
cmake --build "$build" -j "${JOBS:-2}" >>"$log" 2>&1 || fail "the Windows build fails to compile"
grep -q 'warning:' "$log" && fail "the Windows build compiles with warnings"

grep -E 'Building (CXX|RC) object' "$log" | sed 's/.*Building \(CXX\|RC\) object /  /'
# What the updater would be linked with, as its link step shows it.
updater_link="$build/app/CMakeFiles/velandrix-updater.dir/link.txt"
[ -f "$updater_link" ] || fail "no velandrix-updater target in the Windows build"
for needed in -mwindows -lsetupapi -lhid; do
  grep -q -- " $needed\b" "$updater_link" || fail "velandrix-updater would not be linked with $needed: $(cat "$updater_link")"
done
# The command line stays a console program, so that it has standard output and Ctrl-C.
cli_link="$build/app/cli/CMakeFiles/velandrix-cli.dir/link.txt"
[ -f "$cli_link" ] || fail "no velandrix-cli target in the Windows build"
grep -q -- " -mwindows\b" "$cli_link" && fail "velandrix-cli would be a GUI program: $(cat "$cli_link")"
for needed in -lsetupapi -lhid; do
  grep -q -- " $needed\b" "$cli_link" || fail "velandrix-cli would not be linked with $needed: $(cat "$cli_link")"
done
echo "check-windows: $(grep -cE 'Building (CXX|RC) object' "$log") files compile for Windows; the updater is a GUI program and velandrix-cli a console program, both linked with SetupAPI and HID"
