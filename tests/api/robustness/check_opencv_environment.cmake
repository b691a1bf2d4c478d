# Runs environment_probe once with no OPENCV_* variable and once with each of
# a table of them, each time in an empty working folder, and reports per
# variable the files left in that folder, the bytes on standard output and
# error, and whether the three results equal those without the variable.
#   cmake -DPROBE=... -DWORK=... -DQUIET=ON|OFF [-DEMULATOR=a|b|c] -P check_opencv_environment.cmake
# QUIET=ON (a build whose OpenCV reads no environment: the Windows DLL, the
# self-contained build): any file, any byte or any other result fails.
# QUIET=OFF (Debian's OpenCV, which reads these variables): a different
# result fails; files and bytes are reported, as docs/robustness.md lists.
set(cases
  "OPENCV_TRACE=1"
  "OPENCV_LOG_LEVEL=VERBOSE"
  "OPENCV_LOG_LEVEL=INFO"
  "OPENCV_DUMP_ERRORS=1"
  "OPENCV_DUMP_CONFIG=1"
  "OPENCV_CPU_DISABLE=AVX512F,AVX2,FMA3,AVX,POPCNT,SSE4.2,SSE4.1,SSSE3,SSE3"
  "OPENCV_FOR_THREADS_NUM=1"
  "OPENCV_PARALLEL_BACKEND=OPENMP"
  "OPENCV_BUFFER_AREA_ALWAYS_SAFE=1"
)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")

# run(NAME): one run of the probe; sets files, out, err, result.
function(run name)
  set(cwd "${WORK}/${name}")
  file(MAKE_DIRECTORY "${cwd}")
  execute_process(COMMAND ${emulator} "${PROBE}" "${WORK}/${name}.txt"
    WORKING_DIRECTORY "${cwd}" OUTPUT_VARIABLE o ERROR_VARIABLE e RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the probe exited with ${rc}\n${o}${e}")
  endif()
  file(GLOB_RECURSE f RELATIVE "${cwd}" "${cwd}/*")
  file(READ "${WORK}/${name}.txt" r)
  set(files "${f}" PARENT_SCOPE)
  set(out "${o}" PARENT_SCOPE)
  set(err "${e}" PARENT_SCOPE)
  set(result "${r}" PARENT_SCOPE)
endfunction()

run(baseline)
if(files OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "without any OPENCV_* variable: files '${files}', stdout '${out}', stderr '${err}'")
endif()
if(NOT result MATCHES "^[1-9][0-9]* [0-9a-f]+\n0 0*[0-9a-f]+\n0 [0-9a-f]+\n$")
  message(FATAL_ERROR "unexpected results without any variable:\n${result}")
endif()
set(baseline "${result}")

set(faults "")
set(index 0)
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" _ "${case}")
  set(variable "${CMAKE_MATCH_1}")
  set(ENV{${variable}} "${CMAKE_MATCH_2}")
  math(EXPR index "${index} + 1")
  run(case${index})
  unset(ENV{${variable}})
  string(LENGTH "${out}" out_bytes)
  string(LENGTH "${err}" err_bytes)
  list(LENGTH files file_count)
  if(result STREQUAL baseline)
    set(same "same results")
  else()
    set(same "DIFFERENT results")
    string(APPEND faults "\n  ${case}: results\n${result}instead of\n${baseline}")
  endif()
  message(STATUS "${case}: ${file_count} files ${files}, ${out_bytes} bytes on stdout, "
                 "${err_bytes} on stderr, ${same}")
  if(QUIET AND (file_count OR out_bytes OR err_bytes))
    string(APPEND faults "\n  ${case}: files '${files}', stdout '${out}', stderr '${err}'")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "OpenCV's environment reaches the host:${faults}")
endif()
