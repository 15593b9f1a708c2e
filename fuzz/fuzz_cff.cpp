// Bare CFF programs, and the CFF table of OpenType fonts, through the
// subsetter. The first byte picks the glyphs asked for; the rest is the
// program.
#include <cstddef>
#include <cstdint>
#include <set>

#include "fonts/font_subset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const quirewell::fonts::Bytes program(data + 1, data + size);
    std::set<unsigned> glyphs;
    for (unsigned g = 0; g < 300; g += 1 + data[0] % 8) glyphs.insert(g);
    quirewell::fonts::WorkBudget page(quirewell::fonts::kPageWork);
    try {
        (void)quirewell::fonts::subset_cff(program, glyphs, &page);
    } catch (const quirewell::fonts::KeptWhole&) {
    }
    try {
        (void)quirewell::fonts::subset_cff_table(program, glyphs);
    } catch (const quirewell::fonts::KeptWhole&) {
    }
    return 0;
}
