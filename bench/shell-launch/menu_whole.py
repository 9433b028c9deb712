#!/usr/bin/env python3
"""Seconds from the program's start to its menu, whole and still, over a few launches.

    DISPLAY=:57 LIBGL_ALWAYS_SOFTWARE=1 bench/shell-launch/menu_whole.py [TARSU] [LAUNCHES]

Each launch has a fresh data directory and the launch intro; the frame-timing log
(TARSU_PERF_LOG) is read as it is written: the menu is whole at the first frame on the menu after
which the window stops drawing (the intro over, the home faded in). Also printed: when the first
frame after the loading card came. Aim: 6 s on the software renderer.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

tarsu = sys.argv[1] if len(sys.argv) > 1 else "build/native/velqa-shell-desktop/tarsu"
launches = int(sys.argv[2]) if len(sys.argv) > 2 else 3
if not os.environ.get("DISPLAY"):
    sys.exit("DISPLAY is not set")


def launch():
    d = tempfile.mkdtemp(prefix="tarsu-launch.")
    env = dict(os.environ, TARSU_DATA_DIR=d + "/data", XDG_RUNTIME_DIR=d + "/run", SDL_AUDIODRIVER="dummy",
               TARSU_PERF_LOG=d + "/perf.jsonl")
    os.makedirs(d + "/run", mode=0o700)
    t0 = time.monotonic()
    p = subprocess.Popen([tarsu], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first = whole = None
    seen = 0
    try:
        while time.monotonic() - t0 < 60 and whole is None:
            time.sleep(0.02)
            try:
                lines = open(d + "/perf.jsonl").read().splitlines()
            except FileNotFoundError:
                continue
            for line in lines[seen:]:
                if not line.endswith("}"):
                    break
                seen += 1
                o = json.loads(line)
                if first is None:
                    first = o["elapsed_ms"]
                if o.get("screen") == "Menu" and not o.get("continuous"):
                    whole = time.monotonic() - t0
                    first = whole - (o["elapsed_ms"] - first) / 1000.0
                    break
    finally:
        p.terminate()
        p.wait()
        shutil.rmtree(d)
    return first, whole


for i in range(launches):
    first, whole = launch()
    if whole is None:
        print(f"launch {i + 1}: the menu did not come to rest within 60 s")
    else:
        print(f"launch {i + 1}: first frame after the loading card {first:.2f} s, menu whole {whole:.2f} s")
