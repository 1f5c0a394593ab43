#!/usr/bin/env python3
"""The control-scan benchmark of two builds side by side: the steady, the
switching and the tower pass, the builds taking turns round after round
(which one goes first alternates), each run several seconds a case. Prints
the median CPU and wall time of each case per build and their ratio.

    bench/compare_scan.py OLD/control_scan_bench NEW/control_scan_bench [--rounds 5] [--min-time 3]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

CASES = ["BM_ControlScanPass", "BM_ControlScanPassSwitching", "BM_ControlScanPassTower"]


def run(binary, min_time, folder):
    out = os.path.join(folder, "result.json")
    env = dict(os.environ, TMPDIR=folder)
    subprocess.run([binary, "--benchmark_filter=^(" + "|".join(CASES) + ")$",
                    "--benchmark_min_time=%g" % min_time, "--benchmark_out=" + out,
                    "--benchmark_out_format=json"], env=env, check=True, timeout=1800,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        rows = json.load(f)["benchmarks"]
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
    return {r["name"]: (r["cpu_time"] * scale[r["time_unit"]], r["real_time"] * scale[r["time_unit"]])
            for r in rows if r["name"] in CASES}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--min-time", type=float, default=3.0)
    a = p.parse_args()
    folder = tempfile.mkdtemp(prefix="scan-compare-")
    times = {"old": {c: [] for c in CASES}, "new": {c: [] for c in CASES}}
    try:
        for n in range(a.rounds):
            order = [("old", a.old), ("new", a.new)]
            if n % 2:
                order.reverse()
            for label, binary in order:
                for case, t in run(binary, a.min_time, folder).items():
                    times[label][case].append(t)
            print("round %d of %d done" % (n + 1, a.rounds), file=sys.stderr)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("%-30s %12s %12s %8s %12s %12s %8s" % ("case (median of %d)" % a.rounds, "old cpu us", "new cpu us",
                                                  "new/old", "old wall us", "new wall us", "new/old"))
    for c in CASES:
        oc = statistics.median(t[0] for t in times["old"][c])
        nc = statistics.median(t[0] for t in times["new"][c])
        ow = statistics.median(t[1] for t in times["old"][c])
        nw = statistics.median(t[1] for t in times["new"][c])
        print("%-30s %12.1f %12.1f %8.2f %12.1f %12.1f %8.2f" % (c, oc, nc, nc / oc, ow, nw, nw / ow))


if __name__ == "__main__":
    main()
