# The DICOM results (measurement report and segmentation) written for test
# images that make_result_sources.py makes at test time with DCMTK's tools and
# pydicom, read back, then checked by validators of others
# (validate_dicom_results.sh: dicom3tools' dciodvfy, pixelmed's
# DicomSRValidator). Debian's own python3, where pydicom is.
find_package(DCMTK CONFIG REQUIRED)
find_program(LESION_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LESION_DEBIAN_PYTHON)
  message(FATAL_ERROR "/usr/bin/python3 not found: the DICOM test images need it (with pydicom)")
endif()
# The results of an earlier run go first: the validators check what this run wrote.
add_test(NAME host.clear_dicom_results
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${LESION_DICOM_RESULTS_DIR}")
add_test(NAME host.make_result_sources
  COMMAND "${LESION_DEBIAN_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/make_result_sources.py"
          "${LESION_RESULT_SOURCES_DIR}")
# Set up beside the DICOM cases too: the command line's tests, which need
# those, write results of these images as well.
set_tests_properties(host.clear_dicom_results host.make_result_sources PROPERTIES
  FIXTURES_SETUP "dicom_result_sources;dicom_cases")

add_executable(test_host_dicom_results
  "${CMAKE_CURRENT_LIST_DIR}/dicom_results_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/dicom_result_errors_test.cpp")
target_link_libraries(test_host_dicom_results PRIVATE
  lesion_host_dicom_results lesion_host_io lesion_contour lesion_test_support
  DCMTK::dcmseg DCMTK::dcmsr DCMTK::dcmfg DCMTK::dcmiod DCMTK::dcmdata GTest::gtest_main)
target_compile_definitions(test_host_dicom_results PRIVATE
  LESION_RESULT_SOURCES_DIR="${LESION_RESULT_SOURCES_DIR}"
  LESION_DICOM_RESULTS_DIR="${LESION_DICOM_RESULTS_DIR}")
gtest_discover_tests(test_host_dicom_results DISCOVERY_TIMEOUT 60
  PROPERTIES FIXTURES_REQUIRED dicom_result_sources FIXTURES_SETUP dicom_results)

# The same through the host library's C API.
if(TARGET lesion_contour_host)
  add_executable(test_host_dicom_results_c_api "${CMAKE_CURRENT_LIST_DIR}/dicom_results_c_api_test.cpp")
  target_link_libraries(test_host_dicom_results_c_api PRIVATE lesion_contour_host lesion_contour
                        OpenCV::core OpenCV::imgcodecs GTest::gtest_main)
  target_compile_definitions(test_host_dicom_results_c_api PRIVATE
    LESION_RESULT_SOURCES_DIR="${LESION_RESULT_SOURCES_DIR}"
    LESION_DICOM_RESULTS_DIR="${LESION_DICOM_RESULTS_DIR}")
  gtest_discover_tests(test_host_dicom_results_c_api DISCOVERY_TIMEOUT 60
    PROPERTIES FIXTURES_REQUIRED dicom_result_sources FIXTURES_SETUP dicom_results)
endif()

add_test(NAME host.validate_dicom_results
  COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/validate_dicom_results.sh" "${LESION_DICOM_RESULTS_DIR}" 20)
set_tests_properties(host.validate_dicom_results PROPERTIES
  FIXTURES_REQUIRED "dicom_result_sources;dicom_results")

add_test(NAME host.check_dicom_results_with_pydicom
  COMMAND "${LESION_DEBIAN_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/check_dicom_results.py" "${LESION_DICOM_RESULTS_DIR}")
set_tests_properties(host.check_dicom_results_with_pydicom PROPERTIES
  FIXTURES_REQUIRED "dicom_result_sources;dicom_results")
