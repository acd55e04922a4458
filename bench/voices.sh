#!/usr/bin/env bash
# Voice clips: how long the build takes to make one voice folder from nothing, to
# check it again when nothing changed, and to remake it after one line was edited;
# and the folder's size. Works on a copy of Rire's English pack in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ui/lang"
cp ui/lang/rire.en.json "$work/ui/lang/"

seconds() {
  local start=$(date +%s%N)
  "$@" >"$work/out.txt"
  local ms=$((($(date +%s%N) - start) / 1000000))
  printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}
make_voices() { node host/tools/voices/make.js --ui "$work/ui" --out "$work/out" rire-en; }

full=$(seconds make_voices)
echo "voices: rire-en from nothing: ${full} s; $(head -1 "$work/out.txt")"
again=$(seconds make_voices)
echo "voices: rire-en unchanged: ${again} s ($(grep -o 'made [0-9]*' "$work/out.txt" | head -1))"
node -e '
  const fs = require("fs"); const f = process.argv[1];
  const pack = JSON.parse(fs.readFileSync(f, "utf8"));
  pack["rire.idle"][0] = "Are you still there? I am.";
  fs.writeFileSync(f, JSON.stringify(pack, null, 2));' "$work/ui/lang/rire.en.json"
edit=$(seconds make_voices)
echo "voices: rire-en after one edited line: ${edit} s ($(grep -o 'made [0-9]*, removed [0-9]*' "$work/out.txt" | head -1))"
echo "voices: all folders in the build: $(du -sb build/host/voices/voice 2>/dev/null | cut -f1 || echo '?') bytes"
