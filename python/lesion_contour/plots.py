"""Plots of an evaluation's per-case table (``lesion-contour evaluate --out``).

    python3 -m lesion_contour.plots RESULTS.csv --out DIR

draws into DIR:

* ``dice_by_class.png``: the distribution of Dice in each class;
* ``bland_altman.png``: Bland-Altman plots of the long and the short
  diameter against the expert's (our outline minus the expert's, pixels);
* ``dice_by_margin.png``: Dice against the rectangle's margin, for each
  method in the table, when it was made with ``--margins``.

With margins, the first two are drawn for one margin (``--margin``, by
default the smallest). Also runs as a plain script: ``python3 plots.py``.
"""

import argparse
import csv
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from lesion_contour import _host  # noqa: E402

# Methods of the table: its label and the column of its Dice.
METHODS = (("lesion-contour", "dice"), ("GrabCut", "grabcut_dice"))
NO_CLASS = "(no class)"
CLASS_COLOURS = ("tab:blue", "tab:red", "tab:olive", "tab:cyan", "tab:brown")


class TableError(Exception):
    """The table lacks what a plot needs."""


def read_results(path):
    """The rows of the table as dictionaries of text, by column name."""
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        rows = list(reader)
        columns = reader.fieldnames or []
    for needed in ("case", "dice", "status"):
        if needed not in columns:
            raise TableError(f"{path} has no '{needed}' column: not a table of lesion-contour evaluate --out")
    return rows


def number(text):
    """The field as a float, or None when it is empty."""
    return float(text) if text not in (None, "") else None


def bland_altman(ours, reference):
    """(mean difference, lower limit, upper limit) of ours minus reference:
    mean -+ 1.96 sample standard deviations; the spread is 0 below two pairs.
    Computed by the host library, as the command line's agreement table is."""
    a = _host.bland_altman([float(x) - float(y) for x, y in zip(ours, reference)])
    return a.mean_difference, a.lower_limit, a.upper_limit


def margins_of(rows):
    """The margins of the table in increasing order; empty without margins."""
    return sorted({int(r["margin_pct"]) for r in rows if r.get("margin_pct") not in (None, "")})


def at_margin(rows, margin):
    return [r for r in rows if margin is None or int(r["margin_pct"]) == margin]


def scored(rows, column="dice"):
    """Rows the method was run on (a case that could not be read has no Dice)."""
    return [r for r in rows if number(r.get(column)) is not None]


def dice_by_class(rows):
    """{class: [Dice, ...]} over the scored rows, classes in sorted order."""
    groups = {}
    for r in scored(rows):
        groups.setdefault(r.get("class") or NO_CLASS, []).append(float(r["dice"]))
    return dict(sorted(groups.items()))


def sized_pairs(rows, axis):
    """(ours, expert) diameters of `axis` ("long" or "short") where both outlined."""
    ours, expert = [], []
    for r in rows:
        a, b = number(r.get(f"{axis}_axis_px")), number(r.get(f"expert_{axis}_axis_px"))
        if a is not None and b is not None:
            ours.append(a)
            expert.append(b)
    return ours, expert


def dice_by_margin(rows):
    """{method: [(margin, mean Dice, lower quartile, upper quartile), ...]}
    for each method with a Dice column in the table."""
    out = {}
    for label, column in METHODS:
        if column not in rows[0]:
            continue
        series = []
        for m in margins_of(rows):
            values = sorted(float(r[column]) for r in scored(at_margin(rows, m), column))
            if values:
                series.append((m, sum(values) / len(values), quantile(values, 0.25), quantile(values, 0.75)))
        out[label] = series
    return out


def quantile(sorted_values, q):
    """Linear interpolation between the closest ranks."""
    position = q * (len(sorted_values) - 1)
    low = math.floor(position)
    high = min(low + 1, len(sorted_values) - 1)
    return sorted_values[low] + (sorted_values[high] - sorted_values[low]) * (position - low)


