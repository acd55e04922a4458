#!/usr/bin/env bash
# fetch-debian-sources.sh DEST PACKAGE...
#
# Fetches the Debian source packages PACKAGE... of the running release into DEST and
# unpacks each into DEST/<package> (patches applied by dpkg-source). apt works on a
# private source list, lists folder and cache below DEST/apt, so the system's apt
# configuration and its caches stay as they are; apt checks every file it downloads
# against the release's signed index (the keyring the system's own entry names).
#
# The mirror is the one the system's apt uses for this release (one-line .list files
# and deb822 .sources files are both read); RIVORI_DEBIAN_MIRROR=URL replaces it.
# Fetched once: a later run with every package unpacked only prints the versions.
# On failure one line says what went wrong; apt's own messages stay in DEST/apt/apt.log.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 DEST PACKAGE..." >&2
  exit 2
fi
dest=$1
shift
packages=("$@")
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

fail() {
  local names
  names=$(printf '%s, ' "${packages[@]}")
  echo "Cannot fetch the Debian sources of ${names%, }: $*" >&2
  exit 1
}

version_of() { cat "$dest/$1/.rivori-debian-version" 2>/dev/null || true; }

missing=()
for p in "${packages[@]}"; do
  [[ -n $(version_of "$p") ]] || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  for p in "${packages[@]}"; do echo "$p $(version_of "$p") (Debian source, fetched before)"; done
  exit 0
fi

command -v dpkg-source >/dev/null || fail "dpkg-source is missing (package dpkg-dev; scripts/install-deps.sh --test installs it)"

# --- The release and the mirror the system's apt takes it from ---------------------
codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
[[ -n $codename ]] || fail "cannot tell the Debian release (no VERSION_CODENAME in /etc/os-release)"

apt_dir=$dest/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dest/downloads"

# Prints one "URI<TAB>SUITE<TAB>SIGNED-BY" row per deb entry with the main component.
list_entries() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    awk '
      { sub(/#.*/, "") }
      $1 != "deb" { next }
      {
        signed = ""; i = 2
        if ($2 ~ /^\[/) {
          # options up to the closing bracket: [arch=amd64 signed-by=/path]
          opts = ""
          for (; i <= NF; i++) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } }
          gsub(/[\[\]]/, "", opts)
          n = split(opts, o, " ")
          for (k = 1; k <= n; k++) if (o[k] ~ /^signed-by=/) { signed = substr(o[k], 11) }
        }
        uri = $i; suite = $(i + 1)
        for (k = i + 2; k <= NF; k++) if ($k == "main") { print uri "\t" suite "\t" signed; break }
      }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    # deb822: paragraphs of "Field: value", continued on indented lines. An inline
    # Signed-By key is written beside the private source list.
    awk -v keydir="$apt_dir" -v base="$(basename "$file" .sources)" '
      function flush(   n, u, s, k, has_main, is_deb, signed, keyfile) {
        if (types != "" && tolower(enabled) != "no") {
          is_deb = 0; n = split(types, t, " "); for (k = 1; k <= n; k++) if (t[k] == "deb") is_deb = 1
          has_main = 0; n = split(comps, c, " "); for (k = 1; k <= n; k++) if (c[k] == "main") has_main = 1
          signed = signedby
          if (signed ~ /BEGIN PGP/) {
            keyfile = keydir "/" base "-" NR ".asc"
            printf "%s", keybody > keyfile; close(keyfile); signed = keyfile
          }
          gsub(/ +/, ",", signed)
          if (is_deb && has_main) {
            nu = split(uris, us, " "); ns = split(suites, ss, " ")
            for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) print us[u] "\t" ss[s] "\t" signed
          }
        }
        types = uris = suites = comps = signedby = keybody = enabled = ""; field = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ {
        line = $0; sub(/^[ \t]+/, "", line)
        if (field == "signed-by") { if (line == ".") line = ""; keybody = keybody line "\n"; signedby = signedby " " line }
        else if (field == "uris") uris = uris " " line
        else if (field == "suites") suites = suites " " line
        else if (field == "components") comps = comps " " line
        else if (field == "types") types = types " " line
        next
      }
      {
        field = tolower($0); sub(/:.*/, "", field)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        if (field == "types") types = value
        else if (field == "uris") uris = value
        else if (field == "suites") suites = value
        else if (field == "components") comps = value
        else if (field == "enabled") enabled = value
        else if (field == "signed-by") { signedby = value; keybody = (value == "" ? "" : value "\n") }
      }
      END { flush() }' "$file"
  done
}

