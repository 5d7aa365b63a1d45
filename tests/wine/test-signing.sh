#!/usr/bin/env bash
# Signing a release with a throwaway certificate of the test's own: the two
# programs, the uninstaller and the installer each carry a signature that
# osslsigncode verifies, and the password is nowhere in the build trees. The
# package that make package-windows built without a certificate is unsigned.
#
#   test-signing.sh <windows-build> <work-dir> <wine-prefix> <package-name>
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "$1")"
work="$(realpath -m "$2")"
name="$4"
export WINEPREFIX="$(realpath "$3")" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
fail() { echo "test-signing: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/certificate"

# A code-signing certificate, its key and password.
password="throwaway-$RANDOM$RANDOM"
printf '%s' "$password" >"$work/certificate/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velandrix test signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/certificate/key.pem" -out "$work/certificate/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/certificate/key.pem" -in "$work/certificate/cert.pem" \
  -out "$work/certificate/cert.pfx" -passout "file:$work/certificate/password"

verified() { osslsigncode verify -CAfile "$work/certificate/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }

# osslsigncode as the package sees it on PATH: a stand-in that writes down
# its arguments, one call per line, then hands them to the real one.
real_osslsigncode="$(command -v osslsigncode)"
mkdir -p "$work/recorder"
cat >"$work/recorder/osslsigncode" <<RECORDER
#!/usr/bin/env bash
printf '%s\\n' "\$*" >>"$work/osslsigncode-calls"
exec "$real_osslsigncode" "\$@"
RECORDER
chmod +x "$work/recorder/osslsigncode"

PATH="$work/recorder:$PATH" SIGN_PKCS12="$work/certificate/cert.pfx" SIGN_PASSWORD_FILE="$work/certificate/password" \
  "$root/packaging/package-windows.sh" "$build" "$work/packages" | tee "$work/package.log"
grep -q '^package-windows: signing with ' "$work/package.log" || fail "no line says that the package is signed"

# Every signing call named the password's file, never the password: a
# command line is visible to every user of the machine (ps, /proc).
signs="$(grep -c '^sign ' "$work/osslsigncode-calls" || true)"
# The two programs for each package, the uninstaller and the installer.
[ "$signs" -ge 6 ] || fail "osslsigncode signed $signs files"
if grep -F -e "$password" "$work/osslsigncode-calls"; then fail "the password is on osslsigncode's command line"; fi
if grep '^sign ' "$work/osslsigncode-calls" | grep -v -F -e "-readpass $work/certificate/password "; then
  fail "a signing call does not read the password from its file"
fi
installer="$work/packages/$name.exe"
zip="$work/packages/$name.zip"
verified "$installer" || { cat "$work/verify.log"; fail "the installer's signature"; }

mkdir -p "$work/zip"
unzip -q "$zip" -d "$work/zip"
for program in velandrix-updater.exe velandrix-cli.exe; do
  verified "$(ls "$work"/zip/*/"$program")" || { cat "$work/verify.log"; fail "$program in the zip"; }
done

# The uninstaller exists only once the installer has written it. NSIS takes
# /D= unquoted, to the end of its command line, which Wine quotes when the
# folder holds a space: a folder of the prefix's own drive has none.
windows_folder='C:\velandrix-signing-test'
installed="$WINEPREFIX/drive_c/velandrix-signing-test"
rm -rf "$installed"
timeout 300 /usr/lib/wine/wine64 "$installer" /S "/D=$windows_folder"
timeout 120 /usr/lib/wine/wineserver -w
for program in velandrix-updater.exe velandrix-cli.exe Uninstall.exe; do
  [ -f "$installed/$program" ] || fail "$program was not installed"
  verified "$installed/$program" || { cat "$work/verify.log"; fail "the installed $program"; }
done
timeout 300 /usr/lib/wine/wine64 "$windows_folder\\Uninstall.exe" /S
timeout 120 /usr/lib/wine/wineserver -w

# The password is read from its file only: in no log, script or package.
if grep -rlF --exclude=password --exclude-dir=qt5-mingw "$password" "$work" "$build" >"$work/leaks" 2>/dev/null; then
  cat "$work/leaks"
  fail "the password is written in the build tree"
fi

# Without a certificate, as make package-windows built it: no signature.
unsigned="$build/$name.exe"
if verified "$unsigned"; then fail "$unsigned is signed, though built without a certificate"; fi
echo "test-signing: the programs, the uninstaller and the installer are signed and verified"
