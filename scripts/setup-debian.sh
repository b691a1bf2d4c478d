#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, with apt-get.
# Does nothing when everything is already there. Uses sudo when not root.
#   scripts/setup-debian.sh            build and test dependencies
#   scripts/setup-debian.sh PKG...     those, plus the named extra packages
set -euo pipefail

packages=(cmake make g++ pkg-config libopencv-core-dev libopencv-imgproc-dev
          libopencv-imgcodecs-dev libgtest-dev libbenchmark-dev libcli11-dev
          nlohmann-json3-dev libboost-dev libcpp-httplib-dev
          # DICOM results: DCMTK, and the test images' makers and validators
          libdcmtk-dev dcmtk python3-pydicom python3-numpy python3-pil
          dicom3tools libpixelmed-java default-jre-headless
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
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
