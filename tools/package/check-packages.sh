#!/usr/bin/env bash
# Builds the Debian packages and checks them as an integrator would meet them:
# lintian, then the packages unpacked (dpkg-deb -x) into a temporary root and
# used from there, with nothing installed into the system:
#   - the packages hold no example image (their licence is unconfirmed:
#     examples/README.md), and the tool outlines the source tree's example;
#   - a C host built through the packaged pkg-config files and through the
#     packaged CMake package, against the shared and the static library;
#   - a C# host (Debian's mono C# compiler, run with mono) on the source
#     tree's examples, whose outlines must equal a C host's point for point and the
#     tool's.
#
#   tools/package/check-packages.sh [BUILD_DIR]     default: build-package
#
# The packages (liblesion-contour0, liblesion-contour-dev, lesion-contour,
# each <name>_<version>_<architecture>.deb) are left in BUILD_DIR.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(mkdir -p "${1:-$root/build-package}" && cd "${1:-$root/build-package}" && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
SECONDS=0
log() { printf '[package %3ds] %s\n' "$SECONDS" "$*" >&2; }
die() { log "error: $*"; exit 1; }

bash "$root/scripts/setup-debian.sh" dpkg-dev file lintian mono-mcs mono-runtime binutils

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

log "building the packages ($build)"
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DLESION_CONTOUR_INSTALL_RPATH=OFF \
  -DLESION_CONTOUR_BUILD_TESTS=OFF -DLESION_CONTOUR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
debs=()
for name in liblesion-contour0 liblesion-contour-dev lesion-contour; do
  deb="$build/${name}_${version}_${arch}.deb"
  [ -f "$deb" ] || die "missing $deb"
  debs+=("$deb")
  log "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends)"
done
# The tool reads DICOM with DCMTK: its runtime comes with the package.
tool_deb="$build/lesion-contour_${version}_${arch}.deb"
dpkg-deb -f "$tool_deb" Depends | grep -q 'libdcmtk17' || die "lesion-contour does not depend on DCMTK's runtime (libdcmtk17)"

log "lintian"
lintian_out="$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1 | grep -v 'running with root privileges' || true)"
printf '%s\n' "${lintian_out:-(no tags)}" | sed 's/^/  /' >&2
if grep -q '^E:' <<<"$lintian_out"; then die "lintian reports errors"; fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
pkgroot="$tmp/root"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$pkgroot"; done
libdir="$(dirname "$(find "$pkgroot/usr/lib" -name 'liblesion_contour.so.0' | head -n 1)")"
[ -d "$libdir" ] || die "no liblesion_contour.so.0 in the packages"

log "no example images in the packages"
images="$(find "$pkgroot" -type f \( -name '*.png' -o -name '*.jpg' \) ! -path '*/doc/*' | sed "s#^$pkgroot##")"
[ -z "$images" ] || { printf '%s\n' "$images" >&2; die "the packages ship images"; }

