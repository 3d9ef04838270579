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
# The game needs its master server (accounts, server list); run our own on
# the default port for this session, its accounts kept beside the game.
master=""
if ! (exec 3<>/dev/tcp/127.0.0.1/57898) 2>/dev/null; then
  "$top/build/bin/master_server" --port 57898 --db "$top/build/game/master.db" >/dev/null &
  master=$!
  trap 'kill "$master" 2>/dev/null || true' EXIT
  sleep 1
fi
status=0
if [ -z "${DISPLAY:-}" ]; then
  export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
  xvfb-run -a -s "-screen 0 1280x1024x24" ./Rotfall "$@" || status=$?
else
  ./Rotfall "$@" || status=$?
fi
exit "$status"
