#pragma once

// The subsetters behind the entry points of font_subset.h, which check each
// result with FreeType before handing it out.

#include <cstddef>
#include <set>
#include <string>

#include "fonts/font_subset.h"

namespace quirewell::fonts {

// A bare CFF program's subset (see subset_cff).
Bytes subset_bare_cff(ByteView cff, const std::set<unsigned>& glyph_ids, WorkBudget* page);

// A Type 1 program's subset (see subset_type1), and how many glyphs FreeType
// should find in the program and in its subset (the CharStrings, and a
// .notdef FreeType adds when there is none). The parse of the program is
// taken from `memo` when it keeps one, and kept there.
struct Type1Subset {
    Type1Program program;
    size_t glyphs_before = 0;
    size_t glyphs_after = 0;
};
Type1Subset subset_type1_program(const Type1Source& program, const std::set<std::string>& glyph_names,
                                 WorkBudget* page, OriginalCount* memo = nullptr);

}  // namespace quirewell::fonts
