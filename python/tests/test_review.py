"""review() gives the command-line tool's review of the same outline."""
import json
import subprocess

import numpy as np
import pytest

import lesion_contour
from conftest import CLI, EXAMPLES, read_image


def tool_review(case, roi, tmp_path):
    json_path = tmp_path / f"{case.name}.json"
    subprocess.run([str(CLI), "segment", str(case.image), "--roi", ",".join(map(str, roi)),
                    "--json", str(json_path)], check=True, capture_output=True)
    return json.loads(json_path.read_text())["review"]


# The example's own rectangle (an outline that passes) and one beside the
# lesion (flagged).
@pytest.mark.parametrize("where", ["lesion", "beside"])
def test_review_is_the_tools(where, tmp_path):
    case = EXAMPLES[0]
    roi = case.roi if where == "lesion" else (20, 200, 120, 100)
    image = read_image(case.image)
    got = lesion_contour.review(image, roi, lesion_contour.outline(image, roi))
    expected = tool_review(case, roi, tmp_path)
    assert got.score == expected["score"]
    assert got.flag == expected["flag"] == (where == "beside")
    assert list(got.reasons) == expected["reasons"]
    assert list(got.signals) == ["ellipse_fit", "separability", "ring_vs_rest", "contrast"]


def three_reason_scan():
    """The scan of tests/support/review_scans.hpp: bands, a dark square around
    a darker one, the darker one's border as the outline."""
    image = np.where((np.arange(200) // 16) % 2 == 1, 140, 30).astype(np.uint8)[:, None].repeat(240, axis=1)
    image[71:120, 91:140] = 56
    image[78:113, 98:133] = 50
    outline = ([(x, 78) for x in range(98, 132)] + [(132, y) for y in range(78, 112)]
               + [(x, 112) for x in range(132, 98, -1)] + [(98, y) for y in range(112, 78, -1)])
    return image, (40, 40, 150, 110), np.array(outline, dtype=np.int32)


def test_three_reasons_come_in_their_order():
    image, roi, outline = three_reason_scan()
    got = lesion_contour.review(image, roi, outline)
    assert got.flag
    assert got.reasons == ("outline does not fit the rectangle", "dark region goes on past the outline",
                           "lesion not separated from its surroundings")


def test_review_of_no_outline_and_bad_arguments():
    image = read_image(EXAMPLES[0].image)
    roi = EXAMPLES[0].roi
    none = lesion_contour.review(image, roi, np.empty((0, 2), np.int32))
    assert (none.score, none.flag, none.reasons) == (1.0, True, ("no outline found",))
    points = lesion_contour.outline(image, roi)
    with pytest.raises(ValueError, match="N x 2"):
        lesion_contour.review(image, roi, points.ravel())
    with pytest.raises(ValueError, match="N x 2"):
        lesion_contour.review(image, roi, points.astype(float))
    with pytest.raises(ValueError):
        lesion_contour.review(image, (500, 400, 100, 100), points)
