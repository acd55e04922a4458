#!/usr/bin/env bash
# Runs every test layer through its make target (test-<layer>) and prints at the end how
# long each one took and whether it passed. Layers in one step run side by side: their
# output goes to a log each (in $BUILD/test-logs/), printed whole when the step ends, so
# two layers' lines never mix. Every layer runs even when an earlier one failed; the exit
# status is non-zero when any failed.
#
# Steps: the short checks; the page's unit tests beside the Debian package; the two
# builds with their tests (the Windows core, the sanitizers), one after the other, since
# each uses every core; then the page in Chromium beside the real program (each program
# test starts its own X server, so the two groups share nothing).
#   tests/layers.sh                  every step
#   tests/layers.sh unit lint        only these layers, one after the other
#   tests/layers.sh preview+program  these two side by side
#   SERIAL=1 tests/layers.sh         every step, but each layer alone
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
logs=$BUILD/test-logs
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.result

# One layer: its output to its log, then "seconds status" to its result file.
layer() {
  local name=$1 start=$SECONDS status
  make --no-print-directory "test-$name" >"$logs/$name.log" 2>&1
  status=$?
  echo "$((SECONDS - start)) $status" >"$logs/$name.result"
  return "$status"
}

# One step: its layers side by side; each one's log is printed when all have ended.
step() {
  local name pids=()
  echo "== $*"
  for name in "$@"; do
    if [ "${SERIAL:-0}" = 1 ]; then
      layer "$name"
    else
      layer "$name" &
      pids+=($!)
    fi
  done
  [ ${#pids[@]} -eq 0 ] || wait "${pids[@]}"
  for name in "$@"; do
    echo "---- test-$name"
    cat "$logs/$name.log"
  done
}

started=$SECONDS
order=()
if [ $# -gt 0 ]; then
  for s in "$@"; do
    # shellcheck disable=SC2086
    step ${s//+/ }
    # shellcheck disable=SC2206
    order+=(${s//+/ })
  done
else
  steps=("host lint css" "unit package" "windows" "sanitize" "preview program")
  for s in "${steps[@]}"; do
    # shellcheck disable=SC2086
    step $s
    # shellcheck disable=SC2206
    order+=($s)
  done
fi
total=$((SECONDS - started))

clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
failed=0
echo
echo "layer       time    result"
for name in "${order[@]}"; do
  read -r secs status <"$logs/$name.result"
  if [ "$status" = 0 ] && grep -q ': skipped$' "$logs/$name.log"; then result=skipped
  elif [ "$status" = 0 ]; then result=passed; else result="FAILED (see above or $logs/$name.log)"; failed=1; fi
  printf '%-10s %6s   %s\n' "$name" "$(clock "$secs")" "$result"
done
printf '%-10s %6s\n' "all" "$(clock "$total")"
exit "$failed"
