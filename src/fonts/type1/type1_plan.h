#pragma once

// The glyph plan of a Type 1 subset: the glyphs kept and the Subrs their
// charstrings call, found by walking the charstrings of the glyphs asked
// for. The writer (type1_write.cpp) edits the private part from it.

#include <set>
#include <string>
#include <vector>

#include "fonts/type1/type1_parse.h"

namespace quirewell::fonts::type1 {

// What the subset keeps, settled before the private part is edited: the
// glyphs asked for with .notdef and the seac components of kept glyphs, and
// the Subrs their charstrings call.
struct Type1Plan {
    std::vector<bool> keep;
    std::vector<bool> subr_used;
};

// The plan for the glyphs named in `glyph_names` (names the font lacks are
// ignored). Every charstring walked is charged to `work`; throws KeptWhole
// on charstrings it cannot follow and on a seac whose component is missing.
Type1Plan plan_glyphs(const Type1Parse& parse, const std::set<std::string>& glyph_names, Work& work);

}  // namespace quirewell::fonts::type1
