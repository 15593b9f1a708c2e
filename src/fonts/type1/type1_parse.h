#pragma once

// The page-independent part of subsetting a Type 1 program: the check of its
// clear-text part, the decryption of its eexec part and the reading of its
// /lenIV, /Subrs and /CharStrings. Done once per program and kept for every
// page that subsets it (see OriginalCount); only the glyph walk and the edits
// depend on the page.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_subset.h"

namespace quirewell::fonts {
namespace type1 {

constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharstringKey = 4330;

// Type 1 decryption with key `r` (eexec or charstring).
Bytes decrypt(const unsigned char* data, size_t size, uint16_t r);

// One "dup i n RD <bytes> NP" Subr or "/name n RD <bytes> ND" glyph, as
// positions in the decrypted private part (32 bits: the part is never larger
// than a program the subsetters take), so that a kept parse stays small.
static_assert(kMaxProgramSize <= UINT32_MAX, "positions in a Type 1 program fit 32 bits");
struct Entry {
    uint32_t begin = 0, end = 0;            // the whole entry
    uint32_t data = 0, length = 0;          // the binary charstring
    uint32_t rd_begin = 0, rd_end = 0;      // "RD", "-|" or whatever the font calls it
    uint32_t tail = 0;                      // the bytes from the charstring's end to the entry's end
    uint32_t name_begin = 0, name_end = 0;  // the glyph name, after its slash (a Subr's index names it)
};
// What the encrypted part says: /lenIV, the Subrs and the CharStrings.
struct PrivatePart {
    int len_iv = 4;
    std::vector<Entry> subrs;
    Span subr_count;  // the Subrs array's size, as text
    std::vector<Entry> glyphs;
};

}  // namespace type1

// A Type 1 program parsed: its decrypted private part and what it says, or
// why the program is kept whole. The work the parse took is charged again
// to every call that uses it, so that a page is charged the same whether
// the parse was kept or done again.
struct Type1Parse {
    std::optional<Reason> failure;  // the program is kept whole for this reason
    uint64_t work = 0;              // the units the parse spent, up to the failure if any
    size_t length2 = 0;             // the encrypted part's length in the program
    Bytes text;                     // the decrypted private part
    type1::PrivatePart part;
    std::vector<uint32_t> by_name;  // indexes of part.glyphs, ordered by name

    // The name of `glyph`, in `text`.
    std::string_view name(const type1::Entry& glyph) const {
        return {reinterpret_cast<const char*>(text.data()) + glyph.name_begin,
                size_t(glyph.name_end - glyph.name_begin)};
    }
    // The index of the glyph named `name`, if there is one.
    std::optional<size_t> find(std::string_view name) const;
    // What keeping the parse costs in memory, roughly.
    size_t footprint() const;
};

// The parse of `source`: from `memo` when it keeps one, else made (and kept
// in `memo` when it has somewhere to keep it). Only std::bad_alloc is thrown;
// a program that cannot be read gives a parse with its failure.
std::shared_ptr<const Type1Parse> type1_parse(const Type1Source& source, OriginalCount* memo);

}  // namespace quirewell::fonts
