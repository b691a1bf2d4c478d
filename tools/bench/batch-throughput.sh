#!/usr/bin/env bash
# The batch's throughput against a local archive: Debian's Orthanc with its
# DICOMweb plugin (tests/support/orthanc_archive.py), the result sources of
# the tests uploaded, a manifest of ROWS rows over them, run with 1 and 4
# workers, with and without --store, interleaved RUNS times (others load the
# machine: pairs measured side by side in time compare fairly).
#
#   tools/bench/batch-throughput.sh [BUILD_DIR] [ROWS] [RUNS]
#
# (defaults: build, 400 rows, 3 runs). Prints each run's rows a minute and
# where a row's time goes (the batch's own summary line), then the medians.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
rows=${2:-400}
runs=${3:-3}
tool="$build/tools/cli/lesion-contour"
shim="$build/tests/liblesion_test_loopback_only.so"
[[ -x "$tool" && -f "$shim" ]] || { echo "batch-throughput.sh: build lesion-contour and lesion_test_loopback_only" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 tests/host/dicom_results/make_result_sources.py "$work/sources"
# Every row a different rectangle: a different result to store.
/usr/bin/python3 - "$work/sources" "$rows" > "$work/manifest.csv" <<'PY'
import sys
import pydicom
sources, count = sys.argv[1], int(sys.argv[2])
images = [(n, f) for n in ("calibrated", "uncalibrated", "anisotropic", "cine_3frames")
          for f in ((1, 2, 3) if n == "cine_3frames" else (1,))]
print("study_uid,series_uid,instance_uid,frame,roi_x,roi_y,roi_w,roi_h")
for i in range(count):
    name, frame = images[i % len(images)]
    d = pydicom.dcmread(f"{sources}/{name}.dcm", stop_before_pixels=True)
    k = i // len(images)
    x, y = (153, 139) if name != "cine_3frames" or frame == 1 else ((557 - 153 - 216, 139) if frame == 2 else (153, 471 - 139 - 124))
    print(f"{d.StudyInstanceUID},{d.SeriesInstanceUID},{d.SOPInstanceUID},{frame},{x + k % 9 - 4},{y + k // 9 % 9 - 4},{216 + k % 5},{124 + k % 7}")
PY

cat > "$work/measure.sh" <<'SH'
#!/usr/bin/env bash
set -euo pipefail
tool=$1; manifest=$2; work=$3; runs=$4
for ((r = 1; r <= runs; r++)); do
  for store in "" "--store"; do
    for jobs in 1 4; do
      out="$work/results-$r-$jobs${store:+-store}.csv"
      line=$("$tool" batch "$manifest" --dicomweb "$LESION_TEST_ARCHIVE_URL" \
               --dicomweb-credentials "$LESION_TEST_ARCHIVE_CREDENTIALS" --jobs "$jobs" $store --out "$out" 2>/dev/null |
             grep '^batch:' || true)
      echo "run $r, $jobs worker(s)${store:+, stored}: ${line#batch: }"
    done
  done
done
SH
/usr/bin/python3 tests/support/orthanc_archive.py --shim "$shim" \
  --upload "$work/sources/calibrated.dcm" --upload "$work/sources/uncalibrated.dcm" \
  --upload "$work/sources/anisotropic.dcm" --upload "$work/sources/cine_3frames.dcm" \
  -- bash "$work/measure.sh" "$tool" "$work/manifest.csv" "$work" "$runs" | tee "$work/lines.txt"
echo "medians (rows a minute):"
for kind in "1 worker(s):" "4 worker(s):" "1 worker(s), stored:" "4 worker(s), stored:"; do
  grep -F ", $kind" "$work/lines.txt" | sed -n 's/.*, \([0-9.]*\) rows\/min.*/\1/p' | sort -n |
    awk -v k="$kind" '{ v[NR] = $1 } END { printf "  %-22s %s\n", k, v[int((NR + 1) / 2)] }'
done
