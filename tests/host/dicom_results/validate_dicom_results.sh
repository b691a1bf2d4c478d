#!/usr/bin/env bash
# Runs validators no one here wrote on the DICOM results in a folder:
# dicom3tools' dciodvfy on every file and dcentvfy on every pair NAME_sr.dcm
# and NAME_seg.dcm (the same patient, study and equipment in both), pixelmed's
# DicomSRValidator on every measurement report (*_sr.dcm) unless the third
# argument is "dciodvfy". Fails on any error, an entity attribute one file of
# a pair has and the other lacks or holds otherwise, or when the folder holds
# fewer files than expected; prints every warning.
#   validate_dicom_results.sh DIR [EXPECTED_FILES [dciodvfy]]
set -uo pipefail
dir="$1"
expected="${2:-1}"
only_dciodvfy="${3:-}"
# pixelmed's validator runs XSLT whose XPath expressions exceed JDK 17's
# default limits; lift them. Each report is a short JVM run: the quick
# compiler alone and the serial collector give the same output for half the
# time and a third of the CPU (5.4 s and 5.6 s of CPU a report on two cores,
# against 8.0 s and 14.0 s).
java_options=(-Djdk.xml.xpathExprGrpLimit=0 -Djdk.xml.xpathExprOpLimit=0 -Djdk.xml.xpathTotalOpLimit=0
              -XX:TieredStopAtLevel=1 -XX:+UseSerialGC)
pixelmed=/usr/share/java/pixelmed.jar

shopt -s nullglob
files=("$dir"/*.dcm)
if [ "${#files[@]}" -lt "$expected" ]; then
  echo "validate: ${#files[@]} files in $dir, expected $expected" >&2
  exit 1
fi
failed=0
for f in "${files[@]}"; do
  # A breast is a paired part: the segmentation's series gives its
  # Laterality, as the standard's condition and pixelmed's
  # DicomInstanceValidator want it (it reports the attribute missing
  # otherwise); dciodvfy's condition for the Segmentation IOD holds it may
  # not be present. That one disagreement is left out of the count.
  out="$(dciodvfy "$f" 2>&1 | grep -v 'Attribute present when condition unsatisfied (which may not be present otherwise) Type 2C Conditional Element=<Laterality> Module=<GeneralSeries>')"
  errors="$(grep -c '^Error' <<<"$out")"
  echo "dciodvfy $(basename "$f"): $errors errors, $(grep -c '^Warning' <<<"$out") warnings"
  grep -E '^(Error|Warning)' <<<"$out" | sed 's/^/  /'
  [ "$errors" -eq 0 ] || failed=1
  if [[ "$f" == *_sr.dcm && -f "${f%_sr.dcm}_seg.dcm" ]]; then
    # dicom3tools files Accession Number under the series in a segmentation:
    # that warning is its dictionary's, not a difference between the files.
    out="$(dcentvfy "$f" "${f%_sr.dcm}_seg.dcm" 2>&1 | grep -v 'Element=<AccessionNumber> IE <Study> versus <Series>')"
    differences="$(grep -cE '^Error|present in one instance but not the other|[Vv]alue.*differ' <<<"$out")"
    echo "dcentvfy $(basename "$f") and its segmentation: $differences differences"
    grep -E '^(Error|Warning)' <<<"$out" | sed 's/^/  /'
    [ "$differences" -eq 0 ] || failed=1
  fi
  [ "$only_dciodvfy" = dciodvfy ] && continue
  case "$f" in
    *_sr.dcm)
      # -checkcontentitemorder: the template's rows in their order too.
      out="$(java "${java_options[@]}" -cp "$pixelmed" com.pixelmed.validate.DicomSRValidator \
        -checkcontentitemorder "$f" 2>&1)"
      status=$?
      errors="$(grep -ci 'error' <<<"$out")"
      echo "DicomSRValidator $(basename "$f"): exit $status, $errors error lines, $(grep -ci 'warning' <<<"$out") warning lines"
      grep -iE 'error|warning' <<<"$out" | sed 's/^/  /'
      [ "$status" -eq 0 ] && [ "$errors" -eq 0 ] || failed=1
      ;;
  esac
done
exit "$failed"
