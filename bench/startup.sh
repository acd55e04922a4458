#!/usr/bin/env bash
# Start-up, memory and idle CPU side by side: a bare WebKitGTK window (blank, and with
# our page), the real program and Chromium with the same page, taking turns.
# ROUNDS=3, SETTLE=65 and MEASURE=20 tune the runs; see bench/startup.js.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/startup.js
