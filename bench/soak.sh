#!/usr/bin/env bash
# Memory over a long day: a board of every widget type left untouched for 30 minutes,
# then churned for 30, with the process tree's memory printed each minute.
# UNTOUCHED_MIN and CHURN_MIN shorten or lengthen the halves; see bench/soak.js.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/soak.js
