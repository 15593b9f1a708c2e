#pragma once

// The glyph plan of a CFF subset: which charstrings and subroutines stay
// whole. Nothing is renumbered; the writer (cff_write.cpp) turns the others
// into a bare endchar or return.

#include <set>
#include <vector>

#include "fonts/cff/cff_font.h"

namespace quirewell::fonts::cff {

// What the subset keeps, settled before anything is written: the glyphs
// whose charstrings stay, and the global and local subroutines they call.
// Glyphs keep their numbers, and the charset, Encoding and FDSelect are
// copied whole, so nothing else needs choosing.
struct GlyphPlan {
    std::vector<bool> keep;
    std::vector<bool> global_used;
    std::vector<std::vector<bool>> local_used;  // per Private DICT, empty where it has no Subrs
};

// The glyphs to keep (those asked for, .notdef, the glyph of code 0 and the
// seac components of kept glyphs) and the subroutines their charstrings
// call. `glyph_ids` are CIDs in a CID-keyed font when `ids_are_cids`, glyph
// indexes otherwise. Every charstring walked is charged to `work`; throws
// KeptWhole on charstrings it cannot follow.
GlyphPlan plan_glyphs(const Reader& r, const CffFont& font, const std::set<unsigned>& glyph_ids,
                      bool ids_are_cids, Work& work);

}  // namespace quirewell::fonts::cff
