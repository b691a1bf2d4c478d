#!/usr/bin/env python3
"""Fits the review score's constants (tools/host/core/review_score.cpp) to a table
of review signals and prints how well they flag failed outlines.

Input: the per-case table of ``lesion-contour evaluate --margins ... --out``
(or tests/host/core/data/review_signals.csv, its recorded columns): rows with
``status`` "ok" and the columns case, class, margin_pct, dice,
review_solidity, review_separability, review_contrast and review_stability.
A failure is a Dice below 0.7.

The fit: each signal standardised by its mean and standard deviation over
the rows, logistic regression with a ridge penalty on the weights (Newton's
method, deterministic), constants rounded to 4 decimals; the threshold is the
lowest 4-decimal score that flags at most 10 % of the successes at margins
5-30 %. The same fit in 5 folds grouped by image (case) gives out-of-fold
figures. The full model uses all four signals, the fast one all but
stability.

    fit_review.py TABLE                 print the figures and the C++ block
    fit_review.py TABLE --check SOURCE  also exit 1 unless SOURCE holds that block
    fit_review.py TABLE --write SOURCE  write the block into SOURCE
"""

import argparse
import csv
import math
import sys

import numpy as np

SIGNALS = ["review_solidity", "review_separability", "review_contrast", "review_stability"]
FAILURE_DICE = 0.7
RIDGE = 1.0
FALSE_ALARMS = 0.10
THRESHOLD_MARGINS = (5, 30)
FOLDS = 5
NO_CONTRAST = 0.02  # kNoContrast of review_score.cpp
BEGIN = "// fit_review.py: begin\n"
END = "// fit_review.py: end\n"


def read_table(path):
    with open(path, newline="") as f:
        rows = [r for r in csv.DictReader(f) if r["status"] == "ok"]
    if not rows:
        sys.exit(f"fit_review.py: {path} has no row with status ok")
    cases = [r["case"] for r in rows]
    classes = [r["class"] for r in rows]
    margins = np.array([int(r["margin_pct"]) for r in rows])
    failed = np.array([float(r["dice"]) < FAILURE_DICE for r in rows])
    x = np.array([[float(r[s]) for s in SIGNALS] for r in rows])
    return cases, classes, margins, failed, x


def auc(score, failed):
    """Probability that a failure scores above a success, ties counted half."""
    pos, neg = score[failed], score[~failed]
    if len(pos) == 0 or len(neg) == 0:
        return float("nan")
    order = np.argsort(np.concatenate([pos, neg]), kind="mergesort")
    values = np.concatenate([pos, neg])[order]
    ranks = np.empty(len(values))
    i = 0
    while i < len(values):
        j = i
        while j + 1 < len(values) and values[j + 1] == values[i]:
            j += 1
        ranks[i:j + 1] = (i + j) / 2.0 + 1.0
        i = j + 1
    pos_ranks = ranks[np.argsort(order, kind="mergesort")][: len(pos)]
    return (pos_ranks.sum() - len(pos) * (len(pos) + 1) / 2.0) / (len(pos) * len(neg))


def fit_logistic(z, failed):
    """Ridge-penalised logistic regression by Newton's method: intercept, weights."""
    a = np.hstack([np.ones((len(z), 1)), z])
    y = failed.astype(float)
    penalty = np.diag([0.0] + [RIDGE] * z.shape[1])
    beta = np.zeros(a.shape[1])
    for _ in range(100):
        p = 1.0 / (1.0 + np.exp(-(a @ beta)))
        gradient = a.T @ (p - y) + penalty @ beta
        hessian = a.T @ (a * (p * (1.0 - p))[:, None]) + penalty
        step = np.linalg.solve(hessian, gradient)
        beta -= step
        if np.max(np.abs(step)) < 1e-12:
            break
    return beta


def fit(x, failed, margins, columns):
    """The model's constants, rounded: (intercept, [(mean, scale, weight)], threshold)."""
    sub = x[:, columns]
    means = np.round(sub.mean(axis=0), 4)
    scales = np.round(sub.std(axis=0), 4)
    beta = np.round(fit_logistic((sub - means) / scales, failed), 4)
    terms = [(float(m), float(s), float(w)) for m, s, w in zip(means, scales, beta[1:])]
    model = (float(beta[0]), terms, 0.0)
    return model[0], terms, threshold_for(score(model, x, columns), failed, margins)


def score(model, x, columns):
    intercept, terms, _ = model
    logit = np.full(len(x), intercept)
    for c, (mean, scale, weight) in zip(columns, terms):
        logit += weight * ((x[:, c] - mean) / scale)
    return 1.0 / (1.0 + np.exp(-logit))


def threshold_for(scores, failed, margins):
    lo, hi = THRESHOLD_MARGINS
    successes = np.sort(scores[(~failed) & (margins >= lo) & (margins <= hi)])[::-1]
    allowed = int(math.floor(FALSE_ALARMS * len(successes)))
    # Just above the first success that may not be flagged.
    return math.floor(successes[allowed] * 1e4 + 1.0) / 1e4


