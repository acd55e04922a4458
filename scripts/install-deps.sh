#!/usr/bin/env bash
# Installs what the build (and, with --test, the test suites) need: Debian
# packages that are missing, then the page's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# espeak-ng, sox and lame make the assistant's voice clips during the build.
packages=(build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libgtest-dev nodejs npm espeak-ng sox lame)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(xvfb xauth xdotool openbox chromium x11-utils imagemagick fonts-dejavu-core
    python3-gi gir1.2-webkit2-4.1 pulseaudio
    # the Debian package and its checks
    dpkg-dev fakeroot librsvg2-bin desktop-file-utils appstream lintian dbus-daemon dbus-bin
    # the core cross-built for Windows and its tests run under Wine
    g++-mingw-w64-x86-64-posix googletest wine wine64)
fi

missing=()
for p in "${packages[@]}"; do
  # nodejs/npm may come from elsewhere; a working command is enough.
  if [[ $p == nodejs ]] && command -v node >/dev/null; then continue; fi
  if [[ $p == npm ]] && command -v npm >/dev/null; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages, pinned by package-lock.json.
if [[ ! -d node_modules || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

# The speech recogniser's library is served with the page but never committed.
mkdir -p ui/vendor
if ! cmp -s node_modules/vosk-browser/dist/vosk.js ui/vendor/vosk.js; then
  cp node_modules/vosk-browser/dist/vosk.js ui/vendor/vosk.js
fi
# So is the zip reader that turns downloaded model archives into the recogniser's form.
if ! cmp -s node_modules/fflate/umd/index.js ui/vendor/fflate.js; then
  cp node_modules/fflate/umd/index.js ui/vendor/fflate.js
fi
