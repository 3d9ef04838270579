#!/usr/bin/env python3
"""The script machine against Lua 5.4 on the workload corpus (bench/vm_corpus).

Each workload runs as a whole process (script_corpus ours|lua FILE [TICKS]),
pinned to one core, ours and Lua's alternating, RUNS pairs (default 7). A
workload's ratio is the median of the pairs' CPU-time ratios (user + system,
ours / Lua's); the spread is the lowest and highest pair. Every run's output
must equal Lua's. For the list workloads the memory ratio compares the peak
resident size above an empty script's, each in its own language.

  bench/script_vm_corpus.py [--build DIR] [--runs N] [--cpu K] [WORKLOAD ...]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "vm_corpus")

# name: (our script, Lua's script, host ticks)
WORKLOADS = {
    "arith_int": ("arith_int.mc", "arith_int.lua", 0),
    "arith_mixed": ("arith_mixed.mc", "arith_mixed.lua", 0),
    "calls": ("calls.mc", "calls.lua", 0),
    "nested_calls": ("nested_calls.mc", "nested_calls.lua", 0),
    "fib": ("fib.mc", "fib.lua", 0),
    "loop_for": ("loop_for.mc", "loop_for.lua", 0),
    "loop_while": ("loop_while.mc", "loop_while.lua", 0),
    "loop_repeat": ("loop_repeat.mc", "loop_repeat.lua", 0),
    "lists": ("lists.mc", "lists.lua", 0),
    "text_append": ("text_append.mc", "text_append.lua", 0),
    "text_append_dotdot": ("text_append_dotdot.mc", "text_append_dotdot.lua", 0),
    "host_event": ("host_event.mc", "host_event.lua", 2000000),
    "game_wave": (os.path.join(TOP, "content/Bin/Config/Game Modes/wave.mc"), "game_wave.lua", 600000),
}
MEMORY = {"lists"}


def run(runner, cpu, kind, script, ticks):
    """CPU seconds, peak resident KiB and the output of one run."""
    args = ["taskset", "-c", str(cpu), runner, kind, script] + ([str(ticks)] if ticks else [])
    with tempfile.TemporaryFile() as out:
        pid = os.fork()
        if pid == 0:
            os.dup2(out.fileno(), 1)
            try:
                os.execvp(args[0], args)
            finally:
                os._exit(127)
        _, status, usage = os.wait4(pid, 0)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{kind} {os.path.basename(script)} failed ({os.waitstatus_to_exitcode(status)}):\n{text}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss, text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    ap.add_argument("workloads", nargs="*")
    a = ap.parse_args()
    runner = os.path.join(a.build, "bin", "script_corpus")
    names = a.workloads or list(WORKLOADS)

    empty = {}
    with tempfile.TemporaryDirectory() as tmp:
        for kind, ext, text in (("ours", ".mc", "var Nothing = 0;\n"), ("lua", ".lua", "Nothing = 0\n")):
            path = os.path.join(tmp, "empty" + ext)
            with open(path, "w") as f:
                f.write(text)
            empty[kind] = min(run(runner, a.cpu, kind, path, 0)[1] for _ in range(3))

    print(f"{'workload':<18} {'ratio':>6} {'spread':>13} {'ours s':>8} {'lua s':>8} {'memory':>7}")
    for name in names:
        ours_file, lua_file, ticks = WORKLOADS[name]
        ours_path = os.path.join(CORPUS, ours_file)
        lua_path = os.path.join(CORPUS, lua_file)
        ratios, ours_t, lua_t, ours_m, lua_m = [], [], [], [], []
        for _ in range(a.runs):
            lt, lm, lout = run(runner, a.cpu, "lua", lua_path, ticks)
            ot, om, oout = run(runner, a.cpu, "ours", ours_path, ticks)
            if oout != lout:
                sys.exit(f"{name}: outputs differ\n ours: {oout!r}\n lua:  {lout!r}")
            ratios.append(ot / lt)
            ours_t.append(ot)
            lua_t.append(lt)
            ours_m.append(om - empty["ours"])
            lua_m.append(lm - empty["lua"])
        memory = ""
        if name in MEMORY:
            memory = f"{statistics.median(ours_m) / max(1, statistics.median(lua_m)):7.2f}"
        print(f"{name:<18} {statistics.median(ratios):6.2f} {min(ratios):6.2f}-{max(ratios):<6.2f} "
              f"{statistics.median(ours_t):8.3f} {statistics.median(lua_t):8.3f} {memory:>7}", flush=True)


if __name__ == "__main__":
    main()