# This release's own suites: the release itself and its point-release updates (the
# security archive, backports and other releases stay out: fixes from the security
# archive reach the release with its next point release).
source_lines=()
mirror_shown=""
while IFS=$'\t' read -r uri suite signed; do
  case $suite in
    "$codename" | "$codename-updates") ;;
    *) continue ;;
  esac
  [[ -z ${RIVORI_DEBIAN_MIRROR:-} ]] || uri=$RIVORI_DEBIAN_MIRROR
  if [[ -z $signed && -f /usr/share/keyrings/debian-archive-keyring.gpg ]]; then
    signed=/usr/share/keyrings/debian-archive-keyring.gpg
  fi
  line="deb-src${signed:+ [signed-by=$signed]} $uri $suite main"
  [[ " ${source_lines[*]-} " == *" $line "* ]] || source_lines+=("$line")
  [[ -n $mirror_shown ]] || mirror_shown="$uri $suite"
done < <(list_entries)
if [[ -n ${RIVORI_DEBIAN_MIRROR:-} && ${#source_lines[@]} -eq 0 ]]; then
  source_lines+=("deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $RIVORI_DEBIAN_MIRROR $codename main")
  mirror_shown="$RIVORI_DEBIAN_MIRROR $codename"
fi
((${#source_lines[@]})) || fail "no apt source for Debian $codename main found in /etc/apt/sources.list(.d)"
printf '%s\n' "${source_lines[@]}" > "$apt_dir/sources.list"

# --- Download (checked by apt against the signed index) and unpack -----------------
apt_options=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o Acquire::Languages=none
  -o Acquire::IndexTargets::deb::Packages::DefaultEnabled=false
  -o Acquire::http::Timeout=30
  -o Acquire::https::Timeout=30
  -o Acquire::Retries=1
)
log=$apt_dir/apt.log
: > "$log"
# apt itself downloads as the unprivileged _apt user when it runs as root.
if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then
  chown _apt "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dest/downloads" 2>/dev/null || true
fi

if ! apt-get "${apt_options[@]}" update >>"$log" 2>&1 || grep -q '^\(E\|W\): \(Failed\|Some index\)' "$log"; then
  fail "no index from $mirror_shown (no network?); apt's messages: $log"
fi
if ! (cd "$dest/downloads" && apt-get "${apt_options[@]}" source --download-only "${missing[@]}") >>"$log" 2>&1; then
  fail "the download from $mirror_shown failed (no network?); apt's messages: $log"
fi

for p in "${missing[@]}"; do
  # The newest .dsc of that source package among the downloads.
  dsc=$(ls -1 "$dest/downloads/${p}"_*.dsc 2>/dev/null | sort -V | tail -n 1)
  [[ -n $dsc ]] || fail "apt downloaded no $p source (see $log)"
  version=$(sed -n 's/^Version: *//p' "$dsc" | head -n 1)
  rm -rf "$dest/$p"
  if ! dpkg-source -x "$dsc" "$dest/$p" >>"$log" 2>&1; then
    fail "cannot unpack $(basename "$dsc") (see $log)"
  fi
  echo "$version" > "$dest/$p/.rivori-debian-version"
  echo "$p $version (Debian source from $mirror_shown)"
done
for p in "${packages[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] || echo "$p $(version_of "$p") (Debian source, fetched before)"
done
