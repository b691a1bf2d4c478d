#!/usr/bin/env bash
# Builds lesion_contour.dll for 64-bit Windows with mingw-w64 on Debian 12, runs
# its test suite under Wine, checks that a Windows host loading the DLL gets
# exactly the outlines of the Linux build on the same images and that it reads
# the release's version from the DLL's version resource, and makes the release
# archive build-win/lesion-contour-<version>-win64.zip, checking that a second,
# independent build gives the same bytes.
#
#   tools/windows/build-and-test.sh [--linux-build DIR]
#
#   --linux-build DIR   Linux build tree whose liblesion_contour.so gives the
#                       reference outlines (built there if needed);
#                       default: build-win-linux.
#
# Build trees: build-win (DLL and test suite), build-win-host (host program),
# build-win-linux (Linux reference), build-win-cases (decoded cases, outlines),
# build-win-again (the second build of the DLL).
# OpenCV 4.6 (core, imgproc; static; tools/opencv/build-opencv.sh mingw) and
# GoogleTest are cross-built once into
#   ${LESION_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/lesion-contour}
# under a name keyed by their version and build flags; later runs reuse them.
# Cases: the corpus in ../shared/data/busi when present (LESION_CORPUS_DIR
# overrides), otherwise the bundled examples in examples/; in CI (CI set and
# not empty) a missing corpus fails the run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
cache="${LESION_CACHE_DIR:-${XDG_CACHE_HOME:-$home/.cache}/lesion-contour}"
jobs="$(nproc 2>/dev/null || echo 2)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
triplet=x86_64-w64-mingw32

build_win="$root/build-win"
build_host="$root/build-win-host"
build_linux="$root/build-win-linux"
build_cases="$root/build-win-cases"
build_again="$root/build-win-again"
wine_prefix="$build_win/wineprefix"
dll="$build_win/bin/lesion_contour.dll"
wine_boot_pid=""

SECONDS=0
log() { printf '[windows %3ds] %s\n' "$SECONDS" "$*" >&2; }
die() { log "error: $*"; exit 1; }

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

# A short key for everything that shapes a cached build: the recipe text and
# the cross compiler's identity (opencv_cache_key, from the OpenCV recipe).
cache_key() { opencv_cache_key mingw "$@"; }

install_packages() {
  log "packages"
  bash "$root/scripts/setup-debian.sh" ninja-build xz-utils patch \
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev \
    googletest wine wine64
}

# OpenCV's recipe, shared with the self-contained Linux build: ensure_opencv.
# shellcheck source=../opencv/build-opencv.sh
source "$root/tools/opencv/build-opencv.sh"

gtest_flags=(-DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
             -Dgtest_disable_pthreads=OFF -Dgtest_force_shared_crt=ON)

# Sets gtest_prefix, the cached GoogleTest's place.
locate_gtest() {
  local version; version="$(dpkg-query -W -f='${Version}' googletest)"
  local key; key="$(cache_key "googletest $version" "${gtest_flags[@]}")"
  gtest_prefix="$cache/googletest-$version-mingw-$key"
}

# Runs beside the OpenCV build (its own log; the caller reports a failure).
ensure_gtest() {
  locate_gtest
  local key="${gtest_prefix##*-}"
  if [ -f "$gtest_prefix/.complete" ]; then
    log "GoogleTest: cached ($gtest_prefix)"
    return 0
  fi
  log "GoogleTest: building from /usr/src/googletest"
  local work="$cache/work-googletest-$key"
  rm -rf "$work" "$gtest_prefix"
  cmake -S /usr/src/googletest -B "$work" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    "${gtest_flags[@]}" >"$work.log" 2>&1 \
    || { tail -n 40 "$work.log" >&2; die "GoogleTest configure failed"; }
  cmake --build "$work" -j "$jobs" >>"$work.log" 2>&1 \
    || { tail -n 40 "$work.log" >&2; die "GoogleTest build failed"; }
  cmake --install "$work" --prefix "$gtest_prefix.part" >/dev/null
  touch "$gtest_prefix.part/.complete"
  mv "$gtest_prefix.part" "$gtest_prefix"
  rm -rf "$work" "$work.log"
}

# A fresh, headless Wine prefix (about 10 s; prepared in the background while
# the builds run). wineboot returns before the prefix is ready, so wait for the
# server to finish; then keep one server running (-p) so that every program
# start costs about a tenth of a second.
wine_env() { export WINEPREFIX="$wine_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="; }

