#!/usr/bin/env bash
# Runs validators no one here wrote on the DICOM results in a folder:
# dicom3tools' dciodvfy on every file, pixelmed's DicomSRValidator on every
# measurement report (*_sr.dcm). Fails on any error, or when the folder holds
# fewer files than expected; prints every warning.
#   validate_dicom_results.sh DIR [EXPECTED_FILES]
set -uo pipefail
dir="$1"
expected="${2:-1}"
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
  out="$(dciodvfy "$f" 2>&1)"
  errors="$(grep -c '^Error' <<<"$out")"
  echo "dciodvfy $(basename "$f"): $errors errors, $(grep -c '^Warning' <<<"$out") warnings"
  grep -E '^(Error|Warning)' <<<"$out" | sed 's/^/  /'
  [ "$errors" -eq 0 ] || failed=1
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
