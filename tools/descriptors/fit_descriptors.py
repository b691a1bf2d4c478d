#!/usr/bin/env python3
"""Choose the shape and margin cut-offs of the lesion descriptors, and judge them on held-out folds.

Reads the per-case table of `lesion-contour evaluate` (one rectangle per case:
the manifest's, or one --margins value) and uses the columns `class`,
`depth_width_ratio`, `smoothed_solidity`, `edge_sharpness` of our outline and
the same with `expert_` before them.

The two fitted cut-offs (irregular below a smoothed solidity, not
circumscribed below an edge sharpness) are the pair that gives the count of
suspicious descriptors (not parallel, irregular, not circumscribed) the largest
benign/malignant ROC area on our outlines. In 5 folds grouped by image and
stratified by class (seed 35), the pair is chosen on four folds and applied to
the fifth; the held-out descriptors give the figures printed (AUC with DeLong's
95 % interval, Cohen's kappa of our outline against the expert's mask). The
pair chosen on every case is the one the code ships.

    python3 tools/descriptors/fit_descriptors.py RESULTS.csv
    python3 tools/descriptors/fit_descriptors.py RESULTS.csv --check tools/host/core/lesion_descriptors.hpp

With --check, exits with an error unless the header's two cut-offs are the
pair chosen on every case. tests/host/core/data/descriptor_figures.csv is
the recorded table (those columns of evaluate on the BUSI corpus at the
manifest's rectangles) the test suite checks the constants against.
"""
from __future__ import annotations

import argparse
import csv
import re
import sys

import numpy as np

FOLDS = 5
SEED = 35
# Fixed rules, not fitted: not parallel above this depth/width (the band
# 0.95-1.05 is called parallel).
NOT_PARALLEL_ABOVE = 1.05
# Candidate cut-offs: these quantiles of the training cases' figures, rounded.
QUANTILES = np.linspace(0.05, 0.95, 91)
SOLIDITY_DECIMALS, SHARPNESS_DECIMALS = 3, 2


def read(path: str) -> dict[str, np.ndarray]:
    with open(path, newline="") as f:
        rows = [r for r in csv.DictReader(f)
                if r.get("status", "ok") == "ok" and r.get("edge_sharpness") and r.get("expert_edge_sharpness")]
    if not rows:
        sys.exit(f"{path}: no outlined case with the descriptor columns")
    if "margin_pct" in rows[0] and len({r["margin_pct"] for r in rows}) > 1:
        sys.exit(f"{path}: several margins; pass a table of one rectangle per case")
    columns = {"malignant": np.array([r["class"] == "malignant" for r in rows])}
    for who in ("", "expert_"):
        for name in ("depth_width_ratio", "smoothed_solidity", "edge_sharpness"):
            columns[who + name] = np.array([float(r[who + name]) for r in rows])
    return columns


def count_auc(count: np.ndarray, malignant: np.ndarray) -> float:
    """ROC area of an integer score 0-3 (ties count half)."""
    pos = np.bincount(count[malignant], minlength=4)
    neg = np.bincount(count[~malignant], minlength=4)
    below = np.concatenate([[0], np.cumsum(neg)[:-1]])
    return float(np.sum(pos * (below + 0.5 * neg)) / (pos.sum() * neg.sum()))


def delong(score: np.ndarray, malignant: np.ndarray) -> tuple[float, float, float]:
    """ROC area and its 95 % interval by DeLong's variance."""
    pos, neg = score[malignant].astype(float), score[~malignant].astype(float)
    v10 = np.array([(np.sum(neg < p) + 0.5 * np.sum(neg == p)) / len(neg) for p in pos])
    v01 = np.array([(np.sum(pos > q) + 0.5 * np.sum(pos == q)) / len(pos) for q in neg])
    area = float(v10.mean())
    se = float(np.sqrt(v10.var(ddof=1) / len(pos) + v01.var(ddof=1) / len(neg)))
    return area, max(0.0, area - 1.96 * se), min(1.0, area + 1.96 * se)


def kappa(a: np.ndarray, b: np.ndarray) -> tuple[float, float, float]:
    """Cohen's kappa of two yes/no ratings and its large-sample 95 % interval."""
    n = len(a)
    po = float(np.mean(a == b))
    pe = float(np.mean(a) * np.mean(b) + np.mean(~a) * np.mean(~b))
    if pe == 1.0:
        return 1.0, 1.0, 1.0
    k = (po - pe) / (1 - pe)
    se = np.sqrt(po * (1 - po) / (n * (1 - pe) ** 2))
    return k, k - 1.96 * se, k + 1.96 * se


def suspicious(c: dict[str, np.ndarray], who: str, solidity: float, sharpness: float) -> dict[str, np.ndarray]:
    return {
        "not parallel": c[who + "depth_width_ratio"] > NOT_PARALLEL_ABOVE,
        "irregular": c[who + "smoothed_solidity"] < solidity,
        "not circumscribed": c[who + "edge_sharpness"] < sharpness,
    }


