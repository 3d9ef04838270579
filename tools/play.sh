#!/usr/bin/env bash
# Installs, builds, stages and runs the game from the staged installation
# build/game (programs, cfg/, data/game.dat, logs/). Arguments go to the game,
# e.g. "./tools/play.sh -server 1" for a dedicated server. Without a display
# the game runs in a virtual one (Xvfb) with OpenAL Soft's silent output, as
# such a machine usually has no sound device either.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
"$top/tools/build.sh"
cd "$top/build/game"
if [ -z "${DISPLAY:-}" ]; then
  export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ./Rotfall "$@"
fi
exec ./Rotfall "$@"
