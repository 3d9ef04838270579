#!/bin/sh
# Processor time an idle dedicated server uses per second of wall time.
# Usage: bench/idle_server_cpu.sh [build/bin/Rotfall] [seconds]
set -eu
binary=$(realpath "${1:-build/bin/Rotfall}")
seconds=${2:-10}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/inst/cfg" "$dir/inst/data" "$dir/home"
: > "$dir/inst/cfg/console.cfg"
: > "$dir/inst/cfg/Rotfall.ini"
mkdir -p "$dir/inst/Bin/Config/Localization/English"
: > "$dir/inst/Bin/Config/Localization/English/English.ini"
cp "$binary" "$dir/inst/Rotfall"
env -u XDG_DATA_HOME HOME="$dir/home" ROTFALL_HEADLESS=1 "$dir/inst/Rotfall" -server 1 &
pid=$!
sleep 1  # start-up is not idle time
ticks=$(getconf CLK_TCK)
start=$(awk '{print $14 + $15}' "/proc/$pid/stat")
sleep "$seconds"
end=$(awk '{print $14 + $15}' "/proc/$pid/stat")
kill -TERM "$pid"
wait "$pid"
awk -v a="$start" -v b="$end" -v t="$ticks" -v s="$seconds" \
  'BEGIN { printf "idle server: %.4f s of processor time per s of wall time (%.2f%% of one core)\n", (b - a) / t / s, 100 * (b - a) / t / s }'
