"""fill_outline() draws what the command-line tool draws (OpenCV's
drawContours, FILLED, LINE_8).

The corpus and example outlines are checked against the tool's masks in
test_outline.py. Here: small figures, drawn by OpenCV 4.6, for what real
outlines rarely reach (long sloped edges: the fixed-point rounding of the
spans and the walk of the lines; crossing and concave outlines: the even-odd
pairing; outlines that run back along themselves), and random polygons of
those kinds beside the tool's own drawing of them.
"""
import subprocess

import numpy as np
import pytest

from conftest import BUILD
from lesion_contour import fill_outline

REFERENCE = BUILD / "tests" / "cli" / "fill_outline_reference"

FIGURES = {
    "shallow triangle": ([(0, 0), (9, 2), (3, 5)], """
        ###........
        .######....
        .#########.
        ..#######..
        ..#####....
        ...##......
        ..........."""),
    "crossing (bow tie)": ([(0, 0), (8, 6), (8, 0), (0, 6)], """
        #.......#
        ###....##
        ####.####
        #########
        ####.####
        ###....##
        #.......#"""),
    "concave": ([(1, 1), (6, 1), (6, 4), (4, 4), (4, 2), (1, 4)], """
        ........
        .######.
        .######.
        .######.
        .#..###.
        ........"""),
    "there and back": ([(1, 1), (2, 2), (3, 3), (2, 2)], """
        .....
        .#...
        ..#..
        ...#.
        ....."""),
    "one point": ([(2, 1)], """
        ....
        ..#.
        ...."""),
}


def _picture(text):
    rows = [line.strip() for line in text.strip().splitlines()]
    return np.array([[c == "#" for c in row] for row in rows])


@pytest.mark.parametrize("name", FIGURES)
def test_figures_as_opencv_draws_them(name):
    points, text = FIGURES[name]
    expected = _picture(text)
    np.testing.assert_array_equal(fill_outline(points, expected.shape).astype(int), expected.astype(int))


def test_empty_outline_fills_nothing():
    assert not fill_outline(np.zeros((0, 2), np.int32), (4, 5, 3)).any()
    assert fill_outline([], (4, 5)).shape == (4, 5)


@pytest.mark.parametrize(
    "points, error, words",
    [
        ([(0, 0), (5, 0)], ValueError, "inside the 5 x 4 mask"),
        ([(0, -1)], ValueError, "inside"),
        ([(0, 0, 0)], ValueError, r"shape \(N, 2\)"),
        ([(0.0, 1.0)], TypeError, "integers"),
    ],
)
def test_bad_points(points, error, words):
    with pytest.raises(error, match=words):
        fill_outline(points, (4, 5))


def _random_polygons(count, seed=11):
    rng = np.random.default_rng(seed)
    for k in range(count):
        rows, cols = (int(v) for v in rng.integers(1, 48, 2))
        n = int(rng.integers(1, 16))
        kind = k % 4
        if kind == 0:  # any points: crossing, concave, long edges
            points = np.stack([rng.integers(0, cols, n), rng.integers(0, rows, n)], 1)
        elif kind == 1:  # an 8-connected walk, as a traced outline is
            steps = rng.integers(-1, 2, (int(rng.integers(1, 150)), 2))
            start = [rng.integers(0, cols), rng.integers(0, rows)]
            points = np.clip(start + np.cumsum(steps, axis=0), 0, [cols - 1, rows - 1])
        elif kind == 2:  # few distinct coordinates: horizontal, vertical, repeated points
            points = np.stack([rng.integers(0, 3, n) * (cols - 1) // 2,
                               rng.integers(0, 3, n) * (rows - 1) // 2], 1)
        else:  # steep and shallow edges across the whole width
            points = np.stack([rng.choice([0, cols // 3, cols - 1], n), rng.integers(0, rows, n)], 1)
        yield rows, cols, points.astype(np.int64)


def test_random_polygons_as_the_tool_draws_them():
    if not REFERENCE.is_file():
        pytest.fail(f"{REFERENCE} not built (cmake --build {BUILD} --target fill_outline_reference)")
    polygons = list(_random_polygons(2000))
    text = "".join(f"{r} {c} {len(p)} " + " ".join(f"{x} {y}" for x, y in p) + "\n" for r, c, p in polygons)
    drawn = subprocess.run([str(REFERENCE)], input=text.encode(), capture_output=True, check=True).stdout
    offset = 0
    for rows, cols, points in polygons:
        expected = np.frombuffer(drawn, np.uint8, rows * cols, offset).reshape(rows, cols) != 0
        offset += rows * cols
        got = fill_outline(points, (rows, cols))
        assert np.array_equal(got, expected), f"{rows} x {cols}, points {points.tolist()}"
    assert offset == len(drawn)
