#!/usr/bin/env bash
# CPU of the whole real program (host + WebKit processes) while idle with the eye
# turning, per rendering path and with reduced motion. SECONDS_PER_RUN=30 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/idle-cpu.js
