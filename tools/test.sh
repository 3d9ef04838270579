#!/usr/bin/env bash
# Installs, builds and runs every test. Tests that open a window run under Xvfb
# with Mesa's software renderer; sound tests use OpenAL Soft's wave writer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
"$top/tools/build.sh"
cd "$top/build"
export LIBGL_ALWAYS_SOFTWARE=1
# The whole-match tests type into real clients against real servers, and a
# real join waits on the server's account check with the master server: they
# run one at a time after the rest, so a busy machine does not starve them.
serial='^(CoopMatch[A-Za-z]*\.|JoinTest\.JoiningARealServer)'
# The rest spend much of their time waiting on sockets, child programs and
# screens: one more at a time than there are cores keeps the cores busy
# (on two cores 13.5 minutes became 9).
run="ctest --output-on-failure --timeout 600 --parallel $(($(nproc) + 1)) -E '$serial' &&
     ctest --output-on-failure --timeout 600 -R '$serial'"
if [ -z "${DISPLAY:-}" ]; then
  # Without -noreset the server resets whenever its last window closes, and a
  # test that reopens its window at that moment can lose its connection.
  # The server's own messages are shown when a test fails.
  status=0
  xvfb-run -a -e "$top/build/xvfb.log" -s "-screen 0 1280x1024x24 -noreset" bash -c "$run" || status=$?
  if [ "$status" != 0 ] && [ -s "$top/build/xvfb.log" ]; then
    echo "--- the X server's messages:"
    tail -n 40 "$top/build/xvfb.log"
  fi
  exit "$status"
fi
exec bash -c "$run"
