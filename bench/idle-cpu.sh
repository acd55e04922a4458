#!/usr/bin/env bash
# CPU of the whole real program (host + WebKit processes) with the eye turning, per
# rendering path, in the background, minimised, with reduced motion and while speaking.
# SECONDS_PER_RUN=30, REPEAT=1 and CASES (e.g. shipped,reduced,speak) tune the runs;
# see bench/idle-cpu.js.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/idle-cpu.js
