#!/usr/bin/env bash
# Stealth game: time to build a level, solvability check included (figures, not pass/fail).
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/stealth.js "$@"
