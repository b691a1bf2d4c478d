"""The plots of an evaluation table: the figures drawn from it, and the files."""

import importlib.util
import math
import os
import subprocess
import sys

import pytest

PLOTS_PY = os.path.join(os.path.dirname(__file__), os.pardir, "lesion_contour", "plots.py")


def load_plots():
    # By file path, so that the module is tested as it stands, whatever the
    # package around it loads.
    spec = importlib.util.spec_from_file_location("lesion_contour_plots", PLOTS_PY)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


plots = load_plots()

MEASURES = ("area_px", "long_axis_px", "short_axis_px")
HEADER = ["case", "points", "dice", "iou", "ms", "status", "class"]


def write_table(path, rows, margins=False, grabcut=False):
    header = list(HEADER)
    if margins:
        header += ["margin_pct"]
    header += list(MEASURES) + [f"expert_{m}" for m in MEASURES]
    if grabcut:
        header += ["grabcut_dice"]
    with open(path, "w", encoding="utf-8") as f:
        f.write(",".join(header) + "\n")
        for r in rows:
            f.write(",".join(str(r.get(c, "")) for c in header) + "\n")
    return path


def row(case, cls, dice, long_=None, short=None, expert_long=100.0, expert_short=50.0, **extra):
    r = {"case": case, "class": cls, "dice": dice, "status": "ok", "points": 10, "iou": 0.5, "ms": 1,
         "long_axis_px": "" if long_ is None else long_, "short_axis_px": "" if short is None else short,
         "expert_long_axis_px": expert_long, "expert_short_axis_px": expert_short}
    r.update(extra)
    return r


def test_bland_altman_against_a_hand_computed_case():
    mean, lower, upper = plots.bland_altman([11, 12, 13, 14], [10, 10, 10, 10])
    sd = math.sqrt((1.5 ** 2 + 0.5 ** 2) * 2 / 3)
    assert mean == pytest.approx(2.5)
    assert lower == pytest.approx(2.5 - 1.96 * sd)
    assert upper == pytest.approx(2.5 + 1.96 * sd)
    assert plots.bland_altman([7], [5]) == (2.0, 2.0, 2.0)
    assert plots.bland_altman([], []) == (0.0, 0.0, 0.0)


def test_what_the_figures_are_drawn_from(tmp_path):
    rows = plots.read_results(write_table(tmp_path / "r.csv", [
        row("benign_1", "benign", 0.9, 104, 48),
        row("benign_2", "benign", 0.8, 98, 55),
        row("malignant_1", "malignant", 0.0, None, None),  # no outline: Dice 0, no size
        {"case": "broken", "class": "", "status": "failed: cannot decode"},  # not run
    ]))
    assert plots.dice_by_class(rows) == {"benign": [0.9, 0.8], "malignant": [0.0]}
    assert plots.sized_pairs(rows, "long") == ([104.0, 98.0], [100.0, 100.0])
    assert plots.sized_pairs(rows, "short") == ([48.0, 55.0], [50.0, 50.0])
    assert plots.margins_of(rows) == []


def test_dice_by_margin_for_each_method(tmp_path):
    table = [row(f"c_{i}", "c", d, grabcut_dice=g, margin_pct=m)
             for m, values in ((10, [(0.5, 0.1), (0.7, 0.3), (0.9, 0.2)]), (0, [(0.2, 0.0), (0.4, "")]))
             for i, (d, g) in enumerate(values)]
    rows = plots.read_results(write_table(tmp_path / "m.csv", table, margins=True, grabcut=True))
    assert plots.margins_of(rows) == [0, 10]
    series = plots.dice_by_margin(rows)
    assert [s[0] for s in series["lesion-contour"]] == [0, 10]
    assert series["lesion-contour"][1][1:] == pytest.approx((0.7, 0.6, 0.8))
    assert series["GrabCut"][0][1:] == pytest.approx((0.0, 0.0, 0.0))  # the empty Dice left out
    assert series["GrabCut"][1][1] == pytest.approx(0.2)


def png_files(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(folder / name, "rb") as f:
            found[name] = f.read(8) == b"\x89PNG\r\n\x1a\n"
    return found


def test_command_draws_the_plots_of_the_table(tmp_path):
    plain = write_table(tmp_path / "plain.csv", [row("a_1", "a", 0.9, 104, 48), row("b_1", "b", 0.7, 90, 60)])
    margins = write_table(tmp_path / "margins.csv",
                          [row(f"a_{m}", "a", 0.5 + m / 100, 100 + m, 50, margin_pct=m, grabcut_dice=0.1)
                           for m in (0, 5, 20)], margins=True, grabcut=True)

    assert plots.main([str(plain), "--out", str(tmp_path / "plain")]) == 0
    assert png_files(tmp_path / "plain") == {"bland_altman.png": True, "dice_by_class.png": True}
    assert plots.main([str(margins), "--out", str(tmp_path / "margins"), "--margin", "5"]) == 0
    assert png_files(tmp_path / "margins") == {"bland_altman.png": True, "dice_by_class.png": True,
                                               "dice_by_margin.png": True}

    # As a plain script too; errors are one line and a non-zero exit.
    run = subprocess.run([sys.executable, PLOTS_PY, str(plain), "--out", str(tmp_path / "script")],
                         capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [str(tmp_path / "script" / n) for n in ("dice_by_class.png", "bland_altman.png")]
    (tmp_path / "other.csv").write_text("name,score\nx,1\n")
    for args in ([str(tmp_path / "other.csv")], [str(tmp_path / "missing.csv")], [str(margins), "--margin", "7"]):
        run = subprocess.run([sys.executable, PLOTS_PY, *args, "--out", str(tmp_path / "bad")],
                             capture_output=True, text=True, check=False)
        assert run.returncode == 1, args
        assert run.stderr.startswith("lesion_contour.plots: error: "), run.stderr
        assert len(run.stderr.splitlines()) == 1, run.stderr
