#!/usr/bin/env bash
# The host's unit tests built with AddressSanitizer (and its leak checker) and
# UndefinedBehaviorSanitizer in their own build folder, then run: any report fails.
# Only the core and its tests are built there: no window, no voice clips.
#   scripts/sanitize.sh            build into build-asan/ and run every host test
#   scripts/sanitize.sh -R regex   only the tests ctest selects with -R
set -euo pipefail
cd "$(dirname "$0")/.."

build=${SANITIZE_BUILD:-build-asan}
jobs=${JOBS:-$(nproc)}
# -O1 keeps the tests quick without hiding the reports; line tables (-g1, in place of the
# Debug type's full -g, which only costs compile time) name the lines in them.
flags="-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"

# Every report ends the program that made it with an error; leaks are checked at exit.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/host/tests/sanitize/lsan.supp:print_suppressions=0"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DRIVORI_GUI=OFF -DRIVORI_VOICES=OFF \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
