#!/usr/bin/env python3
"""Makes the one table of scripts/bench.sh from the speed programs' JSON
results: each figure beside its anchor of the same run, the ratio, the target.
Usage: bench_table.py RESULTS_FOLDER OUTPUT.md"""
import json
import os
import sys

folder, output = sys.argv[1], sys.argv[2]


def load(name):
    """NAME.json, with the benchmarks of NAME.2.json, NAME.3.json and so on
    (the same program's other processes) added to its own. A process whose
    file is missing or damaged leaves out only its own results."""
    def read(path):
        try:
            with open(path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None
    first = read(os.path.join(folder, name + ".json")) or {}
    prefix = name + "."
    others = [f for f in os.listdir(folder)
              if f.startswith(prefix) and f.endswith(".json") and f[len(prefix):-5].isdigit()]
    for other in sorted(others, key=lambda f: int(f[len(prefix):-5])):
        first.setdefault("benchmarks", []).extend(
            (read(os.path.join(folder, other)) or {}).get("benchmarks", []))
    return first


def figure(program, benchmark, field="real_time", unit=None, args=()):
    """The median of the repetitions (or the single run, or the processes) of
    a benchmark with the given arguments, in `unit` ("us" or "ms") for a
    time; None when the run is missing or ended with an error."""
    found = sorted(values(program, benchmark, field, args, unit))
    return found[len(found) // 2] if found else None


def values(program, benchmark, field, args=(), unit=None):
    """Each repetition's (or process's) value of `field`."""
    found = []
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
        found.append(value)
    return found


def shown(value, unit):
    if value is None:
        return "not measured"
    text = f"{value:,.0f}" if abs(value) >= 1000 else f"{value:.3g}"
    return f"{text} {unit}".strip()


rows = []
# A ratio is trusted when another run would find it within this many percent
# of it: the half width of its median's 95 % band (tests/bench/in_turn.h).
# Two runs whose ratios are both trusted then agree within twice the band.
TRUSTED_BAND = 5.0


def band(program, benchmark, args=()):
    """How far a ratio taken in turn could move in another run, in percent;
    None without one. Over several processes, the wider of the pairs' band
    and half the range of the processes' ratios around their median."""
    pairs = figure(program, benchmark, field="spread", args=args)
    ratios = sorted(values(program, benchmark, "ratio", args))
    if pairs is None or len(ratios) < 3:
        return pairs
    middle = ratios[len(ratios) // 2]
    processes = 100 * (ratios[-1] - ratios[0]) / 2 / middle if middle else 0
    return max(pairs, processes)


def row(what, value, unit, anchor_what, anchor, target, anchor_unit=None, within=None,
        measured_ratio=None):
    """One line; the ratio is the one measured in turn (the median of the
    pairs' ratios), else figure / anchor when both were measured, with how
    far it could move; more than TRUSTED_BAND marks the ratio as not to be
    trusted."""
    ratio = ""
    if measured_ratio is None and value is not None and anchor not in (None, 0):
        measured_ratio = value / anchor
    if measured_ratio:
        ratio = f"{measured_ratio:.2f}x"
        if within is not None:
            ratio += f" ±{within:.0f}%" if within >= 1 else " ±<1%"
            if within > TRUSTED_BAND:
                ratio += " (too noisy to trust)"
    anchor_shown = "" if not anchor_what else shown(anchor, anchor_unit or unit)
    rows.append((what, shown(value, unit), anchor_what, anchor_shown, ratio, target))


def in_turn(what, program, benchmark, unit, anchor_what, target, args=()):
    """A row of a figure and its anchor taken in turn (tests/bench/in_turn.h)."""
    row(what, figure(program, benchmark, field="figure", args=args), unit, anchor_what,
        figure(program, benchmark, field="anchor", args=args), target,
        within=band(program, benchmark, args),
        measured_ratio=figure(program, benchmark, field="ratio", args=args))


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
in_turn("monitor refresh, 50 windowed processes, 10 stored (one refresh message)",
        "tasks_refresh", "MonitorRefreshInTurn", ms,
        "every thread's nice value read from `/proc` (what `ps -eLo pid,tid,ni` reads)", "< 5 ms")
row("stored program start to its level applied (mean of 20)",
    figure("tasks_bench", "StartToApplied", unit=ms), ms,
    "the monitor's 20 s timer (its period, not measured)", 20000.0, "< 50 ms")
in_turn("priority tap to the monitor's return", "taskops_bench", "BM_PriorityTapInTurn", ms,
        "the same waits done plainly: a bare send to the same monitor, a file of the same size "
        "replaced and flushed, every thread's nice value read from `/proc`", "< 20 ms")
in_turn("file browser opening `\\Windows` with 2,000 files, to its first paint",
        "filebrowser_bench", "BM_OpenFolderInTurn", ms, "a plain listing of the same folder",
        "< 100 ms")

# The task page's CPU figure (share of the whole machine).
cores = figure("cpu_bench", "BM_CpuFigureHalfCore", field="cores")
row(f"CPU figure of a half-core burner ({cores:.0f} cores: 50 / cores when idle)"
    if cores else "CPU figure of a half-core burner",
    figure("cpu_bench", "BM_CpuFigureHalfCore", field="usage"), "%",
    "the kernel's run time of the burner over the same calls",
    figure("cpu_bench", "BM_CpuFigureHalfCore", field="kernel"), "within 5 points")

# Windows, painting, images.
in_turn("`SendMessage` to another process", "window_bench", "BM_SendBesidePingPong", us,
        "X ClientMessage ping-pong of two plain clients", "within 1.5x")
in_turn("`PaintPage` of the task page, 20 tasks, 480 x 640", "tuner_paint", "BM_PaintInTurn", ms,
        "one copy of a 480 x 640 frame (`memcpy`)", "within 10x")
in_turn("JPEG loading (`SHLoadImageFile`)", "gdi_bench", "BM_LoadJpegInTurn", ms,
        "libjpeg-turbo alone", "")
in_turn("Benchmark's VID #4: 300 fills of a 240 x 320 window's context", "window_dc_bench",
        "BM_Fill300InTurn", ms, "the same fills into a memory context", "within 1.5x")
in_turn("the same fills, each shown at once (`GdiFlush` after each)", "window_dc_bench",
        "BM_Fill300EachShownInTurn", ms,
        "a plain X client putting the same 300 frames to a window of its own", "")
for w, h in ((240, 320), (480, 640)):
    in_turn(f"Benchmark snapshot JPEG encode, {w} x {h}", "benchmark_bench",
            "BM_SnapshotEncodeInTurn", ms, "libjpeg-turbo alone", "", args=(w, h))

# The registry.
in_turn("registry read (`ReadMachineValue`, DWORD)", "support_bench", "BM_RegistryReadInTurn", us,
        "the same SQLite statement alone", "")

# Zestaro's start: its first paint does not wait for the CPU sample of the
# task list, which ends from the message loop a moment later.
for running in (2, 50):
    in_turn(f"`Zestaro` start to first paint, {running} running programs", "tuner_bench",
            "BM_StartToFirstPaint", ms, "a bare X client's start to its first Expose",
            "within 3x", args=(running,))
    row(f"`Zestaro` first paint to the CPU figures filled in, {running} running programs",
        figure("tuner_bench", "BM_StartToFirstPaint", field="cpu_filled_ms", args=(running,)), ms,
        "", None, "< 300 ms")

# On a person's own desktop (Xvfb with openbox): the monitor learns of a new
# program from its window's map, and Zestaro starts as an ordinary window.
in_turn("desktop: stored program start to its level applied", "desktop_bench",
        "BM_DesktopStartToApplied", ms, "a bare X client's start to its first Expose",
        "< 50 ms")
in_turn("desktop: `Zestaro` start to first paint", "desktop_bench",
        "BM_DesktopStartToFirstPaint", ms, "a bare X client's start to its first Expose",
        "within 3x")

# Tweaks and memory.
in_turn("`DeleteBrowserFiles`, 10,000 files", "tweaks_bench", "BM_DeleteBrowserFiles", ms,
        "the same tree's files deleted with `readdir`, `fstatat` and `unlinkat`", "")
# The time from Yes to the result box beside the same programs closed by a
# bare X client, on the same device.
in_turn("`CloseAllApps` with 30 programs, from Yes to \"mem freed\"", "tweaks_close",
        "BM_CloseAllApps", ms,
        "the same 30 programs asked to close by a bare X client (`WM_DELETE_WINDOW`) until "
        "their windows are gone", "< 500 ms")

# Devices side by side: thirty headless devices started at once, each with
# Zestaro, beside thirty bare Xvfb servers started the same way.
in_turn("thirty headless devices started side by side, each to Zestaro's window", "devices_bench",
        "BM_ThirtyDevicesStart", ms,
        "thirty bare Xvfb servers of the same screen started at once, each until it takes clients",
        "< 5,000 ms")
row("thirty devices side by side: resident memory of each (Pss)",
    figure("devices_bench", "BM_ThirtyDevicesStart", field="device_pss_mb"), "MB", "", None,
    "< 120 MB")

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
    return (f" (more runnable work than its {cores} cores in the minutes before, its own "
            "earlier runs or other work: times are longer than on a quiet machine and the "
            "ratios are the figures to compare)")

def layout_words(run):
    """How the programs' addresses were laid out."""
    if run.get("layout") == "fixed":
        return ("Every program runs at the same addresses each time (`setarch -R`, "
                "address-space randomisation off): where a process's buffers lay "
                "otherwise moved the page's paint and the window's fills by a fifth "
                "from one process to the next. ")
    if run.get("layout") == "random":
        return ("This system did not let the programs run at fixed addresses, so where "
                "a process's buffers lay moves the page's paint and the window's fills "
                "from one process to the next. ")
    return ""

with open(output, "w") as out:
    out.write("# Performance\n\n")
    out.write("Written by `scripts/bench.sh`: an -O2 build (RelWithDebInfo) in `build-bench/`, "
              "the speed programs of `tests/bench/` run one after the other, each figure "
              "taken in turn with its anchor in the same loop.\n\n")
    if run:
        out.write(f"Run of {run.get('date', '?')} on {run.get('machine', '?')}"
                  f"{' (quick: without the 60 s idle monitor)' if run.get('quick') else ''}, "
                  f"{run.get('seconds', '?')} s in all. How busy the machine was: "
                  f"load average {run.get('load_before', '?')} before the run, "
                  f"{run.get('load_after', '?')} after it"
                  f"{busy(run)}.\n\n")
    out.write(table + "\n")
    out.write("\nA figure and its anchor are taken in turn, one right after the other in the "
              "same loop and each first in every other pair, so that a change in the "
              "machine's load falls on both alike; the first pairs of each benchmark are "
              "left out. Each pair gives a ratio, and the ratio shown is the median of the "
              "pairs' ratios (the value and the anchor value are the medians of each, for "
              "reading). Beside the ratio stands how far another run could find it: half "
              "the width of the median's 95 % band, from the ranks of the pairs' ratios; "
              f"more than {TRUSTED_BAND:.0f} % marks a ratio too noisy to trust. "
              f"{layout_words(run)}The page's paint and the window's fills, which moved "
              "with the machine from one minute to the next, are taken at seven moments "
              "through the run, one process each: their ratio is the median of the seven, "
              "and its band at least half their range. Where no anchor can be measured "
              "(the idle monitor, the monitor's timer, the time to the CPU figures) the "
              "target stands alone. A time that ends when a program writes a line or a "
              "file (a start, a closing) ends at the moment the benchmark woke to that "
              "write, before it reads the file: on a shared core the program's next work "
              "could otherwise hold that read up. The distribution's Google Benchmark "
              "library calls itself a debug build; it only times the code around it, "
"which is built at -O2.\n")
