# The self-contained build's OpenCV: core and imgproc from Debian's source,
# static, position-independent and hidden, built (once, then cached) by
# tools/opencv/build-opencv.sh. An OpenCV_DIR given on the command line is
# taken as that build's lib/cmake/opencv4 and used as it is.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(FATAL_ERROR "LESION_CONTOUR_BUNDLED_OPENCV is for Linux; the Windows DLL bundles OpenCV "
                      "through tools/windows/build-and-test.sh")
endif()
if(NOT OpenCV_DIR)
  message(STATUS "Bundled OpenCV: tools/opencv/build-opencv.sh linux (a few minutes the first time)")
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/tools/opencv/build-opencv.sh" linux
    OUTPUT_VARIABLE _lesion_opencv_prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _lesion_opencv_rc)
  if(NOT _lesion_opencv_rc EQUAL 0)
    message(FATAL_ERROR "building the bundled OpenCV failed (tools/opencv/build-opencv.sh linux)")
  endif()
  set(OpenCV_DIR "${_lesion_opencv_prefix}/lib/cmake/opencv4" CACHE PATH "The bundled OpenCV's CMake package" FORCE)
endif()
find_package(OpenCV 4.6 EXACT CONFIG REQUIRED COMPONENTS core imgproc NO_DEFAULT_PATH PATHS "${OpenCV_DIR}")
get_target_property(_lesion_opencv_type opencv_core TYPE)
if(NOT _lesion_opencv_type STREQUAL "STATIC_LIBRARY")
  message(FATAL_ERROR "the bundled OpenCV at ${OpenCV_DIR} is not a static build")
endif()
# Its headers' inline functions assert with their own paths: under a fixed
# name too.
get_filename_component(_lesion_opencv_root "${OpenCV_DIR}/../../.." ABSOLUTE)
add_compile_options("-ffile-prefix-map=${_lesion_opencv_root}=opencv")
