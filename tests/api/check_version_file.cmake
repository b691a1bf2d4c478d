# The CMake package's version file accepts what docs/versioning.md says:
# a request for M.m accepts any installed M.y.z not older than it, and
# nothing of another major version.
#   cmake -DVERSION_FILE=.../lesion_contourConfigVersion.cmake -DVERSION=M.m.p -P check_version_file.cmake
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" _ok "${VERSION}")
if(NOT _ok)
  message(FATAL_ERROR "VERSION must be M.m.p, got '${VERSION}'")
endif()
set(M ${CMAKE_MATCH_1})
set(m ${CMAKE_MATCH_2})
set(p ${CMAKE_MATCH_3})
math(EXPR M1 "${M} + 1")
math(EXPR m1 "${m} + 1")
# request;compatible
set(cases
  "${M}.${m}.${p};TRUE"   # the version itself
  "${M}.${m};TRUE"        # the usual find_package(lesion_contour M.m)
  "${M}.0;TRUE"           # an older minor version of the same major one
  "${M};TRUE"
  "${M}.${m1};FALSE"      # newer than installed
  "${M1}.0;FALSE"         # another major version
)
if(M GREATER 0)
  math(EXPR Mm1 "${M} - 1")
  list(APPEND cases "${Mm1}.9;FALSE")
endif()
set(_faults "")
list(LENGTH cases _n)
math(EXPR _last "${_n} - 1")
foreach(i RANGE 0 ${_last} 2)
  math(EXPR j "${i} + 1")
  list(GET cases ${i} _request)
  list(GET cases ${j} _expected)
  string(REPLACE "." ";" _parts "${_request}")
  list(LENGTH _parts _count)
  foreach(_k RANGE 0 2)
    set(_name MAJOR)
    if(_k EQUAL 1)
      set(_name MINOR)
    elseif(_k EQUAL 2)
      set(_name PATCH)
    endif()
    if(_k LESS _count)
      list(GET _parts ${_k} PACKAGE_FIND_VERSION_${_name})
    else()
      set(PACKAGE_FIND_VERSION_${_name} 0)
    endif()
  endforeach()
  set(PACKAGE_FIND_NAME lesion_contour)
  set(PACKAGE_FIND_VERSION "${_request}")
  set(PACKAGE_FIND_VERSION_COUNT ${_count})
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
  include("${VERSION_FILE}")
  if(PACKAGE_VERSION_UNSUITABLE)
    message(FATAL_ERROR "the version file calls this build unsuitable")
  endif()
  if((PACKAGE_VERSION_COMPATIBLE AND NOT _expected) OR (NOT PACKAGE_VERSION_COMPATIBLE AND _expected))
    string(APPEND _faults "\n  find_package(lesion_contour ${_request}) with ${VERSION} installed: "
                          "compatible ${PACKAGE_VERSION_COMPATIBLE}, expected ${_expected}")
  endif()
endforeach()
if(_faults)
  message(FATAL_ERROR "version file disagrees with the versioning rules:${_faults}")
endif()
