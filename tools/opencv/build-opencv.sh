#!/usr/bin/env bash
# Builds OpenCV 4.6 core and imgproc from Debian's source package, static,
# for linking into the library, and prints the installed prefix (it holds
# lib/cmake/opencv4 for find_package).
#
#   tools/opencv/build-opencv.sh linux    position-independent, hidden, for
#                                         the self-contained shared object
#   tools/opencv/build-opencv.sh mingw    cross-built for lesion_contour.dll
#
# The build is cached in
#   ${LESION_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/lesion-contour}
# under a name keyed by the recipe and the compiler; later runs reuse it.
# Sourced (tools/windows/build-and-test.sh does), it only defines
# ensure_opencv TARGET, which sets opencv_prefix.
#
# Both targets are configured alike: no parallel framework (a thread pool
# would outlive an unloaded library and can fail to start when the address
# space runs out), no tracing, no OpenCL, no IPP, no file-system helpers, all
# logging compiled out, and no environment read (NO_GETENV), so that no
# OPENCV_* variable of the host makes the library write a file, print or
# take other kernels.
set -euo pipefail

opencv_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
opencv_home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
opencv_cache="${LESION_CACHE_DIR:-${XDG_CACHE_HOME:-$opencv_home/.cache}/lesion-contour}"
opencv_jobs="${LESION_JOBS:-$(nproc 2>/dev/null || echo 2)}"
opencv_version=4.6.0
opencv_debian_version=4.6.0+dfsg-12
opencv_tarball="opencv_4.6.0+dfsg.orig.tar.xz"

opencv_log() { printf '[opencv %3ds] %s\n' "$SECONDS" "$*" >&2; }
opencv_die() { opencv_log "error: $*"; exit 1; }

# Downloads Debian's OpenCV source package (signature-checked by apt) through a
# private apt configuration, so the machine's own package lists stay as they are.
fetch_opencv_source() {
  local dest="$opencv_cache/src"
  [ -s "$dest/$opencv_tarball" ] && [ -s "$dest/debian.tar.xz" ] && return 0
  opencv_log "downloading OpenCV $opencv_debian_version source from Debian's archive"
  local apt_dir; apt_dir="$(mktemp -d)"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/dl" "$dest"
  cat >"$apt_dir/sources.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.sources" -o Dir::Etc::SourceParts=-
                  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                  -o APT::Sandbox::User=root -qq)
  apt-get "${apt_opts[@]}" update
  (cd "$apt_dir/dl" && apt-get "${apt_opts[@]}" source --download-only "opencv=$opencv_debian_version" >/dev/null)
  mv "$apt_dir/dl/$opencv_tarball" "$dest/$opencv_tarball.part"
  mv "$apt_dir/dl/opencv_$opencv_debian_version.debian.tar.xz" "$dest/debian.tar.xz"
  mv "$dest/$opencv_tarball.part" "$dest/$opencv_tarball"
  rm -rf "$apt_dir"
}

# Core and imgproc only, static, nothing downloaded, no bundled third-party
# code (Debian's tarball has none), and Debian's amd64 CPU baseline and -O2.
# Of the Linux packages' run-time dispatch targets only AVX2 is kept (it
# brings the AVX kernels along): on AVX2 hardware every build runs the same
# kernels, and the SSE4.x and AVX-512 copies of every dispatched source
# (about an eighth of the compile time) are not built.
opencv_flags=(
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/opencv
  -DCMAKE_C_FLAGS_RELEASE=-O2 -DCMAKE_CXX_FLAGS_RELEASE=-O2
  -DBUILD_LIST=core,imgproc -DBUILD_SHARED_LIBS=OFF
  -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF
  -DBUILD_DOCS=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python2=OFF -DBUILD_opencv_python3=OFF
  -DOPENCV_PYTHON_SKIP_DETECTION=ON -DOPENCV_DOWNLOAD_TRIES_LIST=
  -DOPENCV_GENERATE_PKGCONFIG=OFF -DENABLE_PRECOMPILED_HEADERS=OFF
  -DWITH_FFMPEG=OFF -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF
  -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_QUIRC=OFF
  -DBUILD_ZLIB=OFF -DZLIB_USE_STATIC_LIBS=ON
  -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_ADE=OFF -DWITH_PROTOBUF=OFF
  -DBUILD_PROTOBUF=OFF -DWITH_TBB=OFF -DWITH_OPENMP=OFF -DWITH_PTHREADS_PF=OFF
  -DPARALLEL_ENABLE_PLUGINS=OFF
  -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF -DWITH_DIRECTX=OFF -DWITH_VA=OFF -DWITH_VA_INTEL=OFF
  -DWITH_DSHOW=OFF -DWITH_MSMF=OFF -DWITH_WIN32UI=OFF -DWITH_1394=OFF -DWITH_GSTREAMER=OFF
  -DWITH_V4L=OFF -DWITH_VTK=OFF -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_CAROTENE=OFF
  -DCV_TRACE=OFF -DOPENCV_DISABLE_FILESYSTEM_SUPPORT=ON
  -DCPU_BASELINE=SSE2 -DCPU_BASELINE_DISABLE=SSE3 -DCPU_DISPATCH=AVX2
  -DBUILD_INFO_SKIP_TIMESTAMP=ON -DBUILD_INFO_SKIP_EXTRA_MODULES=ON
)
# Compiler definitions of every OpenCV source: no environment read, every
# CV_LOG_* message compiled out.
opencv_defines="-DNO_GETENV -DCV_LOG_STRIP_LEVEL=CV_LOG_LEVEL_SILENT"
# The self-contained shared object links OpenCV in: position-independent,
# and nothing of it visible outside.
opencv_linux_flags=(
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_C_VISIBILITY_PRESET=hidden
  -DCMAKE_CXX_VISIBILITY_PRESET=hidden -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON
)
# Debian's patch that keeps the build directory out of the core module.
opencv_patches=(0008-Do-not-embed-build-directory-in-binaries.patch)
# The build-information string quotes flags and tool paths and the build
# machine's kernel version: keep only the last component of every path and
# drop the version, so that the library holds nothing of this machine.
opencv_info_edits=('s#(/[^/ "\\]+)+/##g' 's#^("    Host: +[^ ]+) [^ ]+ #\1 #')