def figures(scores, failed, threshold, keep):
    s, f = scores[keep], failed[keep]
    flagged = s >= threshold
    caught = flagged[f].mean() if f.any() else float("nan")
    alarms = flagged[~f].mean() if (~f).any() else float("nan")
    return int(f.sum()), int(keep.sum()), auc(s, f), caught, alarms


def cpp_block(full, fast):
    def model(name, m):
        intercept, terms, threshold = m
        terms = terms + [(0.0, 1.0, 0.0)] * (4 - len(terms))
        lead = f"constexpr Model {name}{{"
        pad = " " * len(lead)
        rows = [("{{{" if i == 0 else "  {") + "%r, %r, %r}" % t for i, t in enumerate(terms)]
        return (f"{lead}{intercept!r},\n" + ",\n".join(pad + r for r in rows) + "}},\n"
                + f"{pad}{threshold!r}}};\n")
    return BEGIN + model("kFullModel", full) + model("kFastModel", fast) + END


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("table")
    action = parser.add_mutually_exclusive_group()
    action.add_argument("--check", metavar="SOURCE")
    action.add_argument("--write", metavar="SOURCE")
    args = parser.parse_args()

    cases, classes, margins, failed, x = read_table(args.table)
    full_columns, fast_columns = [0, 1, 2, 3], [0, 1, 2]
    full = fit(x, failed, margins, full_columns)
    fast = fit(x, failed, margins, fast_columns)
    scores = {"full": score(full, x, full_columns), "fast": score(fast, x, fast_columns)}
    thresholds = {"full": full[2], "fast": fast[2]}

    # Out of fold: images split into FOLDS groups, each scored by a fit on the others.
    names = sorted(set(cases))
    fold_of = {n: i % FOLDS for i, n in enumerate(names)}
    folds = np.array([fold_of[c] for c in cases])
    oof = {"full": np.zeros(len(x)), "fast": np.zeros(len(x))}
    oof_flag = {"full": np.zeros(len(x), bool), "fast": np.zeros(len(x), bool)}
    for k in range(FOLDS):
        train, test = folds != k, folds == k
        for mode, columns in (("full", full_columns), ("fast", fast_columns)):
            m = fit(x[train], failed[train], margins[train], columns)
            oof[mode][test] = score(m, x[test], columns)
            oof_flag[mode][test] = oof[mode][test] >= m[2]

    lo, hi = THRESHOLD_MARGINS
    # The code flags any outline below NO_CONTRAST whatever its score; the
    # figures below hold for the code only while no row comes that low.
    print(f"lowest contrast: {x[:, 2].min():.4f} (outlines below {NO_CONTRAST} are flagged regardless)")
    print("signal AUCs at margins %d-%d %% (failure scored above success):" % (lo, hi))
    band = (margins >= lo) & (margins <= hi)
    for c, name in enumerate(SIGNALS):
        a = auc(x[band, c], failed[band])
        print(f"  {name}: {max(a, 1.0 - a):.3f} ({'low' if a < 0.5 else 'high'} values fail)")

    print("\nper margin (in sample, the constants below): failures/runs, AUC, failures flagged, false alarms")
    groups = [(f"{m}%", margins == m) for m in sorted(set(margins))]
    groups += [(f"{lo}-{hi}%", band), ("all", np.ones(len(x), bool))]
    groups += [(f"class {c}", np.array([k == c for k in classes])) for c in sorted(set(classes))]
    print("| rows | failures | full AUC | full flagged | full false alarms | fast AUC | fast flagged | fast false alarms |")
    print("|---|---|---|---|---|---|---|---|")
    for label, keep in groups:
        cells = []
        for mode in ("full", "fast"):
            n_fail, n, a, caught, alarms = figures(scores[mode], failed, thresholds[mode], keep)
            cells += [f"{a:.3f}", f"{100 * caught:.1f}%", f"{100 * alarms:.1f}%"]
        print(f"| {label} | {n_fail}/{n} | " + " | ".join(cells) + " |")

    print(f"\nout of fold ({FOLDS} folds grouped by image): AUC, failures flagged, false alarms")
    for label, keep in [(f"{lo}-{hi}%", band), ("all", np.ones(len(x), bool))]:
        cells = []
        for mode in ("full", "fast"):
            f = failed[keep]
            a = auc(oof[mode][keep], f)
            flagged = oof_flag[mode][keep]
            cells.append(f"{mode} {a:.3f} {100 * flagged[f].mean():.1f}% {100 * flagged[~f].mean():.1f}%")
        print(f"  {label}: " + "; ".join(cells))

    block = cpp_block(full, fast)
    print("\n" + block, end="")
    if args.check or args.write:
        path = args.check or args.write
        with open(path) as f:
            source = f.read()
        start, stop = source.find(BEGIN), source.find(END)
        if start < 0 or stop < start:
            sys.exit(f"fit_review.py: {path} has no '{BEGIN.strip()}' ... '{END.strip()}' block")
        current = source[start:stop + len(END)]
        if args.check:
            if current != block:
                print(f"fit_review.py: the constants in {path} differ from the fit:\n{current}", file=sys.stderr)
                return 1
            print(f"{path}: the constants match the fit")
        else:
            with open(path, "w") as f:
                f.write(source[:start] + block + source[stop + len(END):])
    return 0


if __name__ == "__main__":
    sys.exit(main())
