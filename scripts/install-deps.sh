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
    # the desktop's accessibility bus and a client, to walk what a screen reader sees
    at-spi2-core python3-pyatspi
    # certificates for the local stand-ins of internet services
    openssl
    # the Debian package and its checks
    dpkg-dev fakeroot librsvg2-bin desktop-file-utils appstream lintian dbus-daemon dbus-bin
    # the core cross-built for Windows and its tests run under Wine; its brotli and libcurl
    # are built from Debian's source packages, which dpkg-source (dpkg-dev, above) unpacks
    g++-mingw-w64-x86-64-posix googletest wine wine64 dpkg-dev)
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

# The test suites need Node.js 20 or newer (its test runner's options and mock clock);
# Debian 12 ships 18. Where the system's is older, the official Node.js build published
# on the npm registry (package node-linux-<arch>, pinned and checked against its digest)
# is unpacked into .node/, which the Makefile puts first on PATH.
node_version=20.20.0
declare -A node_sha512=(
  [x64]=249228fa06b7bede1974a3d157449e785bb7a9733b954bae058025af5816e8f747eb47b9edba66af835b3f902027824f9a2ff78a3af092217872c344a01b7c28
  [arm64]=f0d771f3630394de6796fc623a62151cb28165ab5d27d6b45d277d619de744ef506c9b762c3cf7d56f5b466ab990851796db5480c80ef9c92840f15377b68fd2
)
node_major() { PATH=$1 node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
system_path=${PATH//"$PWD/.node/bin:"/}
if (($(node_major "$system_path") < 20)) && [[ $(.node/bin/node --version 2>/dev/null) != "v$node_version" ]]; then
  case $(uname -m) in x86_64) arch=x64 ;; aarch64) arch=arm64 ;; *) arch=none ;; esac
  if [[ -z ${node_sha512[$arch]:-} ]]; then
    echo "Node.js 20 or newer is needed; please install it for $(uname -m)" >&2
    exit 1
  fi
  echo "Node.js $(PATH=$system_path node --version) is too old: fetching Node.js $node_version from the npm registry"
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  (cd "$download" && PATH=$system_path npm pack --silent --loglevel=error "node-linux-$arch@$node_version" >/dev/null)
  tarball="$download/node-linux-$arch-$node_version.tgz"
  if [[ $(sha512sum "$tarball" | cut -d' ' -f1) != "${node_sha512[$arch]}" ]]; then
    echo "node-linux-$arch@$node_version does not match its pinned digest: not used" >&2
    exit 1
  fi
  rm -rf .node
  mkdir -p .node/bin
  tar -xzf "$tarball" -C .node/bin --strip-components=2 package/bin/node
fi
if (($(node_major "$system_path") >= 20)); then rm -rf .node; fi

# The page's packages, pinned by package-lock.json. npm runs on the system's Node.js,
# which trusts the system's certificate store (the one from the registry carries its own).
# The install is redone when the lock file's content changed (a checkout's newer file time alone says nothing).
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -d node_modules || $(cat node_modules/.rivori-lock 2>/dev/null) != "$lock_sum" ]]; then
  PATH=$system_path npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_sum" > node_modules/.rivori-lock
fi

# The page's libraries (the speech recogniser, the zip reader) are packed by the build
# straight from node_modules. Earlier set-ups copied them into ui/vendor/, where they
# would now shadow the installed ones: those copies go.
rm -f ui/vendor/vosk.js ui/vendor/fflate.js
if [[ -d ui/vendor ]]; then rmdir ui/vendor 2>/dev/null || true; fi
