# Every script the documentation tells a reader to run exists, is executable
# and starts with an interpreter line, so that the documented command works
# as written (a script committed without its execute bit gives "Permission
# denied").
#   cmake -DSOURCE_DIR=... -P documented_scripts_test.cmake
# The pages of the source tree, two folders deep at most: not a recursive
# walk, which would descend into build trees (a Wine prefix links to /).
file(GLOB _docs RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/*.md" "${SOURCE_DIR}/*/*.md" "${SOURCE_DIR}/*/*/*.md")
list(FILTER _docs EXCLUDE REGEX "^(build[^/]*|out|\\.[^/]*)/")
set(_named "")
foreach(_doc IN LISTS _docs)
  file(STRINGS "${SOURCE_DIR}/${_doc}" _lines REGEX "\\.sh|\\.ci/run")
  foreach(_line IN LISTS _lines)
    string(REGEX MATCHALL "(\\.ci/run|[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*\\.sh)" _found "${_line}")
    list(APPEND _named ${_found})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _named)
list(LENGTH _named _count)
if(_count LESS 5)
  message(FATAL_ERROR "only ${_count} scripts found in the documentation: the pattern is broken")
endif()
set(_faults "")
foreach(_script IN LISTS _named)
  set(_path "${SOURCE_DIR}/${_script}")
  if(NOT _script MATCHES "/")
    continue()  # a bare name (a script inside an archive, a command's argument)
  endif()
  if(NOT EXISTS "${_path}")
    string(APPEND _faults "\n  ${_script}: named in the documentation but missing")
    continue()
  endif()
  file(READ "${_path}" _head LIMIT 2 HEX)
  # IS_EXECUTABLE needs CMake 3.29; test the mode through the shell.
  execute_process(COMMAND test -x "${_path}" RESULT_VARIABLE _not_executable)
  if(_not_executable)
    string(APPEND _faults "\n  ${_script}: not executable")
  endif()
  if(NOT _head STREQUAL "2321")  # "#!"
    string(APPEND _faults "\n  ${_script}: no interpreter line")
  endif()
endforeach()
if(_faults)
  message(FATAL_ERROR "documented scripts that do not run as written:${_faults}")
endif()
message(STATUS "${_count} documented scripts, all executable")