def fit(c: dict[str, np.ndarray], cases: np.ndarray) -> tuple[float, float]:
    """The (solidity, sharpness) pair of largest count AUC on our outlines of `cases`."""
    part = {k: v[cases] for k, v in c.items()}
    oriented = (part["depth_width_ratio"] > NOT_PARALLEL_ABOVE).astype(int)
    best = (-1.0, (0.0, 0.0))
    for s in np.unique(np.round(np.quantile(part["smoothed_solidity"], QUANTILES), SOLIDITY_DECIMALS)):
        for e in np.unique(np.round(np.quantile(part["edge_sharpness"], QUANTILES), SHARPNESS_DECIMALS)):
            count = oriented + (part["smoothed_solidity"] < s) + (part["edge_sharpness"] < e)
            area = count_auc(count, part["malignant"])
            if area > best[0]:
                best = (area, (float(s), float(e)))
    return best[1]


def folds(malignant: np.ndarray) -> np.ndarray:
    rng = np.random.default_rng(SEED)
    fold = np.zeros(len(malignant), int)
    for cls in (True, False):
        cases = np.nonzero(malignant == cls)[0]
        rng.shuffle(cases)
        fold[cases] = np.arange(len(cases)) % FOLDS
    return fold


def shipped(header: str) -> tuple[float, float]:
    """kIrregularBelow and kNotCircumscribedBelow as the header defines them."""
    text = open(header).read()
    found = [re.search(rf"{name}\s*=\s*([0-9.]+)", text) for name in ("kIrregularBelow", "kNotCircumscribedBelow")]
    if not all(found):
        sys.exit(f"{header}: kIrregularBelow or kNotCircumscribedBelow not found")
    return float(found[0].group(1)), float(found[1].group(1))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("results", help="the per-case table of lesion-contour evaluate")
    parser.add_argument("--check", metavar="HEADER", help="fail unless HEADER holds the cut-offs fitted on every case")
    args = parser.parse_args()
    c = read(args.results)
    if args.check:
        fitted, code = fit(c, np.ones(len(c["malignant"]), bool)), shipped(args.check)
        if fitted != code:
            sys.exit(f"{args.check} has {code}, the fit of {args.results} gives {fitted}")
        print(f"{args.check}: the cut-offs {code} are the fit of {args.results}")
        return
    y = c["malignant"]
    fold = folds(y)
    held = {who: {} for who in ("", "expert_")}
    for k in range(FOLDS):
        s, e = fit(c, fold != k)
        print(f"fold {k + 1}: irregular below smoothed solidity {s:.{SOLIDITY_DECIMALS}f}, "
              f"not circumscribed below edge sharpness {e:.{SHARPNESS_DECIMALS}f}")
        for who in held:
            for name, value in suspicious(c, who, s, e).items():
                held[who].setdefault(name, np.zeros(len(y), bool))[fold == k] = value[fold == k]
    s, e = fit(c, np.ones(len(y), bool))
    print(f"all cases ({len(y)}, {int(y.sum())} malignant): irregular below smoothed solidity "
          f"{s:.{SOLIDITY_DECIMALS}f}, not circumscribed below edge sharpness {e:.{SHARPNESS_DECIMALS}f}")
    print("\nheld out: benign/malignant separation (AUC, 95 % interval; share of each class with the descriptor)")
    print("| descriptor | our outline: AUC | benign | malignant | expert mask: AUC | benign | malignant |")
    print("| --- | --- | --- | --- | --- | --- | --- |")
    for name in ("not parallel", "irregular", "not circumscribed", "count"):
        cells = []
        for who in ("", "expert_"):
            h = held[who]
            score = sum(v.astype(int) for v in h.values()) if name == "count" else h[name].astype(int)
            a, lo, hi = delong(score, y)
            shares = ("", "") if name == "count" else (f"{score[~y].mean():.1%}", f"{score[y].mean():.1%}")
            cells += [f"{a:.3f} ({lo:.3f} to {hi:.3f})", *shares]
        print(f"| {name} | " + " | ".join(cells) + " |")
    print("\nheld out: agreement of our outline with the expert mask (Cohen's kappa, 95 % interval)")
    for name in ("not parallel", "irregular", "not circumscribed"):
        a, b = held[""][name], held["expert_"][name]
        k, lo, hi = kappa(a, b)
        print(f"  {name}: {k:.3f} ({lo:.3f} to {hi:.3f}); both {np.sum(a & b)}, ours only {np.sum(a & ~b)}, "
              f"expert only {np.sum(~a & b)}, neither {np.sum(~a & ~b)}")


if __name__ == "__main__":
    main()
