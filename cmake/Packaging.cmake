# Debian packages through CPack (cpack -G DEB in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr), one for each install component, as Debian
# splits a library:
#
#   liblesion-contour0    Runtime      liblesion_contour.so.0 and the host
#                                      library liblesion_contour_host.so.0
#   liblesion-contour-dev Development  headers, link libraries, CMake package,
#                                      pkg-config files
#   lesion-contour        Tool         the command-line tool and its example
#
# Run-time dependencies come from dpkg-shlibdeps. Each package carries its
# copyright file and changelog under share/doc/<package>. A plain
# `cmake --install` installs the same files.
set(LESION_DEB_VERSION "${PROJECT_VERSION}")
set(LESION_DEB_LIB_PACKAGE "liblesion-contour${PROJECT_VERSION_MAJOR}")
set(LESION_DEB_DEV_PACKAGE "liblesion-contour-dev")
set(LESION_DEB_TOOL_PACKAGE "lesion-contour")

# copyright: the licence statement and the third-party notices; changelog: one entry,
# compressed without a time stamp so that packages are reproducible.
set(_docs "${PROJECT_BINARY_DIR}/package-docs")
file(READ "${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES" _notices)
file(WRITE "${_docs}/copyright"
  "lesion-contour ${PROJECT_VERSION}\n\n"
  "Copyright the lesion-contour developers.\n"
  "Licensed under the Apache License, Version 2.0; on Debian systems its full\n"
  "text is in /usr/share/common-licenses/Apache-2.0.\n\n"
  "${_notices}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in" "${_docs}/changelog" @ONLY)
find_program(LESION_GZIP gzip)
if(LESION_GZIP)
  execute_process(COMMAND "${LESION_GZIP}" -9 -n -f -k "${_docs}/changelog" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip of the Debian changelog failed: ${_rc}")
  endif()
  foreach(_pair "Runtime;${LESION_DEB_LIB_PACKAGE}" "Development;${LESION_DEB_DEV_PACKAGE}"
                "Tool;${LESION_DEB_TOOL_PACKAGE}")
    list(GET _pair 0 _component)
    list(GET _pair 1 _package)
    if(_component STREQUAL "Tool" AND NOT TARGET lesion-contour)
      continue()
    endif()
    install(FILES "${_docs}/copyright" "${_docs}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package}" COMPONENT ${_component})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME "lesion-contour")
set(CPACK_PACKAGE_VENDOR "lesion-contour developers")
set(CPACK_PACKAGE_CONTACT "lesion-contour developers <dev@lesion-contour.invalid>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
if(TARGET lesion-contour)
  list(APPEND CPACK_COMPONENTS_ALL Tool)
endif()
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(CPACK_COMPONENT_TOOL_DEPENDS Runtime)

set(CPACK_PACKAGE_FILE_NAME "lesion-contour-${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${LESION_DEB_VERSION}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lesion-contour.invalid/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool's own library is in the Runtime package being made beside it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  "${PROJECT_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_FILE_NAME}/Runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Descriptions: the first line is the synopsis.
set(_about
  "lesion-contour outlines a breast lesion in an 8-bit ultrasound image inside\n"
  "a rectangle drawn around it, through one C function, ContourDetectKRV.\n\n")
string(CONCAT _about ${_about})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${LESION_DEB_LIB_PACKAGE}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig through a trigger, as Debian's libraries do, and no maintainer
# script that calls it (CPack adds those; a script run after it removes them).
file(WRITE "${_docs}/triggers" "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${_docs}/triggers")
set(CPACK_LESION_LIB_PACKAGE "${LESION_DEB_LIB_PACKAGE}")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/DebWithoutLdconfigScripts.cmake")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "breast lesion outlines in ultrasound images - shared library\n${_about}This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "${LESION_DEB_DEV_PACKAGE}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The static library and the CMake package's static target need OpenCV's
# development files.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libopencv-core-dev (>= 4.6), libopencv-imgproc-dev (>= 4.6)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "breast lesion outlines in ultrasound images - development files\n${_about}This package holds the header, the link libraries (shared and static),\nthe CMake package and the pkg-config files.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME "${LESION_DEB_TOOL_PACKAGE}")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION science)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
  "breast lesion outlines in ultrasound images - command-line tool\n${_about}This package holds the command-line tool lesion-contour, which outlines\nlesions in image files and scores outlines against expert masks, and a\nbundled example.")

include(CPack)
