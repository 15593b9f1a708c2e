# MuPDF functions the program defines itself. Each goes onto every
# consumer's link line as an object file, ahead of libmupdf.a, so the linker
# never takes MuPDF's own definition. (Inside the static quirewell_core
# archive the object would be ignored: the linker only pulls archive members
# for symbols still undefined at that point.)
#
# src/mupdf_stubs/no_text_maps.c: a font's text mapping, which only text
# extraction needs, is loaded only in a context that reads text, by MuPDF's
# own loader renamed (below). src/mupdf_stubs/nearest_reals.cpp: real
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

# MuPDF's own loader of text mappings, for the contexts that read text: its
# object is taken out of libmupdf.a and the function renamed, so that the
# stub above, not it, answers to MuPDF's calls.
set(QUIREWELL_TEXT_MAPS_OBJECT ${CMAKE_BINARY_DIR}/mupdf_text_maps/mupdf_text_maps.o)
add_custom_command(
  OUTPUT ${QUIREWELL_TEXT_MAPS_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/mupdf_text_maps
  COMMAND ${CMAKE_AR} x ${MUPDF_LIBRARY} pdf-unicode.o
  COMMAND ${CMAKE_OBJCOPY} --redefine-sym pdf_load_to_unicode=quirewell_mupdf_load_to_unicode
          pdf-unicode.o ${QUIREWELL_TEXT_MAPS_OBJECT}
  DEPENDS ${MUPDF_LIBRARY}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/mupdf_text_maps
  COMMENT "Taking MuPDF's text mapping loader out of libmupdf.a"
  VERBATIM)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/mupdf_text_maps)
add_custom_target(quirewell_text_maps DEPENDS ${QUIREWELL_TEXT_MAPS_OBJECT})
add_dependencies(quirewell_core quirewell_text_maps)
target_link_libraries(quirewell_core INTERFACE ${QUIREWELL_TEXT_MAPS_OBJECT})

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
