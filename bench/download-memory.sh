#!/usr/bin/env bash
# Peak memory of the whole program while the page downloads 1 MB and 50 MB through
# the host's fetch (SIZES, ROUNDS tune it); see bench/download-memory.js.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/download-memory.js "$@"
