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
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROTFALL_SANITIZE=ON -DROTFALL_TESTS=OFF \
  -DROTFALL_BENCH=OFF >/dev/null
cmake --build build-asan --parallel "$jobs" --target game
export ROTFALL_E2E_GAME="$top/build-asan/game" LIBGL_ALWAYS_SOFTWARE=1
cd build
run="bin/rotfall_tests --gtest_filter='${1:-CoopMatch.AFrozenClient*}'"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$run"
fi
exec bash -c "$run"