# Every program of the checks starts through wine-run.sh, which starts it again
# when Wine failed to (see there); the retries are counted at the end.
wine_retry_log="$build_win/wine-retries.log"
wine_run() { LESION_WINE_RETRY_LOG="$wine_retry_log" "$root/tools/windows/wine-run.sh" "$@"; }
report_wine_retries() {
  if [ -s "$wine_retry_log" ]; then
    log "Wine failed to start a program $(wc -l <"$wine_retry_log") time(s); each was started again:"
    sed 's/^/  /' "$wine_retry_log" >&2
  fi
}

prepare_wine() {
  wine_env
  if [ ! -f "$wine_prefix/.initialised" ]; then
    rm -rf "$wine_prefix"
    mkdir -p "$wine_prefix"
    wine wineboot --init </dev/null
    wineserver -w
    [ -f "$wine_prefix/system.reg" ] || { echo "wineboot left no registry" >&2; exit 1; }
    touch "$wine_prefix/.initialised"
  fi
}

start_wine() {
  mkdir -p "$build_win"
  prepare_wine >"$build_win/wineboot.log" 2>&1 &
  wine_boot_pid=$!
}

wait_for_wine() {
  wait "$wine_boot_pid" || { cat "$build_win/wineboot.log" >&2; die "Wine prefix set-up failed"; }
  wine_boot_pid=""
  wine_env
  wineserver -p 2>/dev/null || true  # already running is as good
  # The first program of a server session starts Wine's background services,
  # which inherit its output; started here, they hold /dev/null and not a pipe
  # that CTest or a command substitution waits on.
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1
}

# A prefix whose set-up was cut short is thrown away, not marked ready.
stop_wine() {
  if [ -n "${wine_boot_pid:-}" ] && kill -0 "$wine_boot_pid" 2>/dev/null; then
    kill "$wine_boot_pid" 2>/dev/null || true
    WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true
    wait "$wine_boot_pid" 2>/dev/null || true
    rm -rf "$wine_prefix"
  fi
  WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true
}

# Paths of this machine stay out of the DLL: source tree and the cached
# OpenCV headers (inline functions with assertions) are renamed in __FILE__.
windows_cflags() {
  printf '%s' "-ffile-prefix-map=$root=lesion-contour -ffile-prefix-map=$opencv_prefix=opencv"
}

# Everything the Windows build makes lands in build-win/bin: the DLL next to
# the test programs that load it. Tests are listed when CTest runs them, so
# the build needs no Wine.
build_windows() {
  log "DLL and test suite (build-win)"
  local emulator="/usr/bin/env;WINEPREFIX=$wine_prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;LESION_WINE_RETRY_LOG=$wine_retry_log;$root/tools/windows/wine-run.sh"
  CFLAGS="$(windows_cflags)" CXXFLAGS="$(windows_cflags)" \
    cmake -S "$root" -B "$build_win" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build_win/bin" \
      -DOpenCV_DIR="$opencv_prefix/lib/cmake/opencv4" -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
      -DLESION_CONTOUR_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$build_win" -j "$jobs"
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_win/CMakeCache.txt")"
  [ -n "$version" ] || die "no project version in $build_win/CMakeCache.txt"

  log "host programs (build-win-host)"
  cmake -S "$root/tools/windows" -B "$build_host" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
    -DLESION_CONTOUR_DLL="$dll" -DLESION_CONTOUR_VERSION="$version" >/dev/null
  cmake --build "$build_host" -j "$jobs"
}

