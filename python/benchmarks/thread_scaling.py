"""Calls per second of lesion_contour.outline from 1, 2 and 4 Python threads.

Each run is one pass over every case of the corpus manifest, the cases handed
out to the threads of a pool; the images are read beforehand. The thread
counts take turns, and each figure is the best of the runs. The outlines of
every run are checked against the single-threaded ones.

    /usr/bin/python3 python/benchmarks/thread_scaling.py [--corpus DIR] [--threads 1,2,4] [--runs 3]

with the package installed (python/install.sh) and run by that environment's
python.
"""
from __future__ import annotations

import argparse
import csv
import os
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
from PIL import Image

import lesion_contour

REPO = Path(__file__).resolve().parents[2]


def read_bgr(path: Path) -> np.ndarray:
    with Image.open(path) as picture:
        pixels = np.asarray(picture.convert("RGB"))
    return np.ascontiguousarray(pixels[..., ::-1])


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corpus", type=Path, default=REPO.parent / "shared" / "data" / "busi")
    parser.add_argument("--threads", default="1,2,4")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    with open(args.corpus / "manifest.csv", newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    jobs = [(read_bgr(args.corpus / r["image"]),
             tuple(int(r[k]) for k in ("roi_x", "roi_y", "roi_w", "roi_h"))) for r in rows]
    counts = [int(t) for t in args.threads.split(",")]

    expected = [lesion_contour.outline(*job) for job in jobs]  # also warms up
    best = {t: float("inf") for t in counts}
    for _ in range(args.runs):
        for t in counts:
            with ThreadPoolExecutor(max_workers=t) as pool:
                start = time.perf_counter()
                results = list(pool.map(lambda job: lesion_contour.outline(*job), jobs))
                seconds = time.perf_counter() - start
            if not all(np.array_equal(a, b) for a, b in zip(results, expected)):
                raise SystemExit(f"{t} threads gave other outlines than one thread")
            best[t] = min(best[t], seconds)

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"{len(jobs)} cases, best of {args.runs} runs, {cores} cores available, "
          f"load average {os.getloadavg()[0]:.1f} at the end")
    print("| Python threads | calls/s | speed-up | efficiency |")
    print("| --- | --- | --- | --- |")
    base = len(jobs) / best[counts[0]]
    for t in counts:
        rate = len(jobs) / best[t]
        print(f"| {t} | {rate:.1f} | {rate / base:.2f} | {rate / base / t:.2f} |")


if __name__ == "__main__":
    main()
