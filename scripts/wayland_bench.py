#!/usr/bin/env python3
"""The suite's figures on a Wayland (sway) session, each beside its anchor
measured in the same run; started by scripts/test_wayland.sh --bench while
the suite runs there.

  level:  a stored program's start to its level applied (the monitor, on
          sway's window::new event), beside the same program's start to its
          first frame drawn (the bare client's own figure).
  close:  "Free memory" with 30 Wayland windows open, from its Yes to the
          last of them ended, beside a bare IPC client that sends the same
          close requests ([con_id=N] kill) until they are all gone.
  idle:   the idle monitor's wake-ups (context switches of all its threads)
          between two of its 20 s ticks.

Usage: wayland_bench.py CONFIG.json   (written by test_wayland.sh)
"""
import json
import os
import re
import socket
import statistics
import struct
import subprocess
import sys
import time

cfg = json.load(open(sys.argv[1]))
run_as = cfg["run_as"]  # the command prefix that runs a program as the person


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_REALTIME)


def nices(pid):
    values = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            values.append(int(fields[16]))  # nice: field 19, the 17th after ")"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        pass
    return values


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


def ipc(message_type, payload=b""):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(cfg["swaysock"])
    s.sendall(b"i3-ipc" + struct.pack("=II", len(payload), message_type) + payload)
    header = b""
    while len(header) < 14:
        header += s.recv(14 - len(header))
    length, _ = struct.unpack("=II", header[6:])
    body = b""
    while len(body) < length:
        body += s.recv(length - len(body))
    s.close()
    return json.loads(body)


def views(node, found):
    if node.get("pid") and node.get("type") in ("con", "floating_con"):
        found.append(node)
    for key in ("nodes", "floating_nodes"):
        for child in node.get(key, []):
            views(child, found)
    return found


def start_clients(program, count, app_id):
    procs = []
    for i in range(count):
        procs.append(subprocess.Popen(run_as + [program, "--app-id", app_id, "--title", f"{app_id}{i}"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL))
    for p in procs:
        p.stdout.readline()  # "first frame": the window shows
    return procs


def wait_gone(procs, limit_s=10):
    deadline = time.monotonic() + limit_s
    while any(alive(p.pid) for p in procs) and time.monotonic() < deadline:
        time.sleep(0.0005)
    for p in procs:
        p.wait(timeout=5)


def median_ms(values):
    return statistics.median(values) / 1e6


def bench_level(rounds=15):
    to_level, to_frame = [], []
    for _ in range(rounds):
        t0 = now_ns()
        p = subprocess.Popen(run_as + [cfg["stored_program"], "--app-id", "wlnotes", "--title", "notes"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        level_at = None
        deadline = time.monotonic() + 5
        while level_at is None and time.monotonic() < deadline:
            n = nices(p.pid)
            if n and all(v == cfg["stored_nice"] for v in n):
                level_at = now_ns()
            else:
                time.sleep(0.0002)
        line = p.stdout.readline().decode()
        frame_at = int(line.split()[-1]) if line.startswith("first frame") else None
        p.terminate()
        p.wait()
        if level_at is None or frame_at is None:
            sys.exit(f"wayland_bench: no {'level' if level_at is None else 'first frame'} "
                     f"(nices {nices(p.pid)}, line {line!r})")
        to_level.append(level_at - t0)
        to_frame.append(frame_at - t0)
    level, frame = median_ms(to_level), median_ms(to_frame)
    print(f"level at start:   start to level applied {level:7.1f} ms (median of {rounds})  "
          f"anchor: start to first frame {frame:7.1f} ms  ratio {level / frame:.2f}")


def key(name):
    subprocess.run(run_as + [cfg["zdevice"], "--device", cfg["device"], "key", name],
                   check=True, stdout=subprocess.DEVNULL)


def log_count(pattern):
    try:
        return len(re.findall(pattern, open(cfg["gui_log"], errors="replace").read()))
    except FileNotFoundError:
        return 0


def box_shown():
    out = subprocess.run(run_as + ["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return "MessageBox" in out


def wait_until(condition, limit_s=20):
    deadline = time.monotonic() + limit_s
    while not condition():
        if time.monotonic() > deadline:
            sys.exit("wayland_bench: Zestaro's message box did not come or go")
        time.sleep(0.01)


def bench_close(count=30):
    # Zestaro shows the result of the tests' "Free memory" on its memory
    # page: that box closed, the page's button, then Yes.
    procs = start_clients(cfg["bench_program"], count, "wlbulk")
    subprocess.run(run_as + ["swaymsg", "-q", '[title="^Zestaro$"] focus'], check=True)
    if box_shown():
        key("Return")
        wait_until(lambda: not box_shown())
    freed_before = log_count(r"mem freed")
    key("Return")
    wait_until(box_shown)
    t0 = now_ns()
    key("Return")
    wait_gone(procs)
    suite = now_ns() - t0
    wait_until(lambda: log_count(r"mem freed") > freed_before)
    wait_until(box_shown)
    key("Return")

    procs = start_clients(cfg["bench_program"], count, "wlbare")
    t0 = now_ns()
    ids = [v["id"] for v in views(ipc(4), []) if v.get("app_id") == "wlbare"]
    for con in ids:
        ipc(0, f"[con_id={con}] kill".encode())
    wait_gone(procs)
    bare = now_ns() - t0
    print(f"free memory:      {count} Wayland windows closed by the suite {suite / 1e6:7.1f} ms  "
          f"anchor: bare IPC client's close requests {bare / 1e6:7.1f} ms  ratio {suite / bare:.2f}")


def switches(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def bench_idle(window_s=14):
    pid = cfg["monitor_pid"]
    log = cfg["monitor_log"]
    ticks = lambda: open(log, errors="replace").read().count("GetProcessList() done")
    seen = ticks()
    deadline = time.monotonic() + 30
    while ticks() == seen and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(2)  # the tick's own work is over
    before, ticks_before = switches(pid), ticks()
    time.sleep(window_s)
    after, ticks_after = switches(pid), ticks()
    if ticks_after != ticks_before:
        sys.exit("wayland_bench: a tick came inside the idle window")
    print(f"idle monitor:     {after - before} wake-ups in {window_s} s between ticks  "
          f"(target 0)")


bench_level()
bench_close()
bench_idle()
