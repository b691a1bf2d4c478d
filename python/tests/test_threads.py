"""Calls from several threads give the results of the same calls on one."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import lesion_contour
from conftest import CORPUS_SELECTION, EXAMPLES, read_image


def test_threads_give_the_single_threaded_outlines():
    cases = EXAMPLES + (CORPUS_SELECTION or [])
    images = [read_image(c.image) for c in cases]
    # Each case three times, so that the same case also runs on two threads at once.
    work = [(image, case.roi) for image, case in zip(images, cases)] * 3
    alone = [lesion_contour.outline(image, roi) for image, roi in work]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(lambda job: lesion_contour.outline(*job), work))
    for (image, roi), a, b in zip(work, alone, together):
        np.testing.assert_array_equal(a, b, err_msg=f"roi {roi}")
