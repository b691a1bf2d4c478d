# The DICOM reader and the ultrasound calibration, on files written at test
# time by DCMTK's tools and pydicom (make_dicom_cases.py, a fixture run once
# before the tests that need it). Debian's own python3, where pydicom is.
find_program(LESION_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LESION_DEBIAN_PYTHON)
  message(FATAL_ERROR "/usr/bin/python3 not found: the DICOM test files need it (with pydicom)")
endif()
add_test(NAME host.make_dicom_cases
  COMMAND "${LESION_DEBIAN_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/make_dicom_cases.py"
          "${LESION_DICOM_CASES_DIR}")
set_tests_properties(host.make_dicom_cases PROPERTIES FIXTURES_SETUP dicom_cases)

add_executable(test_host_dicom
  "${CMAKE_CURRENT_LIST_DIR}/dicom_image_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ultrasound_calibration_test.cpp")
target_link_libraries(test_host_dicom PRIVATE lesion_host_io lesion_contour lesion_test_support
                      GTest::gtest_main)
target_compile_definitions(test_host_dicom PRIVATE
  LESION_DICOM_CASES_DIR="${LESION_DICOM_CASES_DIR}"
  LESION_DICOM_FUZZ_CASES_DIR="${CMAKE_CURRENT_LIST_DIR}/dicom_fuzz_cases")
gtest_discover_tests(test_host_dicom DISCOVERY_TIMEOUT 60
  PROPERTIES FIXTURES_REQUIRED dicom_cases)
