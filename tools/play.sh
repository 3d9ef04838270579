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
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
if ! (exec 3<>/dev/tcp/127.0.0.1/57898) 2>/dev/null; then
  ./master_server --listen 127.0.0.1 --port 57898 --db "$top/build/game/master.db" >/dev/null &
  pids+=($!)
  sleep 1
fi
# The lobby chat (IRC) of the staged settings, 127.0.0.1:6667: Debian's
# ngircd with a configuration of its own beside the game.
ngircd=$(command -v ngircd || echo /usr/sbin/ngircd)
if [ -x "$ngircd" ] && ! (exec 3<>/dev/tcp/127.0.0.1/6667) 2>/dev/null; then
  cat > "$top/build/game/ngircd.conf" <<EOF
[Global]
Name = irc.rotfall.local
Info = Rotfall lobby
Listen = 127.0.0.1
Ports = 6667
PidFile = $top/build/game/ngircd.pid
[Options]
PAM = no
DNS = no
Ident = no
EOF
  "$ngircd" -n -f "$top/build/game/ngircd.conf" >/dev/null 2>&1 &
  pids+=($!)
fi
# The NAT check asks the STUN server of the staged settings (127.0.0.1:3478);
# without an answer each check waits out its time-out. Debian's stund
# answers it (a second address for its changed-address tests is 127.0.0.2);
# one that is already running keeps the port and ours just ends.
stund=$(command -v stund || echo /usr/sbin/stund)
if [ -x "$stund" ]; then
  "$stund" -h 127.0.0.1 -a 127.0.0.2 -p 3478 -o 3479 >/dev/null 2>&1 &
  pids+=($!)
fi
status=0
if [ -z "${DISPLAY:-}" ]; then
  export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ./Rotfall "$@" || status=$?
else
  ./Rotfall "$@" || status=$?
fi
exit "$status"
