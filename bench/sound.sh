#!/usr/bin/env bash
# Sound soak: sounds played and the longest stall of the page's thread, in the
# real program without a sound device, with a null sink and with the sound
# server killed mid-run. SOUNDS=n sets the number of sounds per run.
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/sound.js "$@"
