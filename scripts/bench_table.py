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
        with open(os.path.join(folder, name + ".json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def figure(program, benchmark, field="real_time", unit=None, args=()):
    """The median of the repetitions (or the single run) of a benchmark with
    the given arguments, in `unit` ("us" or "ms") for a time; None when the
    run is missing or ended with an error."""
    values = []
    for b in load(program).get("benchmarks", []):
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        parts = b.get("run_name", b.get("name", "")).split("/")
        if parts[0] != benchmark or parts[1:1 + len(args)] != [str(a) for a in args]:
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


def shown(value, unit):
    if value is None:
        return "not measured"
    text = f"{value:,.0f}" if abs(value) >= 1000 else f"{value:.3g}"
    return f"{text} {unit}".strip()


rows = []


def row(what, value, unit, anchor_what, anchor, target, anchor_unit=None):
    """One line; the ratio is figure / anchor when both were measured."""
    ratio = ""
    if value is not None and anchor not in (None, 0):
        ratio = f"{value / anchor:.2f}x"
    anchor_shown = "" if not anchor_what else shown(anchor, anchor_unit or unit)
    rows.append((what, shown(value, unit), anchor_what, anchor_shown, ratio, target))


ms, us = "ms", "us"

# The monitor.
row("idle monitor: wake-ups off its 20 s ticks over 60 s",
    figure("tasks_bench", "IdleMonitor", field="offtick_wakeups"), "",
    "", None, "0")
row("idle monitor: context switches per tick",
    figure("tasks_bench", "IdleMonitor", field="switches_per_tick"), "",
    "", None, "")
row("idle monitor: resident memory",
    figure("tasks_bench", "IdleMonitor", field="rss_kb"), "KB", "", None, "flat")
row("monitor refresh, 50 windowed processes, 10 stored (one refresh message)",
    figure("tasks_bench", "MonitorRefresh", unit=ms), ms,
    "`ps -eLo pid,tid,ni`", load("ps").get("ps_ms"), "< 5 ms")
row("stored program start to its level applied (mean of 20)",
    figure("tasks_bench", "StartToApplied", unit=ms), ms,
    "the monitor's 20 s timer (its period, not measured)", 20000.0, "< 50 ms")
row("priority tap to the monitor's return",
    figure("taskops_bench", "BM_PriorityTapToMonitorReturn", unit=ms), ms,
    "a bare send to the same monitor",
    figure("taskops_bench", "BM_BareSendToMonitor", unit=ms), "< 20 ms")
row("file browser opening `\\Windows` with 2,000 files, to its first paint",
    figure("filebrowser_bench", "BM_OpenWindowsFolderToFirstPaint", unit=ms), ms,
    "a plain listing of the same folder",
    figure("filebrowser_bench", "BM_ListWindowsFolder", unit=ms), "< 100 ms")

# The task page's CPU figure (share of the whole machine).
cores = figure("cpu_bench", "BM_CpuFigureHalfCore", field="cores")
row(f"CPU figure of a half-core burner ({cores:.0f} cores: 50 / cores when idle)"
    if cores else "CPU figure of a half-core burner",
    figure("cpu_bench", "BM_CpuFigureHalfCore", field="usage"), "%",
    "the kernel's run time of the burner over the same calls",
    figure("cpu_bench", "BM_CpuFigureHalfCore", field="kernel"), "within 5 points")

# Windows, painting, images.
row("`SendMessage` to another process (taken in turn with its anchor, medians)",
    figure("window_bench", "BM_SendBesidePingPong", field="send_us"), us,
    "X ClientMessage ping-pong of two plain clients",
    figure("window_bench", "BM_SendBesidePingPong", field="pingpong_us"), "within 1.5x")
row("`SendMessage` to another process (each on its own, medians of 5)",
    figure("window_bench", "BM_SendMessageToAnotherProcess", unit=us), us,
    "X ClientMessage ping-pong of two plain clients",
    figure("window_bench", "BM_XClientMessagePingPong", unit=us), "")
row("`PaintPage` of the task page, 20 tasks, 480 x 640",
    figure("tuner_bench", "BM_PaintTaskPage", unit=ms), ms,
    "one copy of a 480 x 640 frame (`memcpy`)",
    figure("tuner_bench", "BM_FrameCopy", unit=ms), "")
row("JPEG loading (`SHLoadImageFile`)",
    figure("gdi_bench", "BM_LoadJpegShLoadImageFile", unit=ms), ms,
    "libjpeg-turbo alone", figure("gdi_bench", "BM_LoadJpegLibjpegAlone", unit=ms), "")
row("Benchmark's VID #4: 300 fills of a 240 x 320 window's context",
    figure("window_dc_bench", "BM_Fill300WindowDc", unit=ms), ms,
    "the same fills into a memory context",
    figure("window_dc_bench", "BM_Fill300MemoryDc", unit=ms), "within 1.5x")
row("the same fills, each shown at once (`GdiFlush` after each)",
    figure("window_dc_bench", "BM_Fill300WindowDcEachShown", unit=ms), ms,
    "the same fills into a memory context",
    figure("window_dc_bench", "BM_Fill300MemoryDc", unit=ms), "")
for w, h in ((240, 320), (480, 640)):
    row(f"Benchmark snapshot JPEG encode, {w} x {h}",
        figure("benchmark_bench", "BM_SnapshotEncode", unit=ms, args=(w, h)), ms,
        "libjpeg-turbo alone",
        figure("benchmark_bench", "BM_LibjpegAloneEncode", unit=ms, args=(w, h)), "")

# The registry.
row("registry read (`ReadMachineValue`, DWORD)",
    figure("support_bench", "BM_ReadMachineValueDword", unit=us), us,
    "the same SQLite statement alone",
    figure("support_bench", "BM_SqliteStatementAlone", unit=us), "")

# Zestaro's start.
for running in (2, 50):
    row(f"`Zestaro` start to first paint, {running} running programs "
        "(one 200 ms CPU sample included)",
        figure("tuner_bench", "BM_StartToFirstPaint", unit=ms, args=(running,)), ms,
        "a bare X client's start to its first Expose",
        figure("tuner_bench", "BM_StartToFirstPaint", field="bare_client_ms", args=(running,)),
        "")

# Tweaks and memory.
row("`DeleteBrowserFiles`, 10,000 files",
    figure("tweaks_bench", "BM_DeleteBrowserFiles", unit=ms), ms,
    "`find -type f -delete` of the same tree",
    figure("tweaks_bench", "BM_DeleteBrowserFiles", field="find_ms"), "")
# The time from Yes to the result box with the list rebuild's CPU sample
# taken out (the program's own figure), beside a key that opens the memory
# page, timed the same way on the same device.
row("`CloseAllApps` with 30 programs, from Yes to \"mem freed\" (CPU sample aside)",
    figure("tweaks_bench", "BM_CloseAllApps", unit=ms), ms,
    "one key opening the memory page, timed the same way",
    figure("tweaks_bench", "BM_CloseAllApps", field="key_ms"), "< 500 ms")

lines = ["| figure | value | anchor | anchor value | ratio | target |",
         "|---|---|---|---|---|---|"]
for r in rows:
    lines.append("| " + " | ".join(r) + " |")
table = "\n".join(lines)
print(table)

run = load("run")


def busy(run):
    """A word on a load above the cores: other work shared the machine."""
    try:
        load = float(str(run.get("load_before", "")).split()[0])
        cores = int(str(run.get("machine", "")).split()[0])
    except (ValueError, IndexError):
        return ""
    if load <= cores:
        return ""
    return (f" (more runnable work than its {cores} cores: other builds and tests shared the "
            "machine, so times are longer than on a quiet one and the ratios are the figures "
            "to compare)")

with open(output, "w") as out:
    out.write("# Performance\n\n")
    out.write("Written by `scripts/bench.sh`: an -O2 build (RelWithDebInfo) in `build-bench/`, "
              "the speed programs of `tests/bench/` run one after the other, each figure "
              "beside its anchor measured in the same run.\n\n")
    if run:
        out.write(f"Run of {run.get('date', '?')} on {run.get('machine', '?')}"
                  f"{' (quick: without the 60 s idle monitor)' if run.get('quick') else ''}, "
                  f"{run.get('seconds', '?')} s in all. How busy the machine was: "
                  f"load average {run.get('load_before', '?')} before the run, "
                  f"{run.get('load_after', '?')} after it"
                  f"{busy(run)}.\n\n")
    out.write(table + "\n")
    out.write("\nA figure of several repetitions is their median. A ratio is the figure "
              "divided by its anchor; where no anchor can be measured (the idle monitor, "
              "the monitor's timer, memory recovery) the target stands alone. The "
              "distribution's Google Benchmark library calls itself a debug build; it only "
              "times the code around it, which is built at -O2.\n")
