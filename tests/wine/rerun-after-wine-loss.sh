#!/usr/bin/env bash
# Runs a Wine test program. When every test function that failed lost an
# answer inside Wine (its "lost answer under Wine" warning, see
# wine_program.h), runs those functions once more, and says so; the second
# run decides. Any other failure fails at once.
#
#   rerun-after-wine-loss.sh <test program> [arguments...]
set -uo pipefail
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && exit 0

# QtTest's lines: "FAIL!  : Class::function(tag) ..." and "QWARN  : Class::function(tag) ...".
pattern='^FAIL!  : [A-Za-z0-9_]+::([A-Za-z0-9_]+)\(([^)]*)\).*'
again=()
while IFS=$'\t' read -r function tag; do
  [ -n "$function" ] || continue
  grep -qF "::$function($tag) lost answer under Wine: " "$output" || exit "$status"
  again+=("$function${tag:+:$tag}")
done < <(sed -nE "s/$pattern/\1\t\2/p" "$output")
[ "${#again[@]}" -gt 0 ] || exit "$status"

echo "rerun-after-wine-loss: Wine lost an answer in ${again[*]} (see above); running it once more"
"$1" "${again[@]}"
status=$?
echo "rerun-after-wine-loss: the second run of ${again[*]} $([ "$status" -eq 0 ] && echo passed || echo failed)"
exit "$status"
