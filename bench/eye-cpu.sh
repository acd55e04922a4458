#!/bin/sh
# CPU cost of the turning eye, as per cent of one core.
#
#   bench/eye-cpu.sh                      headless Chromium, 30 s normal + 30 s reduced motion
#   bench/eye-cpu.sh --engine webkit      the same in WebKitGTK without GPU, as the program runs
#   bench/eye-cpu.sh --state speak        hold the eye in its speaking pulse
#   bench/eye-cpu.sh --target page        the whole preview page instead of the eye alone
#   bench/eye-cpu.sh --cmd "build/rivori" any program's process tree (e.g. the real program)
#
# Without a display, WebKitGTK and --cmd runs get a virtual one (xvfb-run).
# Every option of bench/eye-cpu.js passes through; --help lists them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."

needs_display=no
both=--both
for arg in "$@"; do
  case "$arg" in
    webkit|--cmd) needs_display=yes ;;
    --reduced|--cmd|--help|-h) both= ;;
  esac
done

if [ "$needs_display" = yes ] && [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" node bench/eye-cpu.js $both "$@"
fi
exec node bench/eye-cpu.js $both "$@"