def plot_dice_by_class(rows, path, title):
    groups = dice_by_class(rows)
    if not groups:
        raise TableError("no scored case to draw")
    fig, ax = plt.subplots(figsize=(5.5, 3.6), dpi=100)
    names = list(groups)
    ax.boxplot([groups[n] for n in names], showfliers=False, widths=0.5)
    for i, n in enumerate(names, start=1):
        values = groups[n]
        # A fixed, even spread of the points across the box keeps the
        # picture the same from run to run.
        xs = [i - 0.18 + 0.36 * (k + 0.5) / len(values) for k in range(len(values))]
        ax.scatter(xs, values, s=6, alpha=0.45, color="tab:purple", linewidths=0)
    ax.set_xticks(range(1, len(names) + 1), [f"{n}\n(n={len(groups[n])})" for n in names])
    ax.set_ylabel("Dice")
    ax.set_ylim(-0.02, 1.02)
    ax.set_title(title, fontsize=10)
    ax.grid(axis="y", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def plot_bland_altman(rows, path, title):
    fig, axes = plt.subplots(1, 2, figsize=(9, 3.6), dpi=100)
    for ax, axis in zip(axes, ("long", "short")):
        ours, expert = sized_pairs(rows, axis)
        mean, lower, upper = bland_altman(ours, expert)
        classes = sorted({r.get("class") or NO_CLASS for r in rows})
        for name, colour in zip(classes, CLASS_COLOURS * len(classes)):
            a, b = sized_pairs([r for r in rows if (r.get("class") or NO_CLASS) == name], axis)
            ax.scatter([(x + y) / 2 for x, y in zip(a, b)], [x - y for x, y in zip(a, b)], s=7, alpha=0.55,
                       color=colour, linewidths=0, label=name)
        for y, style in ((mean, "-"), (lower, "--"), (upper, "--")):
            ax.axhline(y, color="black", linestyle=style, linewidth=1)
        ax.axhline(0, color="grey", linewidth=0.5)
        ax.set_xlabel(f"mean of ours and the expert's {axis} diameter (px)")
        ax.set_ylabel("ours minus expert (px)")
        ax.set_title(f"{axis} diameter: {mean:+.1f} px, 95% limits {lower:+.1f} to {upper:+.1f} (n={len(ours)})",
                     fontsize=9)
        ax.grid(alpha=0.3)
    if len(classes) > 1:
        axes[0].legend(fontsize=8, markerscale=2)
    fig.suptitle(title, fontsize=10)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def plot_dice_by_margin(rows, path):
    fig, ax = plt.subplots(figsize=(5.5, 3.6), dpi=100)
    for (label, series), colour in zip(dice_by_margin(rows).items(), ("tab:purple", "tab:green")):
        ms = [s[0] for s in series]
        ax.plot(ms, [s[1] for s in series], marker="o", color=colour, label=f"{label}: mean")
        ax.fill_between(ms, [s[2] for s in series], [s[3] for s in series], color=colour, alpha=0.15,
                        label=f"{label}: quartiles")
    ax.set_xlabel("rectangle margin around the expert's box (% of its width and height)")
    ax.set_ylabel("Dice")
    ax.set_ylim(-0.02, 1.02)
    ax.legend(fontsize=8)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def draw(rows, out_dir, margin=None):
    """Draws the plots of `rows` into `out_dir`; returns the paths written."""
    if not rows:
        raise TableError("the table has no case")
    os.makedirs(out_dir, exist_ok=True)
    margins = margins_of(rows)
    if margins and margin is None:
        margin = margins[0]
    if margins and margin not in margins:
        raise TableError(f"the table has no margin {margin} (it has {', '.join(map(str, margins))})")
    chosen = at_margin(rows, margin if margins else None)
    suffix = f", rectangle margin {margin}%" if margins else ""
    written = []
    path = os.path.join(out_dir, "dice_by_class.png")
    plot_dice_by_class(chosen, path, f"Dice by class ({len(scored(chosen))} cases{suffix})")
    written.append(path)
    path = os.path.join(out_dir, "bland_altman.png")
    plot_bland_altman(chosen, path, f"Size agreement with the expert{suffix}")
    written.append(path)
    if margins:
        path = os.path.join(out_dir, "dice_by_margin.png")
        plot_dice_by_margin(rows, path)
        written.append(path)
    return written


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m lesion_contour.plots",
        description="Plots of a lesion-contour evaluate --out table: Dice by class, Bland-Altman of "
        "the diameters, Dice against rectangle margin.")
    parser.add_argument("results", help="the per-case CSV of lesion-contour evaluate --out")
    parser.add_argument("--out", required=True, help="folder for the PNG files")
    parser.add_argument("--margin", type=int, help="with margins: the margin of the class and "
                        "Bland-Altman plots (default: the smallest)")
    args = parser.parse_args(argv)
    try:
        for path in draw(read_results(args.results), args.out, args.margin):
            print(path)
    except (OSError, TableError, KeyError, ValueError) as e:
        print(f"lesion_contour.plots: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
