#!/usr/bin/env bash
# Installs the Debian package in a throwaway Debian root (made with mmdebstrap from
# the mirror apt uses), starts the program from its menu entry's command under Xvfb
# until its window shows, removes the package and checks that none of its files
# stay behind. Run by hand or by the release steps (it downloads a base system):
#   scripts/try-package.sh [build/package/rivori_*.deb] [bookworm|trixie]
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls build/package/rivori_*.deb | head -1)}
suite=${2:-bookworm}
[[ -f $deb ]] || { echo "no package: run 'make deb' first" >&2; exit 1; }
deb=$(realpath "$deb")
name=$(basename "$deb")
start=$(date +%s)

# Inside the root, once the package is installed: start the menu entry's command as a
# plain user would, wait for the window, then remove the package and look for leftovers.
cat > /tmp/rivori-try-inside.sh <<'INSIDE'
#!/bin/sh
set -eu
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/com.vezodarevuv.rivori.desktop)
useradd -m reader
su reader -c "xvfb-run -a -s '-screen 0 1600x900x24' sh -c '$exec_line & pid=\$!; for i in \$(seq 1 120); do
    if xdotool search --onlyvisible --name \"^RIVORI\$\" >/dev/null 2>&1; then echo \"window shown after \$i half-seconds\"; kill \$pid; exit 0; fi
    sleep 0.5; done; echo \"no window\"; kill \$pid; exit 1'"
dpkg -L rivori | while read -r f; do [ -f "$f" ] && echo "$f"; done > /tmp/files
apt-get purge -y -qq rivori >/dev/null
left=0
while read -r f; do if [ -e "$f" ]; then echo "left behind: $f"; left=1; fi; done < /tmp/files
[ -d /home/reader/.local/share/com.vezodarevuv.rivori ] && echo "the user's data folder stays, as it should"
exit $left
INSIDE

mmdebstrap --variant=apt --include=xvfb,xauth,xdotool,ca-certificates \
  --customize-hook="copy-in $deb /tmp" \
  --customize-hook='copy-in /tmp/rivori-try-inside.sh /tmp' \
  --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/$name" \
  --customize-hook='chroot "$1" sh /tmp/rivori-try-inside.sh' \
  "$suite" /dev/null
echo "installed, started, removed cleanly on $suite in $(( $(date +%s) - start )) s"
