# Builds and runs a consumer against the installed tree at PREFIX, once through
# the CMake package and once through pkg-config.
#   MODE=shared   tests/api/consumer/consumer.c against liblesion_contour.so
#   MODE=static   HOST (a host that outlines a lesion) against
#                 liblesion_contour.a; run with no library path, so that it
#                 only passes when nothing of the shared library is needed;
#                 FLAGS and LINK_FLAGS: the build's own compile and link flags
#                 (an instrumented archive needs its sanitizer runtime)
if(NOT MODE)
  set(MODE shared)
endif()
file(REMOVE_RECURSE "${BUILD}")
set(args -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_C_COMPILER=${CC})
if(MODE STREQUAL "static")
  list(APPEND args -DCMAKE_CXX_COMPILER=${CXX} -DLESION_STATIC=ON -DCONSUMER_SOURCE=${HOST}
                   "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
                   "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
  set(source "${HOST}")
  set(module lesion_contour-static)
  set(pkg_flags --static)
else()
  set(source "${SOURCE}/consumer.c")
  set(module lesion_contour)
  set(pkg_flags)
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " text "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${text}")
  endif()
endfunction()

run(${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} ${args})
run(${CMAKE_COMMAND} --build ${BUILD})
unset(ENV{LD_LIBRARY_PATH})
run(${BUILD}/consumer)

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(GLOB_RECURSE pcfile "${PREFIX}/*/${module}.pc")
  get_filename_component(pcdir "${pcfile}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
  # A file made for /usr names /usr, not its own place: point it at PREFIX,
  # where the tree under test is (for a relocatable file the same prefix).
  execute_process(COMMAND ${PKG_CONFIG} --define-variable=prefix=${PREFIX} ${pkg_flags} --cflags --libs ${module}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know ${module}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(own_flags UNIX_COMMAND "${FLAGS} ${LINK_FLAGS}")
  run(${CC} ${own_flags} ${source} -o ${BUILD}/consumer_pc ${flags})
  if(MODE STREQUAL "shared")
    string(REGEX MATCH "-L[^ ;]+" libflag "${flags}")
    string(SUBSTRING "${libflag}" 2 -1 libdir)
    set(ENV{LD_LIBRARY_PATH} "${libdir}")
  endif()
  run(${BUILD}/consumer_pc)
endif()
