# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# flavour, g++-mingw-w64-x86-64-posix).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
#
# Programs built with it run here under Wine: set
# CMAKE_CROSSCOMPILING_EMULATOR=wine to let CTest run them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(_mingw_triplet x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_mingw_triplet}-gcc-posix ${_mingw_triplet}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_mingw_triplet}-g++-posix ${_mingw_triplet}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_mingw_triplet}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${_mingw_triplet}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${_mingw_triplet}-ranlib REQUIRED)

# Libraries, headers and packages come only from the mingw sysroot, from
# prefixes given in CMAKE_FIND_ROOT_PATH and from packages named by *_DIR (a
# cross-built OpenCV, GoogleTest), never from the build machine's /usr;
# programs come from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC assumes 32-byte aligned stack slots for AVX spills, which the Windows
# x64 ABI does not give (16 bytes); an aligned move there faults. Encoding every
# aligned vector move as an unaligned one removes the fault for the AVX code
# paths that OpenCV dispatches to at run time.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Self-contained binaries: libstdc++, libgcc and winpthread are linked in, so
# that a DLL or program imports only system DLLs (KERNEL32.dll, msvcrt.dll).
# No link timestamp, so that two builds of the same sources give the same
# bytes. Shared libraries drop the unreferenced parts of the static libraries
# they pull in (OpenCV is compiled with function sections) and ship stripped.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp -Wl,--gc-sections")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp -Wl,--gc-sections")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
