# The install brings no example images: none of the files that
# `cmake --install` wrote (MANIFEST, its install_manifest.txt) is an image.
file(STRINGS "${MANIFEST}" _files)
list(LENGTH _files _count)
if(_count EQUAL 0)
  message(FATAL_ERROR "${MANIFEST} lists no files")
endif()
list(FILTER _files INCLUDE REGEX "\\.(png|jpg|jpeg|bmp)$")
if(_files)
  string(REPLACE ";" "\n  " _files "${_files}")
  message(FATAL_ERROR "the install holds images:\n  ${_files}")
endif()
