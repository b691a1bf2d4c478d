"""Shared fixtures: the cases, how to read their images, and the command-line
tool's results for them, which are the reference for the package's."""
from __future__ import annotations

import csv
import json
import os
import subprocess
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import lesion_contour

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("LESION_CONTOUR_BUILD_DIR", REPO / "build")).resolve()
CLI = BUILD / "tools" / "cli" / "lesion-contour"
CORPUS = REPO.parent / "shared" / "data" / "busi"
# 20 cases spread over the manifest by default; "all" for every case.
CORPUS_CASES = os.environ.get("LESION_CONTOUR_CORPUS_CASES", "20")


@dataclass(frozen=True)
class Case:
    name: str
    image: Path
    roi: tuple[int, int, int, int]


def read_image(path: Path) -> np.ndarray:
    """An 8-bit image file as cv2.imread(path, IMREAD_UNCHANGED) gives it."""
    with Image.open(path) as picture:
        pixels = np.asarray(picture)
        mode = picture.mode
    if mode == "L":
        return pixels
    if mode == "RGB":
        return np.ascontiguousarray(pixels[..., ::-1])
    if mode == "RGBA":
        return np.ascontiguousarray(pixels[..., [2, 1, 0, 3]])
    raise ValueError(f"{path}: image mode {mode} is not read here")


def _read_manifest(path: Path) -> list[Case]:
    with open(path, newline="", encoding="utf-8") as f:
        return [
            Case(row["case"], path.parent / row["image"],
                 tuple(int(row[k]) for k in ("roi_x", "roi_y", "roi_w", "roi_h")))
            for row in csv.DictReader(f)
        ]


def _corpus_cases() -> list[Case] | None:
    manifest = CORPUS / "manifest.csv"
    if not manifest.is_file():
        return None
    cases = _read_manifest(manifest)
    if CORPUS_CASES == "all":
        return cases
    wanted = int(CORPUS_CASES)
    return [cases[i * len(cases) // wanted] for i in range(min(wanted, len(cases)))]


EXAMPLES = _read_manifest(REPO / "examples" / "manifest.csv")
CORPUS_SELECTION = _corpus_cases()


def case_params() -> list:
    """The bundled examples, then the corpus selection (a placeholder when absent)."""
    params = [pytest.param(c, id=c.name) for c in EXAMPLES]
    if CORPUS_SELECTION is None:
        params.append(pytest.param(None, id="corpus"))
    else:
        params += [pytest.param(c, id=c.name) for c in CORPUS_SELECTION]
    return params


def present(case: Case | None) -> Case:
    """The case itself; for the absent corpus a skip, or a failure under CI."""
    if case is None:
        message = f"corpus not found at {CORPUS}"
        if os.environ.get("CI"):
            pytest.fail(message + " (CI is set: the corpus tests must run)")
        pytest.skip(message)
    return case


@dataclass(frozen=True)
class Reference:
    points: np.ndarray
    mask: np.ndarray
    measurements: dict  # of the JSON, pixel units
    descriptors: dict


@pytest.fixture(scope="session")
def reference(tmp_path_factory):
    """The command-line tool's outline, filled mask, measurements and descriptors for a case (cached)."""
    if not CLI.is_file():
        pytest.fail(f"command-line tool not built: {CLI} (cmake --build {BUILD} --target lesion-contour)")
    folder = tmp_path_factory.mktemp("cli")
    done: dict[str, Reference] = {}

    def get(case: Case) -> Reference:
        if case.name not in done:
            json_path, mask_path = folder / f"{case.name}.json", folder / f"{case.name}_mask.png"
            subprocess.run(
                [str(CLI), "segment", str(case.image), "--roi", ",".join(map(str, case.roi)),
                 "--json", str(json_path), "--mask", str(mask_path)],
                check=True, capture_output=True)
            doc = json.loads(json_path.read_text())
            points = np.array(doc["points"], dtype=np.int32)
            done[case.name] = Reference(points.reshape(-1, 2), read_image(mask_path) != 0, doc["measurements"],
                                        doc["descriptors"])
        return done[case.name]

    return get


def pytest_report_header(config):
    return [f"lesion_contour {lesion_contour.__version__} from {Path(lesion_contour.__file__).parent}",
            f"library: {lesion_contour.library_path}",
            f"reference tool: {CLI}",
            f"corpus: {CORPUS if CORPUS_SELECTION is not None else 'absent'}"]
