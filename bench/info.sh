#!/bin/sh
# Time the page's news-feed reader holds the page: real-sized, largest accepted and refused bodies.
set -eu
cd "$(dirname "$0")/.."
exec node bench/info.js "$@"