build_linux_reference() {
  log "Linux reference ($build_linux)"
  if [ ! -f "$build_linux/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build_linux" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DLESION_CONTOUR_BUILD_TESTS=OFF -DLESION_CONTOUR_BUILD_TOOLS=OFF >/dev/null
  fi
  cmake --build "$build_linux" --target lesion_contour -j "$jobs"
  local so; so="$(find "$build_linux/src/api" -maxdepth 1 -name 'liblesion_contour.so' | head -n 1)"
  [ -n "$so" ] || die "no liblesion_contour.so in $build_linux/src/api"
  cmake -S "$root/tools/windows" -B "$build_cases/tools" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DLESION_CONTOUR_LIBRARY="$so" >/dev/null
  cmake --build "$build_cases/tools" -j "$jobs"
}

check_dll() {
  log "DLL tables ($dll, $(stat -c %s "$dll") bytes)"
  local dump; dump="$("$triplet-objdump" -p "$dll")"
  local exports imports
  exports="$(awk '/^\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[[:space:]]*\[/{print $NF;next} t{t=0}' <<<"$dump")"
  imports="$(awk '/^[[:space:]]*DLL Name:/{print $3}' <<<"$dump" | sort)"
  log "exports: $(tr '\n' ' ' <<<"$exports")"
  log "imports: $(tr '\n' ' ' <<<"$imports")"
  [ "$exports" = "ContourDetectKRV" ] || die "the DLL must export exactly ContourDetectKRV"
  [ "$imports" = "$(printf 'KERNEL32.dll\nmsvcrt.dll')" ] || die "the DLL must import only KERNEL32.dll and msvcrt.dll"
  # Nothing of this machine in the shipped files.
  local f leaks
  for f in "$dll" "$build_win/src/api/lesion_contour.lib" "$build_win/src/api/liblesion_contour.dll.a"; do
    [ -f "$f" ] || die "missing $f"
    leaks="$(strings -a "$f" | grep -F -e "$root" -e "$cache" -e "$home/" -e /tmp/ || true)"
    [ -z "$leaks" ] || { printf '%s\n' "$leaks" | head -n 5 >&2; die "$f contains paths of the build machine"; }
  done
}

# A host linked the MSVC way (lld-link against lesion_contour.lib, no C
# runtime) loads the DLL and gets an outline. Needs clang, lld and llvm from
# Debian; skipped without them.
msvc_host_check() {
  local clang lld dlltool
  clang="$(command -v clang || command -v clang-14 || true)"
  lld="$(command -v lld-link || command -v lld-link-14 || true)"
  dlltool="$(command -v llvm-dlltool || command -v llvm-dlltool-14 || true)"
  if [ -z "$clang" ] || [ -z "$lld" ] || [ -z "$dlltool" ]; then
    log "MSVC-style host skipped: clang, lld-link or llvm-dlltool not installed"
    return 0
  fi
  local dir="$build_host/msvc"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$dll" "$build_win/src/api/lesion_contour.lib" "$root/tools/windows/msvc_host.c" "$dir/"
  # cl-style tools read arguments starting with / as options: relative paths.
  ( cd "$dir"
    printf 'LIBRARY kernel32.dll\nEXPORTS\nExitProcess\n' >kernel32.def
    "$dlltool" -m i386:x86-64 -d kernel32.def -l kernel32.lib
    "$clang" --driver-mode=cl --target=x86_64-pc-windows-msvc /nologo /O2 /GS- /Zl \
      "-I$root/include" /c /Fomsvc_host.obj -- msvc_host.c
    "$lld" /nologo /entry:mainCRTStartup /subsystem:console /nodefaultlib \
      msvc_host.obj lesion_contour.lib kernel32.lib /out:msvc_host.exe
    wine_env
    wine_run msvc_host.exe ) || die "MSVC-style host failed"
  log "MSVC-style host (lld-link, lesion_contour.lib): passed"
}

run_tests() {
  log "test suites under Wine"
  ctest --test-dir "$build_win" --output-on-failure -j "$jobs"
  ctest --test-dir "$build_host" --output-on-failure -j "$jobs"
  log "version resource as the Windows version API reads it"
  wine_run "$build_host/check_version.exe" "$dll" "$version" </dev/null | tr -d '\r' | sed 's/^/  /' >&2
}

# Decodes the cases on Linux into raw pixel files, runs them through the Linux
# library and through the DLL in the Windows host, and compares the outlines.
compare_outlines() {
  local corpus="${LESION_CORPUS_DIR:-$root/../shared/data/busi}" manifest=""
  if [ -f "$corpus/manifest.csv" ]; then manifest="$corpus/manifest.csv"
  elif [ -n "${CI:-}" ]; then die "no corpus at $corpus (required when CI is set)"
  elif [ -f "$root/examples/manifest.csv" ]; then manifest="$root/examples/manifest.csv"
  else
    log "no corpus at $corpus and no examples/manifest.csv: outline comparison skipped"
    return 0
  fi
  local out="$build_cases"
  rm -rf "$out/raw" "$out"/outlines-*.txt
  mkdir -p "$out/raw"
  "$out/tools/decode_cases" "$manifest" "$out/raw" "$out/cases.txt"
  # The two runs are independent: side by side they take the time of one.
  "$out/tools/run_cases" "$out/cases.txt" "$out/outlines-linux.txt" >"$out/run-linux.log" 2>&1 &
  local linux_pid=$!
  wine_env
  wine_run "$build_host/run_cases.exe" --library "$dll" \
    "$out/cases.txt" "$out/outlines-windows.txt" | tr -d '\r' >"$out/run-windows.log"
  wait "$linux_pid" || { cat "$out/run-linux.log" >&2; die "Linux run of the cases failed"; }
  sed 's/^/  linux:   /' "$out/run-linux.log"
  sed 's/^/  windows: /' "$out/run-windows.log"
  awk -f "$root/tools/windows/compare_outlines.awk" "$out/outlines-linux.txt" "$out/outlines-windows.txt"
  if [ "$manifest" = "$corpus/manifest.csv" ]; then
    # The level set after every step of every corpus case, to the last bit,
    # against the fingerprints the Linux build records.
    log "level set at every step of the decoded corpus under Wine"
    LESION_DECODED_CASES="$(wine_run winepath -w "$out/cases.txt" 2>/dev/null | tr -d '\r')" \
      wine_run "$build_win/bin/test_evolution_bits.exe" --gtest_filter='EvolutionBits.EveryCorpus*' \
      </dev/null | tr -d '\r' | grep -E '^[0-9]+ cases|^\[  (PASSED|FAILED)' | sed 's/^/  /' >&2 \
      || die "the level set under Wine differs from the recorded fingerprints"
  fi
  rm -rf "$out/raw"  # hundreds of MB; kept only when the comparison fails
}

# The release archive of the DLL built in BUILD_DIR, written to ZIP:
# bin/lesion_contour.dll, lib/ (both import libraries and the .def file),
# include/lesion_contour.h, README.md for Windows hosts, LICENSE,
# THIRD-PARTY-NOTICES and SHA256SUMS of all of them. Times are the last
# commit's (SOURCE_DATE_EPOCH overrides), so the bytes depend only on the
# files.
make_archive() {
  local bld="$1" zip="$2" stage epoch
  epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}"
  stage="$(mktemp -d)"
  mkdir -p "$stage/bin" "$stage/lib" "$stage/include"
  cp "$bld/bin/lesion_contour.dll" "$stage/bin/"
  cp "$bld/src/api/lesion_contour.lib" "$bld/src/api/liblesion_contour.dll.a" \
     "$root/src/api/lesion_contour.def" "$stage/lib/"
  cp "$root/include/lesion_contour.h" "$stage/include/"
  cp "$root/tools/windows/README-windows.md" "$stage/README.md"
  cp "$root/LICENSE" "$root/THIRD-PARTY-NOTICES" "$stage/"
  (cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's#^\./##' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
  python3 "$root/tools/windows/reproducible_zip.py" "$stage" "$zip" "$epoch"
  rm -rf "$stage"
}

# The archive from build-win, then the DLL built once more from nothing in a
# tree of another name with only the library configured: the two archives
# must be the same bytes.
package_windows() {
  archive="$build_win/lesion-contour-$version-win64.zip"
  log "release archive ($archive)"
  make_archive "$build_win" "$archive"
  python3 - "$archive" <<'PY' >&2
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(f"  {i.file_size:>9}  {i.compress_size:>9}  {i.filename}")
PY
  # The archive's own checksum, in sha256sum's format, published beside it.
  (cd "$(dirname "$archive")" && sha256sum "$(basename "$archive")" >"$(basename "$archive").sha256")
  log "archive: $(stat -c %s "$archive") bytes, sha256 $(cut -d' ' -f1 "$archive.sha256") ($archive.sha256)"

  log "second build of the DLL ($build_again)"
  rm -rf "$build_again"
  CFLAGS="$(windows_cflags)" CXXFLAGS="$(windows_cflags)" \
    cmake -S "$root" -B "$build_again" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build_again/bin" \
      -DOpenCV_DIR="$opencv_prefix/lib/cmake/opencv4" -DLESION_CONTOUR_BUILD_TESTS=OFF \
      -DLESION_CONTOUR_BUILD_TOOLS=OFF -DLESION_CONTOUR_BUILD_STATIC=OFF >/dev/null
  cmake --build "$build_again" --target lesion_contour -j "$jobs" >/dev/null
  make_archive "$build_again" "$build_again/again.zip"
  if ! cmp "$archive" "$build_again/again.zip"; then
    local f
    for f in bin/lesion_contour.dll src/api/lesion_contour.lib src/api/liblesion_contour.dll.a; do
      cmp -s "$build_win/$f" "$build_again/$f" || log "differs between the builds: $f"
    done
    die "two builds gave different archives"
  fi
  rm -rf "$build_again"
  log "a second build gives the same archive, byte for byte"
}

main() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --linux-build) build_linux="$(cd "$2" 2>/dev/null && pwd || echo "$2")"; shift 2 ;;
      -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
      *) die "unknown argument $1" ;;
    esac
  done
  mkdir -p "$cache"
  install_packages
  rm -f "$wine_retry_log"
  trap 'report_wine_retries; stop_wine' EXIT
  start_wine
  # GoogleTest builds beside OpenCV: it fills the serial stretches of OpenCV's
  # configure step and final archive.
  locate_gtest
  ensure_gtest &
  local gtest_pid=$!
  ensure_opencv mingw
  wait "$gtest_pid" || die "GoogleTest build failed"
  build_windows
  check_dll
  wait_for_wine
  run_tests
  msvc_host_check
  package_windows
  build_linux_reference
  compare_outlines
  log "done"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then main "$@"; fi
