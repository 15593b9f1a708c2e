# Finds Debian's static MuPDF and the libraries it was built against.
# libmupdf.a declares none of its own dependencies, so they are listed here.
# Defines the imported target MuPDF::MuPDF.

find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h)
find_library(MUPDF_LIBRARY NAMES libmupdf.a mupdf)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a mupdf-third)

find_package(PkgConfig REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET freetype2 harfbuzz)

set(_mupdf_plain_deps jbig2dec openjp2 jpeg z gumbo mujs m)
set(_mupdf_dep_libs)
foreach(_dep IN LISTS _mupdf_plain_deps)
  find_library(MUPDF_DEP_${_dep} NAMES ${_dep})
  if(NOT MUPDF_DEP_${_dep})
    message(FATAL_ERROR "MuPDF needs lib${_dep}, which was not found")
  endif()
  list(APPEND _mupdf_dep_libs ${MUPDF_DEP_${_dep}})
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MuPDF REQUIRED_VARS MUPDF_LIBRARY MUPDF_THIRD_LIBRARY MUPDF_INCLUDE_DIR)

if(MuPDF_FOUND AND NOT TARGET MuPDF::MuPDF)
  add_library(MuPDF::MuPDF INTERFACE IMPORTED)
  set_target_properties(MuPDF::MuPDF PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${MUPDF_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${MUPDF_LIBRARY};${MUPDF_THIRD_LIBRARY};PkgConfig::MUPDF_DEPS;${_mupdf_dep_libs}")
endif()
