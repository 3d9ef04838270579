#!/usr/bin/env bash
# Plays whole matches with the sanitizer build (build-asan/: AddressSanitizer
# and UndefinedBehaviorSanitizer): master server, dedicated server and
# clients all run sanitized, and each report a program writes fails the test
# that ran it (tests/e2e/coop_match_test.cpp, run from build/ with
# ROTFALL_E2E_GAME naming the sanitized installation). A build of its own
# and programs several times slower: not part of tools/test.sh; run it by
# hand or in an optional CI job. The argument is a test filter, by default
# the match with a frozen client.
#   tools/sanitize-match.sh                 # CoopMatch.AFrozenClient*
#   tools/sanitize-match.sh 'CoopMatch.*'
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
cd "$top"
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
jobs="${JOBS:-2}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$jobs" --target rotfall_tests
# Unoptimised: the build is quicker and the reports' frames are exact.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DROTFALL_SANITIZE=ON -DROTFALL_TESTS=OFF -DROTFALL_BENCH=OFF >/dev/null
# The content tools run sanitized while the build packs the game; what they
# leave allocated at their exit is no report of a match.
ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan --parallel "$jobs" --target game
# LeakSanitizer looks for leaks at exit, after the window closed and libGL
# unloaded Mesa's driver: what the driver keeps in its own globals (two
# 56-byte blocks of its first drawing) then looks leaked, in no module. The
# game of this run starts with the driver preloaded, so it stays mapped and
# is seen as held. build-asan/game-lsan is the staged game with that start.
game="$top/build-asan/game"
driver="/usr/lib/$(c++ -print-multiarch)/dri/swrast_dri.so"
asan=$(ldd "$game/Rotfall" | awk '/libasan/ {print $3}')
if [ -f "$driver" ] && [ -n "$asan" ]; then
  wrapped="$top/build-asan/game-lsan"
  rm -rf "$wrapped"
  mkdir -p "$wrapped"
  for entry in "$game"/*; do
    [ "$(basename "$entry")" = Rotfall ] || ln -s "$entry" "$wrapped/"
  done
  cp "$game/Rotfall" "$wrapped/Rotfall.bin"
  printf '#!/bin/sh\nLD_PRELOAD="%s %s${LD_PRELOAD:+ $LD_PRELOAD}" exec "$(dirname "$0")/Rotfall.bin" "$@"\n' \
    "$asan" "$driver" >"$wrapped/Rotfall"
  chmod +x "$wrapped/Rotfall"
  game="$wrapped"
fi
export ROTFALL_E2E_GAME="$game" LIBGL_ALWAYS_SOFTWARE=1
# What system libraries leave allocated at exit is theirs (see the file).
export LSAN_OPTIONS="suppressions=$top/tools/lsan-suppressions.txt:print_suppressions=0"
cd build
run="bin/rotfall_tests --gtest_filter='${1:-CoopMatch.AFrozenClient*}'"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c "$run"
fi
exec bash -c "$run"