log "the packaged tool on the source tree's example"
examples="$root/examples/manifest.csv"
# The first case: case,image,mask,...,roi_x,roi_y,roi_w,roi_h (by header name).
read -r example image roi < <(awk -F, 'NR==1{for(i=1;i<=NF;i++)c[$i]=i; next}
  NR==2{print $c["case"], $c["image"], $c["roi_x"]","$c["roi_y"]","$c["roi_w"]","$c["roi_h"]; exit}' "$examples")
LD_LIBRARY_PATH="$libdir" "$pkgroot/usr/bin/lesion-contour" segment "$root/examples/$image" --roi "$roi" \
  --out-dir "$tmp/example" >"$tmp/segment.log"
sed 's/^/  /' "$tmp/segment.log" >&2
[ -s "$tmp/example/$example.csv" ] || die "the tool wrote no outline for $example"

log "C hosts through the packaged pkg-config files"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# Installed, the files name /usr; unpacked here, the prefix is the temporary
# root's. Flags of the system prefix itself are dropped, not passed as
# relative paths.
pc_prefix="$(pkg-config --variable=prefix lesion_contour)"
[ "$pc_prefix" = /usr ] || die "the packaged pkg-config file's prefix is $pc_prefix, not /usr"
[ -z "$(pkg-config --cflags lesion_contour)" ] || die "flags for /usr: $(pkg-config --cflags lesion_contour)"
pkg_config() { pkg-config --define-variable=prefix="$pkgroot/usr" "$@"; }
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$root/tests/api/c_host_check.c" -o "$tmp/c_host_shared" \
  $(pkg_config --cflags --libs lesion_contour)
LD_LIBRARY_PATH="$libdir" "$tmp/c_host_shared"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$root/tests/api/c_host_check.c" -o "$tmp/c_host_static" \
  $(pkg_config --static --cflags --libs lesion_contour-static)
if readelf -d "$tmp/c_host_static" | grep -q 'liblesion_contour'; then
  die "the static host needs the shared library"
fi
"$tmp/c_host_static"
log "  shared and static: passed"

log "CMake consumers through the packaged CMake package"
for mode in shared static; do
  cmake -DMODE=$mode -DSOURCE="$root/tests/api/consumer" -DHOST="$root/tests/api/c_host_check.c" \
    -DBUILD="$tmp/consumer-$mode" -DPREFIX="$pkgroot/usr" -DCC=cc -DCXX=c++ \
    -P "$root/tests/api/check_consumer.cmake" >"$tmp/consumer-$mode.log" 2>&1 \
    || { cat "$tmp/consumer-$mode.log" >&2; die "the $mode CMake consumer failed"; }
done
log "  shared and static: passed"

log "C# host (mcs, mono) against the packaged library"
cmake -S "$root/tools/windows" -B "$build/cases-tools" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DLESION_CONTOUR_LIBRARY="$libdir/liblesion_contour.so.0" >/dev/null
cmake --build "$build/cases-tools" -j "$jobs" >/dev/null
mkdir -p "$tmp/raw"
"$build/cases-tools/decode_cases" "$examples" \
  "$tmp/raw" "$tmp/cases.txt"
LD_LIBRARY_PATH="$libdir" "$build/cases-tools/run_cases" "$tmp/cases.txt" "$tmp/outlines-c.txt" >/dev/null
mcs -nologo -warnaserror+ -out:"$tmp/run_cases_cs.exe" \
  "$root/tools/csharp-host/LesionContour.cs" "$root/tools/csharp-host/RunCases.cs"
cp "$root/tools/csharp-host/run_cases_cs.exe.config" "$tmp/"
LD_LIBRARY_PATH="$libdir" mono "$tmp/run_cases_cs.exe" "$tmp/cases.txt" "$tmp/outlines-cs.txt" | sed 's/^/  /' >&2
awk -f "$root/tools/windows/compare_outlines.awk" "$tmp/outlines-c.txt" "$tmp/outlines-cs.txt" | sed 's/^/  /' >&2
# The tool's CSV of the first example ("x,y" a point, after a header) against
# the C# host's line for it.
tool_points="$(grep -E '^-?[0-9]+,-?[0-9]+$' "$tmp/example/$example.csv" | tr '\n' ' ' | sed 's/ $//')"
cs_points="$(awk -v c="$example" '$1 == c { $1 = ""; $2 = ""; sub(/^  /, ""); print }' "$tmp/outlines-cs.txt")"
[ -n "$tool_points" ] && [ "$tool_points" = "$cs_points" ] || die "the tool's outline of $example differs from the C# host's"
log "  C# host = C host on every example, = the tool on $example"

# The P/Invoke declaration the Windows archive's README gives is the one
# compiled here.
if ! diff <(awk '/^```csharp$/{p=1;next} /^```$/{p=0} p' "$root/tools/windows/README-windows.md") \
          "$root/tools/csharp-host/LesionContour.cs" >/dev/null; then
  die "tools/windows/README-windows.md's C# declaration differs from tools/csharp-host/LesionContour.cs"
fi
log "done"
