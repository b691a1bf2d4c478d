#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, with apt-get.
# Does nothing when everything is already there. Uses sudo when not root.
#   scripts/setup-debian.sh            build and test dependencies (DCMTK's
#                                      tools, pydicom and Pillow write the
#                                      DICOM test files)
#   scripts/setup-debian.sh PKG...     those, plus the named extra packages
# When another apt or dpkg holds the package system's locks, waits for them
# (up to LESION_APT_LOCK_TIMEOUT seconds, default 900) instead of failing.
set -euo pipefail

packages=(cmake make g++ pkg-config libopencv-core-dev libopencv-imgproc-dev
          libopencv-imgcodecs-dev libgtest-dev libbenchmark-dev libcli11-dev
          nlohmann-json3-dev libboost-dev libcpp-httplib-dev libmpfr-dev
          libdcmtk-dev zlib1g-dev dcmtk python3-pydicom python3-numpy python3-pil
          # the DICOMweb client, and the archive its tests run it against
          # (the tests start their own Orthanc; the package's service, where
          # the init system starts it, listens on 8042 and is not used)
          libcurl4-openssl-dev orthanc orthanc-dicomweb
          # the results' UIDs are SHA-256 hashes
          libssl-dev
          # the DICOM results' validators; valgrind for the DICOM reader's tests
          dicom3tools libpixelmed-java default-jre-headless valgrind
          "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
timeout="${LESION_APT_LOCK_TIMEOUT:-900}"
apt=($sudo apt-get -qq -o "DPkg::Lock::Timeout=$timeout")
# apt-get waits for the dpkg lock itself, but an update does not wait for
# the package lists' lock: while another apt holds it, try again.
SECONDS=0
while ! err="$("${apt[@]}" update 2>&1)"; do
  if ! grep -q 'Could not get lock' <<<"$err" || [ "$SECONDS" -ge "$timeout" ]; then
    printf '%s\n' "$err" >&2; exit 1
  fi
  echo "waiting for another apt to release the package lists" >&2
  sleep 5
done
"${apt[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null
