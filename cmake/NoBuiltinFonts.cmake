# Keeps MuPDF's built-in font data (about 40 MB) out of everything that links
# quirewell_core: the lookups in src/core/internal/no_builtin_fonts.c go onto each
# consumer's link line as an object file, ahead of libmupdf.a, so the linker
# never takes MuPDF's own lookups or the fonts they reference. (Inside the
# static quirewell_core archive the object would be ignored: the linker only
# pulls archive members for symbols still undefined at that point.)
#
# -DQUIREWELL_BUILTIN_FONTS=ON links MuPDF's fonts as they come, to compare
# page files with and without them.
option(QUIREWELL_BUILTIN_FONTS "Link MuPDF's built-in font data instead of the empty lookups" OFF)
if(NOT QUIREWELL_BUILTIN_FONTS)
  add_library(quirewell_no_builtin_fonts OBJECT ${PROJECT_SOURCE_DIR}/src/core/internal/no_builtin_fonts.c)
  target_link_libraries(quirewell_no_builtin_fonts PRIVATE MuPDF::MuPDF)
  target_link_libraries(quirewell_core INTERFACE $<TARGET_OBJECTS:quirewell_no_builtin_fonts>)
endif()
