#!/usr/bin/env bash
# Checks the Debian package in the folder given: the desktop entry and AppStream
# metadata validate, lintian finds no errors, and the package holds exactly the
# expected files. Prints a plain pass/fail summary.
set -uo pipefail
folder=${1:?usage: check.sh PACKAGE_FOLDER}
deb=$(ls "$folder"/rivori_*.deb 2>/dev/null | head -1)
passed=0
failed=0
check() {
  local name=$1
  shift
  if output=$("$@" 2>&1); then
    echo "ok - $name"
    passed=$((passed + 1))
  else
    echo "not ok - $name"
    printf '%s\n' "$output" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
}

if [[ -z $deb ]]; then
  echo "not ok - the package was built (no rivori_*.deb in $folder)"
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"

check "the desktop entry validates" desktop-file-validate "$work/root/usr/share/applications/com.vezodarevuv.rivori.desktop"
check "the AppStream metadata validates" appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.vezodarevuv.rivori.metainfo.xml"

lintian_has_no_errors() {
  local report
  report=$(lintian --tag-display-limit 0 "$deb" 2>&1)
  printf '%s\n' "$report"
  ! grep -q '^E: ' <<<"$report"
}
check "lintian reports no errors" lintian_has_no_errors

expected_files() {
  cat <<'LIST'
./usr/bin/rivori-dashboard
./usr/share/applications/com.vezodarevuv.rivori.desktop
./usr/share/doc/rivori/changelog.gz
./usr/share/doc/rivori/copyright
./usr/share/icons/hicolor/128x128/apps/com.vezodarevuv.rivori.png
./usr/share/icons/hicolor/16x16/apps/com.vezodarevuv.rivori.png
./usr/share/icons/hicolor/24x24/apps/com.vezodarevuv.rivori.png
./usr/share/icons/hicolor/256x256/apps/com.vezodarevuv.rivori.png
./usr/share/icons/hicolor/32x32/apps/com.vezodarevuv.rivori.png
./usr/share/icons/hicolor/48x48/apps/com.vezodarevuv.rivori.png
./usr/share/icons/hicolor/64x64/apps/com.vezodarevuv.rivori.png
./usr/share/icons/hicolor/scalable/apps/com.vezodarevuv.rivori.svg
./usr/share/man/man1/rivori-dashboard.1.gz
./usr/share/metainfo/com.vezodarevuv.rivori.metainfo.xml
LIST
}
files_are_exactly_expected() {
  diff <(expected_files) <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
}
check "the package holds exactly the expected files" files_are_exactly_expected

depends_from_binary() {
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  grep -q 'libwebkit2gtk-4.1' <<<"$depends" && grep -q 'libgtk-3' <<<"$depends" && grep -q 'libcurl' <<<"$depends"
}
check "the dependencies are computed from the program's libraries" depends_from_binary

desktop_command_is_installed() {
  grep -qx 'Exec=rivori-dashboard' "$work/root/usr/share/applications/com.vezodarevuv.rivori.desktop" &&
    [[ -x $work/root/usr/bin/rivori-dashboard ]]
}
check "the menu entry starts the installed program" desktop_command_is_installed

echo "$passed passed, $failed failed"
((failed == 0))
