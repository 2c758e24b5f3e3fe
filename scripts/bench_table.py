#!/usr/bin/env python3
"""Makes the one table of scripts/bench.sh from the speed programs' JSON
results: each figure beside its anchor of the same run, the ratio, the target.
Usage: bench_table.py RESULTS_FOLDER OUTPUT.md"""
import json
import os
import sys

folder, output = sys.argv[1], sys.argv[2]


def load(name):
    try:
        return json.load(open(os.path.join(folder, name + ".json")))
    except (OSError, ValueError):
        return {}


def figure(program, benchmark, field="real_time", unit=None):
    """The median of the repetitions (or the single run) of a benchmark, in
    `unit` ("us" or "ms") when given."""
    values = []
    for b in load(program).get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        if b.get("run_name", b.get("name", "")).split("/")[0] != benchmark:
            continue
        if field not in b:
            continue
        value = b[field]
        if field in ("real_time", "cpu_time") and unit:
            scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
            value = value * scale / (1e3 if unit == "ms" else 1)
        values.append(value)
    if not values:
        return None
    values.sort()
    return values[len(values) // 2]


rows = []


def row(what, value, unit, anchor_what, anchor, target):
    if value is None:
        shown, ratio = "not measured", ""
    else:
        shown = f"{value:.3g} {unit}".strip()
        ratio = f"{value / anchor:.2f}x" if anchor not in (None, 0) else ""
    anchor_shown = "" if anchor is None else f"{anchor:.3g} {unit}".strip()
    rows.append((what, shown, anchor_what, anchor_shown, ratio, target))


ps = load("ps").get("ps_ms")
row("monitor refresh, 50 windowed processes, 10 stored (one refresh message)",
    figure("tasks_bench", "MonitorRefresh", unit="ms"), "ms",
    "`ps -eLo pid,tid,ni`", ps, "< 5 ms")
row("stored program start to its level applied (median)",
    figure("tasks_bench", "StartToApplied", unit="ms"), "ms",
    "the 20 s timer alone (up to)", 20000.0, "< 50 ms")
usage = figure("tasks_bench", "CpuUsageHalfCore", field="usage")
row("CPU figure of a half-core burner", usage, "%",
    "the kernel's accounting of the burner", 50.0, "within 5 of 50")
row("idle monitor: wake-ups off the ticks over 60 s",
    figure("tasks_bench", "IdleMonitor", field="offtick_wakeups"), "",
    "", None, "0")
row("idle monitor: context switches per tick",
    figure("tasks_bench", "IdleMonitor", field="switches_per_tick"), "",
    "", None, "lower than before")
row("idle monitor: resident memory",
    figure("tasks_bench", "IdleMonitor", field="rss_kb"), "KB", "", None, "flat")
row("`SendMessage` to another process",
    figure("window_bench", "BM_SendMessageToAnotherProcess", unit="us"), "us",
    "X ClientMessage ping-pong of two plain clients",
    figure("window_bench", "BM_XClientMessagePingPong", unit="us"), "within 1.5x")
row("`PaintPage` of the task page",
    figure("tuner_bench", "BM_PaintTaskPage", unit="ms"), "ms",
    "one full-screen frame copy (`BitBlt`)",
    figure("gdi_bench", "BM_BitBltFullScreen", unit="ms"), "")
row("JPEG loading (`SHLoadImageFile`)",
    figure("gdi_bench", "BM_LoadJpegShLoadImageFile", unit="ms"), "ms",
    "libjpeg-turbo alone", figure("gdi_bench", "BM_LoadJpegLibjpegAlone", unit="ms"), "")
row("registry read (`ReadMachineValue`, DWORD)",
    figure("support_bench", "BM_ReadMachineValueDword", unit="us"), "us",
    "the same SQLite statement alone",
    figure("support_bench", "BM_SqliteStatementAlone", unit="us"), "")

lines = ["| figure | value | anchor | anchor value | ratio | target |",
         "|---|---|---|---|---|---|"]
for r in rows:
    lines.append("| " + " | ".join(r) + " |")
table = "\n".join(lines)
print(table)
with open(output, "w") as out:
    out.write("# Performance\n\n")
    out.write("Written by `scripts/bench.sh` (an -O2 build, on the machine it ran on); "
              "each figure stands beside its anchor measured in the same run.\n\n")
    out.write(table + "\n")
