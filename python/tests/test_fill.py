"""fill_outline() draws what OpenCV's drawContours (FILLED, LINE_8) draws.

The corpus and example outlines are checked against the tool's masks in
test_outline.py; these small figures, drawn by OpenCV 4.6, pin the cases
real outlines rarely reach: long sloped edges (fixed-point rounding of the
spans and the walk of the lines), crossing and concave outlines (the
even-odd pairing) and outlines that run back along themselves.
"""
import numpy as np
import pytest

from lesion_contour import fill_outline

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
