"""review() gives the command-line tool's review of the same outline."""
import json
import subprocess

import numpy as np
import pytest

import lesion_contour
from conftest import CLI, EXAMPLES, read_image


def tool_review(case, roi, mode, tmp_path):
    json_path = tmp_path / f"{case.name}-{mode}.json"
    subprocess.run([str(CLI), "segment", str(case.image), "--roi", ",".join(map(str, roi)),
                    "--review", mode, "--json", str(json_path)], check=True, capture_output=True)
    return json.loads(json_path.read_text())["review"]


# The example's own rectangle (an outline that passes) and one beside the
# lesion (flagged as irregular and not separated), both ways.
@pytest.mark.parametrize("mode", ["full", "fast"])
@pytest.mark.parametrize("where", ["lesion", "beside"])
def test_review_is_the_tools(mode, where, tmp_path):
    case = EXAMPLES[0]
    roi = case.roi if where == "lesion" else (20, 200, 120, 100)
    image = read_image(case.image)
    got = lesion_contour.review(image, roi, lesion_contour.outline(image, roi), mode)
    expected = tool_review(case, roi, mode, tmp_path)
    assert got.score == expected["score"]
    assert got.flag == expected["flag"] == (where == "beside")
    assert list(got.reasons) == expected["reasons"]
    assert got.mode == expected["mode"] == mode
    assert (got.signals["stability"] is None) == (mode == "fast")


def test_review_of_no_outline_and_bad_arguments():
    image = read_image(EXAMPLES[0].image)
    roi = EXAMPLES[0].roi
    none = lesion_contour.review(image, roi, np.empty((0, 2), np.int32), "fast")
    assert (none.score, none.flag, none.reasons) == (1.0, True, ("no outline found",))
    points = lesion_contour.outline(image, roi)
    with pytest.raises(ValueError, match="mode"):
        lesion_contour.review(image, roi, points, "quick")
    with pytest.raises(ValueError, match="N x 2"):
        lesion_contour.review(image, roi, points.ravel())
    with pytest.raises(ValueError, match="N x 2"):
        lesion_contour.review(image, roi, points.astype(float))
    with pytest.raises(ValueError):
        lesion_contour.review(image, (500, 400, 100, 100), points)
