# LIBRARY holds no path of the machine that built it: neither the source
# tree nor the build tree appears among its strings.
#   cmake -DLIBRARY=... -DSOURCE_DIR=... -DBINARY_DIR=... -P check_no_build_paths.cmake
foreach(_dir IN ITEMS "${SOURCE_DIR}" "${BINARY_DIR}")
  file(STRINGS "${LIBRARY}" _found REGEX "${_dir}" LIMIT_COUNT 3)
  if(_found)
    string(REPLACE ";" "\n  " _found "${_found}")
    message(FATAL_ERROR "${LIBRARY} contains ${_dir}:\n  ${_found}")
  endif()
endforeach()
