#!/usr/bin/env python3
"""Fits the review score's constants (tools/host/core/review_score.cpp) to a
table of review signals and prints how well they flag failed outlines on
images the fit has not seen.

Input: the per-case table of ``lesion-contour evaluate --margins ... --out``
(or tests/host/core/data/review_signals.csv, its recorded columns): rows with
``status`` "ok" and the columns case, class, margin_pct, dice and
review_NAME for each signal NAME of the code's signal table
(tools/host/core/review_signal_table.hpp, read between its markers: the
names, their places among the model's terms and the limits below which the
code flags whatever the score).
A failure is a Dice below 0.7.

The fit: each signal standardised by its mean and standard deviation over
the rows, logistic regression with a ridge penalty on the weights (Newton's
method, deterministic), constants rounded to 4 decimals; the threshold is the
lowest 4-decimal score that flags at most 10 % of the successes at margins
5-30 %. The model weighs the rows with a place among its terms; every weight
must come out negative (each signal is worse low, as its reason says), or
the script stops.

The validation: the images split into 5 folds (every margin of an image in
one fold), the fit and its threshold made on 4 folds and the fifth scored,
the split repeated with 20 different shuffles. Printed per margin and class:
the held-out AUC (the mean over the repetitions) with a 95 % interval (the
images resampled with replacement, each resample on one repetition's scores,
so that both the choice of images and the split count), the failures
flagged and false alarms at the thresholds the training folds chose, and the
area under the risk-coverage curve (the failure rate among the outlines
accepted, averaged over every share of outlines accepted from the
lowest-scoring up; lower is better).

    fit_review.py TABLE                 print the validation and the C++ block
    fit_review.py TABLE --check SOURCE  only exit 1 unless SOURCE holds the block
    fit_review.py TABLE --write SOURCE  only write the block into SOURCE
"""

import argparse
import csv
import math
import pathlib
import re
import sys

import numpy as np

SIGNAL_TABLE = pathlib.Path(__file__).resolve().parent.parent / "host" / "core" / "review_signal_table.hpp"
FAILURE_DICE = 0.7
RIDGE = 1.0
FALSE_ALARMS = 0.10
THRESHOLD_MARGINS = (5, 30)
FOLDS = 5
REPEATS = 20
RESAMPLES = 1000
SEED = 20240601  # the shuffles and resamples: the same figures on every run
BEGIN = "// fit_review.py: begin\n"
END = "// fit_review.py: end\n"


def read_signals(path):
    """The code's signal rows, in their order: (name, term or None, flag_below or None)."""
    text = pathlib.Path(path).read_text()
    start, stop = text.find("// fit_review.py: signals\n"), text.find("// fit_review.py: end of the signals\n")
    if start < 0 or stop < start:
        sys.exit(f"fit_review.py: {path} has no signal table between its markers")
    row = re.compile(r'\{"(\w+)",\s*&ReviewSignals::\w+,\s*ReviewReason::\w+,\s*"[^"]*",\s*(\d+|kNoTerm),\s*'
                     r'([-+.\w]+)\}')
    rows = [(name, None if term == "kNoTerm" else int(term), None if limit == "kNoRule" else float(limit))
            for name, term, limit in row.findall(text[start:stop])]
    terms = sorted(r[1] for r in rows if r[1] is not None)
    if not rows or len(rows) != text[start:stop].count('{"') or terms != list(range(len(terms))):
        sys.exit(f"fit_review.py: the signal table of {path} has a row it cannot read or a term without one row")
    return rows


def read_table(path, signals):
    with open(path, newline="") as f:
        rows = [r for r in csv.DictReader(f) if r["status"] == "ok"]
    if not rows:
        sys.exit(f"fit_review.py: {path} has no row with status ok")
    cases = [r["case"] for r in rows]
    classes = [r["class"] for r in rows]
    margins = np.array([int(r["margin_pct"]) for r in rows])
    failed = np.array([float(r["dice"]) < FAILURE_DICE for r in rows])
    columns = ["review_" + name for name, _, _ in signals]
    missing = [c for c in columns if c not in rows[0]]
    if missing:
        sys.exit(f"fit_review.py: {path} lacks the columns {', '.join(missing)}")
    x = np.array([[float(r[c]) for c in columns] for r in rows])
    return cases, classes, margins, failed, x


def average_ranks(values):
    """Ranks from 1, ties given the mean of the ranks they span."""
    order = np.argsort(values, kind="mergesort")
    ordered = values[order]
    starts = np.flatnonzero(np.r_[True, ordered[1:] != ordered[:-1]])
    stops = np.r_[starts[1:], len(values)]
    ranks = np.empty(len(values))
    ranks[order] = np.repeat((starts + stops - 1) / 2.0 + 1.0, stops - starts)
    return ranks


def auc(score, failed):
    """Probability that a failure scores above a success, ties counted half."""
    pos, neg = int(failed.sum()), int((~failed).sum())
    if pos == 0 or neg == 0:
        return float("nan")
    ranks = average_ranks(score)
    return (ranks[failed].sum() - pos * (pos + 1) / 2.0) / (pos * neg)


def risk_coverage_area(score, failed):
    """The failure rate among the outlines accepted, lowest scores first,
    averaged over every count accepted: 0 for a perfect ranking."""
    accepted = failed[np.argsort(score, kind="mergesort")]
    return float(np.mean(np.cumsum(accepted) / np.arange(1, len(accepted) + 1)))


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


def with_rules(scores, threshold, x, rules):
    """The scores and flags the code gives: an outline below a rule's limit
    is flagged, its score raised to the threshold."""
    ruled = np.zeros(len(x), bool)
    for c, limit in rules:
        ruled |= x[:, c] < limit
    scores = np.where(ruled, np.maximum(scores, threshold), scores)
    return scores, scores >= threshold


