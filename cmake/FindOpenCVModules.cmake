# Finds the OpenCV modules the project uses and provides the targets
# OpenCV::core, OpenCV::imgproc (and OpenCV::imgcodecs when asked for).
#
# Where OpenCV ships a CMake package (Windows, other distributions, a
# cross-built OpenCV) that package is used. Debian's per-module packages
# (libopencv-core-dev, libopencv-imgproc-dev, ...) ship neither a CMake package
# nor a pkg-config file, so otherwise the headers and libraries are located
# directly.
#
#   find_package(OpenCVModules REQUIRED COMPONENTS core imgproc [imgcodecs])

set(_ocvm_components ${OpenCVModules_FIND_COMPONENTS})
if(NOT _ocvm_components)
  set(_ocvm_components core imgproc)
endif()

find_package(OpenCV 4 CONFIG QUIET COMPONENTS ${_ocvm_components})

if(OpenCV_FOUND)
  foreach(_c IN LISTS _ocvm_components)
    if(TARGET opencv_${_c} AND NOT TARGET OpenCV::${_c})
      add_library(OpenCV::${_c} INTERFACE IMPORTED)
      set_target_properties(OpenCV::${_c} PROPERTIES INTERFACE_LINK_LIBRARIES opencv_${_c})
      if(OpenCV_INCLUDE_DIRS)
        set_target_properties(OpenCV::${_c} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIRS}")
      endif()
    endif()
    set(OpenCVModules_${_c}_FOUND TRUE)
  endforeach()
  set(OpenCVModules_VERSION ${OpenCV_VERSION})
else()
  find_path(OpenCVModules_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
  if(OpenCVModules_INCLUDE_DIR AND EXISTS "${OpenCVModules_INCLUDE_DIR}/opencv2/core/version.hpp")
    file(STRINGS "${OpenCVModules_INCLUDE_DIR}/opencv2/core/version.hpp" _ocvm_ver
         REGEX "^#define CV_VERSION_(MAJOR|MINOR|REVISION) +[0-9]+")
    foreach(_part MAJOR MINOR REVISION)
      string(REGEX REPLACE ".*CV_VERSION_${_part} +([0-9]+).*" "\\1" _ocvm_${_part} "${_ocvm_ver}")
    endforeach()
    set(OpenCVModules_VERSION "${_ocvm_MAJOR}.${_ocvm_MINOR}.${_ocvm_REVISION}")
  endif()
  set(_ocvm_required_vars OpenCVModules_INCLUDE_DIR)
  foreach(_c IN LISTS _ocvm_components)
    find_library(OpenCVModules_${_c}_LIBRARY NAMES opencv_${_c} opencv_${_c}4)
    if(OpenCVModules_${_c}_LIBRARY AND OpenCVModules_INCLUDE_DIR)
      set(OpenCVModules_${_c}_FOUND TRUE)
      if(NOT TARGET OpenCV::${_c})
        add_library(OpenCV::${_c} UNKNOWN IMPORTED)
        set_target_properties(OpenCV::${_c} PROPERTIES
          IMPORTED_LOCATION "${OpenCVModules_${_c}_LIBRARY}"
          INTERFACE_INCLUDE_DIRECTORIES "${OpenCVModules_INCLUDE_DIR}")
      endif()
    else()
      set(OpenCVModules_${_c}_FOUND FALSE)
    endif()
    list(APPEND _ocvm_required_vars OpenCVModules_${_c}_LIBRARY)
    mark_as_advanced(OpenCVModules_${_c}_LIBRARY)
  endforeach()
  mark_as_advanced(OpenCVModules_INCLUDE_DIR)
  # imgproc needs core at link time.
  if(TARGET OpenCV::imgproc AND TARGET OpenCV::core)
    set_property(TARGET OpenCV::imgproc APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenCV::core)
  endif()
  if(TARGET OpenCV::imgcodecs AND TARGET OpenCV::imgproc)
    set_property(TARGET OpenCV::imgcodecs APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenCV::imgproc)
  endif()
endif()

include(FindPackageHandleStandardArgs)
if(OpenCV_FOUND)
  set(OpenCVModules_DIR_HINT "${OpenCV_DIR}")
  find_package_handle_standard_args(OpenCVModules
    REQUIRED_VARS OpenCVModules_DIR_HINT
    VERSION_VAR OpenCVModules_VERSION
    HANDLE_COMPONENTS)
else()
  find_package_handle_standard_args(OpenCVModules
    REQUIRED_VARS ${_ocvm_required_vars}
    VERSION_VAR OpenCVModules_VERSION
    HANDLE_COMPONENTS)
endif()