# A short key for everything that shapes a cached build: the recipe text and
# the compiler's identity.
opencv_cache_key() {
  local target="$1"; shift
  { printf '%s\n' "$@"
    case "$target" in
      mingw) cat "$opencv_root/cmake/mingw-w64-x86_64.cmake"
             x86_64-w64-mingw32-g++-posix --version | head -n 1
             dpkg-query -W -f='${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev ;;
      linux) g++ --version | head -n 1
             dpkg-query -W -f='${Version}\n' libc6-dev libstdc++-12-dev zlib1g-dev ;;
    esac
  } | sha256sum | cut -c1-12
}

# ensure_opencv TARGET: builds OpenCV for TARGET unless cached; sets
# opencv_prefix.
ensure_opencv() {
  local target="$1" target_flags=() compiler_flags="$opencv_defines"
  case "$target" in
    mingw) target_flags=(-DCMAKE_TOOLCHAIN_FILE="$opencv_root/cmake/mingw-w64-x86_64.cmake") ;;
    linux) target_flags=("${opencv_linux_flags[@]}") ;;
    *) opencv_die "unknown target $target (linux or mingw)" ;;
  esac
  # The toolchain file counts by its text (in the key), not by where the clone
  # is: every clone of one commit shares the cached build.
  local key; key="$(opencv_cache_key "$target" "opencv $opencv_debian_version" "${opencv_flags[@]}" \
    "${target_flags[@]//"$opencv_root"/}" "$opencv_defines" "${opencv_patches[@]}" "${opencv_info_edits[@]}")"
  opencv_prefix="$opencv_cache/opencv-$opencv_version-$target-$key"
  if [ -f "$opencv_prefix/.complete" ]; then
    opencv_log "cached ($opencv_prefix)"
    return 0
  fi
  mkdir -p "$opencv_cache"
  fetch_opencv_source
  opencv_log "building core and imgproc for $target with $opencv_jobs jobs"
  local work="$opencv_cache/work-opencv-$target-$key"
  rm -rf "$work" "$opencv_prefix"
  mkdir -p "$work"
  tar -xJf "$opencv_cache/src/$opencv_tarball" -C "$work"
  tar -xJf "$opencv_cache/src/debian.tar.xz" -C "$work"
  local src="$work/opencv-$opencv_version" bld="$work/build" p
  for p in "${opencv_patches[@]}"; do
    patch -d "$src" -p1 -s <"$work/debian/patches/$p"
  done
  local generator=()
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  # Paths of this machine stay out of the objects (__FILE__ in assertion
  # messages).
  compiler_flags+=" -ffile-prefix-map=$src=opencv -ffile-prefix-map=$bld=opencv"
  CFLAGS="$compiler_flags" CXXFLAGS="$compiler_flags" \
    cmake -S "$src" -B "$bld" "${generator[@]}" "${target_flags[@]}" \
      "${opencv_flags[@]}" >"$work/configure.log" 2>&1 \
    || { tail -n 40 "$work/configure.log" >&2; opencv_die "configure failed ($work/configure.log)"; }
  local info="$bld/modules/core/version_string.inc" edit
  [ -f "$info" ] || opencv_die "$info not generated"
  for edit in "${opencv_info_edits[@]}"; do sed -E -i "$edit" "$info"; done
  cmake --build "$bld" -j "$opencv_jobs" >"$work/build.log" 2>&1 \
    || { tail -n 40 "$work/build.log" >&2; opencv_die "build failed ($work/build.log)"; }
  cmake --install "$bld" --prefix "$opencv_prefix.part" >/dev/null
  rm -rf "$opencv_prefix.part/share/opencv4"  # cascade data of modules not built
  touch "$opencv_prefix.part/.complete"
  mv "$opencv_prefix.part" "$opencv_prefix"
  rm -rf "$work"
  opencv_log "installed into $opencv_prefix"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  [ $# -eq 1 ] || { sed -n '2,14p' "$0" >&2; exit 2; }
  SECONDS=0
  ensure_opencv "$1"
  printf '%s\n' "$opencv_prefix"
fi
