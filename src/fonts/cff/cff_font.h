#pragma once

// The CFF program a subset is made from, read and checked whole before the
// glyph plan (cff_plan.h) or the writer (cff_write.cpp) uses any of it.

#include <cstddef>
#include <map>
#include <vector>

#include "fonts/cff/cff_structures.h"

namespace quirewell::fonts::cff {

// A Private DICT and the local subroutines (Subrs) it points to.
struct PrivateDict {
    std::vector<DictEntry> dict;
    Index subrs;
    bool has_subrs = false;
};

// A CFF program as the subsetter reads it: the extents of the structures it
// copies, and the DICTs and subroutines it rewrites.
struct CffFont {
    size_t header_size = 0;
    Index names, strings, global, charstrings;
    std::vector<DictEntry> top_dict;
    bool cid_keyed = false;
    size_t charset_offset = 0;  // 0 to 2 for the predefined charsets
    Span charset_span;
    std::map<unsigned, unsigned> glyph_of_sid;  // empty for the predefined charsets
    size_t encoding_offset = 0;                 // 0 or 1 for the predefined Encodings
    Span encoding_span;
    std::map<unsigned, unsigned> code_to_gid;
    std::vector<PrivateDict> privates;  // one per Font DICT in a CID-keyed font
    std::vector<unsigned> fd_of_glyph;
    Span fdselect_span;
    std::vector<std::vector<DictEntry>> font_dicts;
};

// Reads and checks every structure the subset copies or rewrites. Throws
// KeptWhole on a program the subsetter does not follow.
CffFont read_cff_font(const Reader& r);

}  // namespace quirewell::fonts::cff
