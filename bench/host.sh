#!/usr/bin/env bash
# Start-up time, memory and bridge round trip of the real program (figures, not pass/fail).
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/host.js "$@"
