# The DICOM results of an outline: the measurement report (dcmsr and its
# TID 1500 classes in cmr) and the segmentation (dcmseg), as
# lesion_host_dicom_results. DCMTK (Debian: libdcmtk-dev) through its CMake
# package; only the modules used are linked.
find_package(DCMTK CONFIG REQUIRED)

add_library(lesion_host_dicom_results STATIC
  "${CMAKE_CURRENT_LIST_DIR}/dicom_results.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/dicom_result_source.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/dicom_file_target.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/dicom_sr.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/dicom_seg.cpp")
set_target_properties(lesion_host_dicom_results PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(lesion_host_dicom_results PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_compile_definitions(lesion_host_dicom_results PRIVATE LESION_CONTOUR_VERSION="${PROJECT_VERSION}")
target_link_libraries(lesion_host_dicom_results
  PUBLIC lesion_host_core lesion_host_dicom OpenCV::core OpenCV::imgproc
  PRIVATE DCMTK::cmr DCMTK::dcmsr DCMTK::dcmseg DCMTK::dcmfg DCMTK::dcmiod DCMTK::dcmdata
          DCMTK::oflog DCMTK::ofstd)
