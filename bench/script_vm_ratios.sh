#!/bin/sh
# The script machine against Lua 5.4: runs the benchmark's workloads N times
# (default 5) and prints the median of each workload's ratio ours / Lua.
#   bench/script_vm_ratios.sh [build dir] [runs]
build=${1:-build}
runs=${2:-5}
out=$(mktemp)
i=0
while [ "$i" -lt "$runs" ]; do
  "$build/bin/rotfall_bench" --benchmark_filter='BM_(Ours|Lua)_' --benchmark_min_time=0.2 2>/dev/null |
    awk '/^workload/ { on = 1; next } on && NF == 4 { print $1, $4 }' >>"$out"
  i=$((i + 1))
done
sort -k1,1 -k2,2n "$out" | awk '
  { v[$1] = v[$1] " " $2; n[$1]++ }
  END { for (w in v) { split(substr(v[w], 2), a, " "); printf "%-12s median %6.2f  (runs:%s)\n", w, a[int((n[w] + 1) / 2)], v[w] } }' | sort
rm -f "$out"
