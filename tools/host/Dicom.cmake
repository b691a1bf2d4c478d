# DICOM input and the ultrasound calibration: lesion_host_dicom, a part of
# the host layer of its own so that the fuzzer can build it alone. DCMTK
# (Debian: libdcmtk-dev) through its CMake package; only the modules used are
# linked.
find_package(DCMTK CONFIG REQUIRED)

add_library(lesion_host_dicom STATIC
  "${CMAKE_CURRENT_LIST_DIR}/dicom_image.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ultrasound_calibration.cpp")
set_target_properties(lesion_host_dicom PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(lesion_host_dicom PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(lesion_host_dicom
  PUBLIC OpenCV::core OpenCV::imgproc
  PRIVATE DCMTK::dcmimage DCMTK::dcmimgle DCMTK::dcmjpeg DCMTK::dcmjpls DCMTK::dcmdata
          DCMTK::oflog DCMTK::ofstd)
