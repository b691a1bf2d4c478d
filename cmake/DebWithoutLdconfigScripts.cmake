# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS).
# CPack gives a package with a shared library in /usr/lib maintainer scripts
# that call ldconfig, whatever else the package declares; the runtime package
# already activates Debian's ldconfig trigger, so the scripts are taken out
# again (lintian: maintscript-calls-ldconfig) and the package rebuilt from
# the same files with dpkg-deb.
find_program(_dpkg_deb dpkg-deb REQUIRED)
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(_name "${_deb}" NAME)
  if(NOT _name MATCHES "^${CPACK_LESION_LIB_PACKAGE}_.*\\.deb$")
    continue()
  endif()
  set(_tree "${_deb}.tree")
  file(REMOVE_RECURSE "${_tree}")
  execute_process(COMMAND "${_dpkg_deb}" --raw-extract "${_deb}" "${_tree}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${_deb} failed")
  endif()
  foreach(_script postinst postrm)
    set(_path "${_tree}/DEBIAN/${_script}")
    if(EXISTS "${_path}")
      file(READ "${_path}" _text)
      # Only scripts that do nothing but run ldconfig are dropped.
      string(REGEX REPLACE "#[^\n]*\n|set -e|ldconfig|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|fi|[ \t\n;]" "" _rest "${_text}")
      if(NOT _rest STREQUAL "")
        message(FATAL_ERROR "${_name}: ${_script} does more than run ldconfig:\n${_text}")
      endif()
      file(REMOVE "${_path}")
    endif()
  endforeach()
  execute_process(COMMAND "${_dpkg_deb}" --root-owner-group -Zxz --build "${_tree}" "${_deb}"
                  OUTPUT_QUIET RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${_tree} failed")
  endif()
  file(REMOVE_RECURSE "${_tree}")
endforeach()
