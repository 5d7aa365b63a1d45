#!/usr/bin/env bash
# Compiles every source of the Windows build with the mingw-w64 cross compiler
# against the real Windows headers and the Qt headers, and the resource script
# with windres. Nothing is linked: there are no Qt libraries for Windows here.
#
#   packaging/check-windows.sh [output-dir]
#
# Sources are picked up by folder, so folders still being written are fine.
# Exits non-zero when any file fails to compile or warns.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build-windows-check}" && cd "${1:-$root/build-windows-check}" && pwd)"
generated="$out/generated"
objects="$out/objects"
rm -rf "$generated" "$objects"
mkdir -p "$generated" "$objects"

# The posix thread model, as in the MinGW builds of Qt: std::thread and std::mutex exist.
cxx=x86_64-w64-mingw32-g++-posix
windres=x86_64-w64-mingw32-windres
qt_bin=/usr/lib/qt5/bin
qt_include=/usr/include/x86_64-linux-gnu/qt5
for tool in "$cxx" "$windres" "$qt_bin/moc" "$qt_bin/uic" "$qt_bin/rcc"; do
  command -v "$tool" >/dev/null || { echo "check-windows: $tool is missing" >&2; exit 1; }
done

# The folders of the Windows build; platform/ and sim/ stand in for Windows
# elsewhere and are not part of it.
folders=(link worker app firmware)

# What CMake defines for the Windows build of the app.
defines=(-DUNICODE -D_UNICODE -DWIN32 -DQT_MESSAGELOGCONTEXT -DQT_NO_DEBUG
         -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB)
includes=(-I"$root" -I"$generated"
          -isystem "$qt_include" -isystem "$qt_include/QtCore"
          -isystem "$qt_include/QtGui" -isystem "$qt_include/QtWidgets")

sources=()
for folder in "${folders[@]}"; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r -d '' file; do sources+=("$file"); done \
    < <(find "$root/$folder" -name '*.cpp' -print0 | sort -z)
done

# moc, uic and rcc, as AUTOMOC, AUTOUIC and AUTORCC would run them.
for folder in "${folders[@]}"; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r -d '' header; do
    if grep -q 'Q_OBJECT\|Q_GADGET' "$header"; then
      name="$(basename "${header%.*}")"
      "$qt_bin/moc" "${defines[@]}" -D_WIN32 -I"$root" "$header" -o "$generated/moc_$name.cpp"
      sources+=("$generated/moc_$name.cpp")
    fi
  done < <(find "$root/$folder" -name '*.h' -print0 | sort -z)
  while IFS= read -r -d '' source; do
    if grep -q 'Q_OBJECT\|Q_GADGET' "$source"; then
      name="$(basename "${source%.*}")"
      "$qt_bin/moc" "${defines[@]}" -D_WIN32 -I"$root" "$source" -o "$generated/$name.moc"
    fi
  done < <(find "$root/$folder" -name '*.cpp' -print0 | sort -z)
  # The folder's AUTOUIC_OPTIONS, as its CMakeLists.txt sets them.
  read -r -a uic_options <<<"$(sed -n '/AUTOUIC_OPTIONS/,/)/p' "$root/$folder/CMakeLists.txt" 2>/dev/null \
                                | tr '\n' ' ' | sed 's/.*AUTOUIC_OPTIONS//; s/).*//')"
  while IFS= read -r -d '' form; do
    "$qt_bin/uic" ${uic_options[@]+"${uic_options[@]}"} "$form" -o "$generated/ui_$(basename "${form%.ui}").h"
  done < <(find "$root/$folder" -name '*.ui' -print0 | sort -z)
  while IFS= read -r -d '' collection; do
    name="$(basename "${collection%.qrc}")"
    "$qt_bin/rcc" --name "$name" "$collection" -o "$generated/qrc_$name.cpp"
    sources+=("$generated/qrc_$name.cpp")
  done < <(find "$root/$folder" -name '*.qrc' -print0 | sort -z)
done

# The embedded firmware image, generated as the build generates it.
if [ -f "$root/firmware/embed_image.cmake" ]; then
  cmake -DINPUT="$root/firmware/kest1-v1.4.bin" -DOUTPUT="$generated/firmware_image_data.cpp" \
        -P "$root/firmware/embed_image.cmake"
  sources+=("$generated/firmware_image_data.cpp")
fi

failed=0
for source in "${sources[@]}"; do
  relative="${source#"$root"/}"
  # A source that includes its own moc file is compiled with it.
  case "$source" in "$generated"/moc_*.cpp)
    grep -rqs --include='*.cpp' "#include \"$(basename "$source")\"" "${folders[@]/#/$root/}" && continue ;;
  esac
  object="$objects/$(echo "$relative" | tr '/' '_').o"
  log="$object.log"
  if "$cxx" -std=c++17 -Wall -Wextra "${defines[@]}" "${includes[@]}" -c "$source" -o "$object" 2>"$log" \
     && [ ! -s "$log" ]; then
    echo "ok      $relative"
  else
    echo "FAILED  $relative"
    cat "$log"
    failed=1
  fi
done

if "$windres" "$root/packaging/velandrix-updater.rc" -O coff \
     -o "$objects/velandrix-updater.res.o"; then
  echo "ok      packaging/velandrix-updater.rc"
else
  echo "FAILED  packaging/velandrix-updater.rc"
  failed=1
fi

[ "$failed" = 0 ] && echo "check-windows: ${#sources[@]} sources and the resource script compile for Windows"
exit "$failed"