def held_out(x, failed, margins, cases, columns, rules, rng):
    """Scores and flags of every row by fits that did not see its image:
    REPEATS shuffles of the images into FOLDS folds (arrays REPEATS x rows)."""
    names = np.array(sorted(set(cases)))
    scores = np.zeros((REPEATS, len(x)))
    flags = np.zeros((REPEATS, len(x)), bool)
    for r in range(REPEATS):
        shuffled = rng.permutation(names)
        fold_of = {n: i % FOLDS for i, n in enumerate(shuffled)}
        folds = np.array([fold_of[c] for c in cases])
        for k in range(FOLDS):
            train, test = folds != k, folds == k
            m = fit(x[train], failed[train], margins[train], columns)
            scores[r, test], flags[r, test] = with_rules(score(m, x[test], columns), m[2], x[test], rules)
    return scores, flags


def auc_interval(scores, failed, keep, cases, rng):
    """95 % interval of the held-out AUC over `keep`: the images resampled
    with replacement, each resample scored by one repetition."""
    rows_of = {}
    for i in np.flatnonzero(keep):
        rows_of.setdefault(cases[i], []).append(i)
    groups = [np.array(v) for v in rows_of.values()]
    values = []
    for b in range(RESAMPLES):
        picked = np.concatenate([groups[j] for j in rng.integers(0, len(groups), len(groups))])
        values.append(auc(scores[b % REPEATS, picked], failed[picked]))
    values = np.array(values)
    values = values[~np.isnan(values)]
    return np.percentile(values, [2.5, 97.5]) if len(values) else (float("nan"), float("nan"))


def validation_table(scores, flags, failed, margins, classes, cases, rng):
    """Markdown rows: per margin (and the pooled bands) and class."""
    lo, hi = THRESHOLD_MARGINS
    bands = [(f"{m} %", margins == m) for m in sorted(set(margins))]
    bands += [(f"{lo}-{hi} %", (margins >= lo) & (margins <= hi)),
              (f"{margins.min()}-{margins.max()} %", np.ones(len(margins), bool))]
    lines = ["| margin | class | failures / runs | AUC (95 % interval) | failures flagged | false alarms | "
             "risk-coverage area |", "|---|---|---|---|---|---|---|"]
    for label, band in bands:
        for group in ["all"] + sorted(set(classes)):
            keep = band & ((classes == group) if group != "all" else True)
            f = failed[keep]
            if not f.any() or f.all():
                continue
            a = np.mean([auc(s[keep], f) for s in scores])
            low, high = auc_interval(scores, failed, keep, cases, rng)
            caught = np.mean([fl[keep][f].mean() for fl in flags])
            alarms = np.mean([fl[keep][~f].mean() for fl in flags])
            area = np.mean([risk_coverage_area(s[keep], f) for s in scores])
            lines.append(f"| {label} | {group} | {int(f.sum())} / {int(keep.sum())} | {a:.3f} ({low:.3f}-{high:.3f}) "
                         f"| {100 * caught:.1f} % | {100 * alarms:.1f} % | {area:.4f} |")
    return "\n".join(lines)


def cpp_block(model):
    intercept, terms, threshold = model
    lead = "constexpr Model kModel{"
    pad = " " * len(lead)
    rows = [("{{{" if i == 0 else "  {") + "%r, %r, %r}" % t for i, t in enumerate(terms)]
    return (BEGIN + f"{lead}{intercept!r},\n" + ",\n".join(pad + r for r in rows) + "}},\n"
            + f"{pad}{threshold!r}}};\n" + END)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("table")
    parser.add_argument("--signals", metavar="HEADER", default=SIGNAL_TABLE,
                        help="the code's signal table (default: %(default)s)")
    action = parser.add_mutually_exclusive_group()
    action.add_argument("--check", metavar="SOURCE")
    action.add_argument("--write", metavar="SOURCE")
    args = parser.parse_args()

    signals = read_signals(args.signals)
    cases, classes, margins, failed, x = read_table(args.table, signals)
    cases, classes = np.array(cases), np.array(classes)
    # The model's columns in the order of its terms; the rules' columns.
    columns = sorted((c for c, s in enumerate(signals) if s[1] is not None), key=lambda c: signals[c][1])
    rules = [(c, s[2]) for c, s in enumerate(signals) if s[2] is not None]
    model = fit(x, failed, margins, columns)
    raising = [signals[c][0] for c, (_, _, w) in zip(columns, model[1]) if w >= 0.0]
    if raising:
        sys.exit(f"fit_review.py: the fit weighs {', '.join(raising)} up, not down: its reason would read wrong")
    block = cpp_block(model)

    if not (args.check or args.write):
        lo, hi = THRESHOLD_MARGINS
        band = (margins >= lo) & (margins <= hi)
        # The code flags any outline below a rule's limit whatever its score;
        # the figures below hold for the code only while no row comes that low.
        for c, limit in rules:
            print(f"lowest {signals[c][0]}: {x[:, c].min():.4f} (outlines below {limit} are flagged regardless)")
        print("signal AUCs at margins %d-%d %% (failure scored above success), no fit:" % (lo, hi))
        for c, (name, _, _) in enumerate(signals):
            a = auc(x[band, c], failed[band])
            print(f"  {name}: {max(a, 1.0 - a):.3f} ({'low' if a < 0.5 else 'high'} values fail)")
        rng = np.random.default_rng(SEED)
        scores, flags = held_out(x, failed, margins, cases, columns, rules, rng)
        print(f"\nheld out ({REPEATS} x {FOLDS} folds grouped by image, thresholds from the training folds):")
        print(validation_table(scores, flags, failed, margins, classes, cases, rng))
        print("\n" + block, end="")
        return 0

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
