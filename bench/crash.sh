#!/usr/bin/env bash
# Kills the real program (SIGKILL) at random moments while its page saves in a
# loop; prints how many rounds left a whole saved text. ROUNDS=200 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/crash.js
