# MuPDF functions the program defines itself. Each goes onto every
# consumer's link line as an object file, ahead of libmupdf.a, so the linker
# never takes MuPDF's own definition. (Inside the static quirewell_core
# archive the object would be ignored: the linker only pulls archive members
# for symbols still undefined at that point.)
#
# src/mupdf_stubs/no_text_maps.c: a font's text mapping, which only text
# extraction needs, is not loaded. src/mupdf_stubs/nearest_reals.cpp: real
# numbers are written with the nearest of the shortest decimals.
# src/mupdf_stubs/font_finder.c: where the font lookups below find the
# system's fonts, for drawing only (src/core/render/font_finder.h).
add_library(quirewell_mupdf_stubs OBJECT
  ${PROJECT_SOURCE_DIR}/src/mupdf_stubs/no_text_maps.c
  ${PROJECT_SOURCE_DIR}/src/mupdf_stubs/nearest_reals.cpp
  ${PROJECT_SOURCE_DIR}/src/mupdf_stubs/font_finder.c)
target_link_libraries(quirewell_mupdf_stubs PRIVATE MuPDF::MuPDF)
target_include_directories(quirewell_mupdf_stubs PRIVATE ${PROJECT_SOURCE_DIR}/src/core)
target_link_libraries(quirewell_core INTERFACE $<TARGET_OBJECTS:quirewell_mupdf_stubs>)

# src/mupdf_stubs/no_builtin_fonts.c: MuPDF's built-in font data (about
# 40 MB) stays out of the program; the font lookups answer with the system's
# fonts for drawing, and "no such font" to everything else.
#
# -DQUIREWELL_BUILTIN_FONTS=ON links MuPDF's fonts as they come, to compare
# page files with and without them.
option(QUIREWELL_BUILTIN_FONTS "Link MuPDF's built-in font data instead of the empty lookups" OFF)
if(NOT QUIREWELL_BUILTIN_FONTS)
  add_library(quirewell_no_builtin_fonts OBJECT ${PROJECT_SOURCE_DIR}/src/mupdf_stubs/no_builtin_fonts.c)
  target_link_libraries(quirewell_no_builtin_fonts PRIVATE MuPDF::MuPDF)
  target_include_directories(quirewell_no_builtin_fonts PRIVATE ${PROJECT_SOURCE_DIR}/src/core)
  target_link_libraries(quirewell_core INTERFACE $<TARGET_OBJECTS:quirewell_no_builtin_fonts>)
endif()
