#pragma once

// Subsetters for the font programs embedded in PDF files. Each takes the bytes
// of one font program and the glyphs a page draws, and returns a smaller
// program that draws those glyphs exactly as before. Glyph ids, character
// codes and glyph names stay as they were, so the PDF objects that refer to
// the font (widths, encodings, CIDToGIDMap, content streams) need no change.
//
// A font that cannot be subset safely throws KeptWhole with the reason, and
// the caller keeps it whole; nothing else is thrown but std::bad_alloc. Each
// call takes at most kFontWork units of work, and charges them to `page` too
// when it is given, so that all the fonts of one page together stay within
// what the caller allows. Every subset is loaded with FreeType before it is
// returned: one FreeType cannot load, or in which it counts other glyphs than
// the original holds, is thrown away.
//
// The programs come in as a ByteView, read in place and never kept past the
// call; a Bytes converts to one without a copy. Subsets come out as Bytes.

#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fonts/untrusted.h"

namespace quirewell::fonts {

struct Type1Parse;  // a Type 1 program's page-independent part, parsed (opaque)

// What parsed Type 1 programs a reader keeps for its later pages may hold in
// all: enough for the text fonts of a book, which are a few tens of KiB each.
constexpr size_t kMaxKeptType1Bytes = size_t(4) << 20;

// Parsed Type 1 programs kept for a reader's later pages (see OriginalCount),
// bounded by bytes: keeping one drops the oldest kept ones while they hold
// more than the bound. Not for two threads at once.
class Type1Parses {
public:
    explicit Type1Parses(size_t max_bytes = kMaxKeptType1Bytes) : max_bytes_(max_bytes) {}
    // Keeps `parse`, which takes `bytes` of memory; one larger than a quarter
    // of the bound is not kept.
    void keep(std::shared_ptr<const Type1Parse> parse, size_t bytes);
    size_t bytes() const { return bytes_; }
    size_t count() const { return kept_.size(); }

private:
    size_t max_bytes_;
    size_t bytes_ = 0;
    std::deque<std::pair<std::shared_ptr<const Type1Parse>, size_t>> kept_;  // oldest first
};

// What a subsetter keeps of one original program for the next calls on it.
// FreeType's glyph count: loading the whole original for every page that
// subsets it took as long as the subsetting. And for a Type 1 program, its
// page-independent part (the decrypted private part, its Subrs and
// CharStrings), parsed once while `parses` keeps it; without `parses`
// nothing of it is kept. A caller that subsets one program for many pages
// keeps one of these per program and hands it to each call; the first call
// fills it. Only for the same bytes: the caller keys it by the program's
// identity within one document (its object number in one reader), and a
// program that changes needs a new one. Results never depend on what is
// kept: a reused parse is charged to the work budgets as the parse was.
struct OriginalCount {
    long glyphs = -1;           // -1: not counted yet
    bool not_loadable = false;  // FreeType cannot load it
    Type1Parses* parses = nullptr;
    std::weak_ptr<const Type1Parse> type1;
};

// A TrueType or OpenType (sfnt) program, as in /FontFile2 or an OpenType
// /FontFile3. Keeps the glyphs in `glyph_ids` (ids past the font's last glyph
// are ignored), .notdef with its outline, and the components of kept composite
// glyphs; every other glyph becomes empty. Glyph ids and the glyph count stay
// the same, and the cmap, post, name, OS/2 and hinting tables (fpgm, prep,
// cvt) are kept byte for byte. Layout tables (GSUB, GPOS, ...) are dropped: a
// PDF viewer places glyphs itself. An OpenType font with CFF outlines has its
// CFF table subset as subset_cff_table does, and its other tables kept.
Bytes subset_sfnt(ByteView font, const std::set<unsigned>& glyph_ids, WorkBudget* page = nullptr,
                  OriginalCount* original = nullptr);

// A bare CFF program, as in /FontFile3 with /Subtype /Type1C or
// /CIDFontType0C. `glyph_ids` are glyph indexes in the CFF (for a CID-keyed
// font, the CIDs a page draws, which the function maps through the charset).
// Keeps those glyphs, .notdef, the glyph of code 0 and the components of
// accented (seac) glyphs; the built-in Encoding and the charset are kept byte
// for byte, and so is every kept charstring. Unused charstrings become a bare
// endchar and unused subroutines a bare return, so no index moves. Kept whole
// (NotSmaller), too, when the subset would not be smaller.
Bytes subset_cff(ByteView cff, const std::set<unsigned>& glyph_ids, WorkBudget* page = nullptr,
                 OriginalCount* original = nullptr);

// The CFF table of an OpenType font: like subset_cff, but `glyph_ids` are
// glyph indexes even in a CID-keyed font, as everywhere in an sfnt.
// Not checked with FreeType: the font around it is.
Bytes subset_cff_table(ByteView cff, const std::set<unsigned>& glyph_ids, WorkBudget* page = nullptr);

// A Type 1 program (/FontFile) with its clear-text, encrypted and trailer
// parts. `length1`, `length2` and `length3` are the stream's /Length1..3;
// the trailer is whatever follows the encrypted part.
struct Type1Program {
    Bytes data;
    size_t length1 = 0;
    size_t length2 = 0;
    size_t length3 = 0;
};

// A Type 1 program to subset, read in place: its bytes and /Length1..3 as in
// Type1Program, of which one converts to this without a copy.
struct Type1Source {
    Type1Source(ByteView data, size_t length1, size_t length2, size_t length3)
        : data(data), length1(length1), length2(length2), length3(length3) {}
    Type1Source(const Type1Program& program)  // NOLINT: implicit by design
        : Type1Source(program.data, program.length1, program.length2, program.length3) {}

    ByteView data;
    size_t length1;
    size_t length2;
    size_t length3;
};

// Keeps the CharStrings named in `glyph_names`, .notdef and the components of
// accented (seac) glyphs; drops the other CharStrings, and turns every Subr
// that no kept glyph calls into a bare return (Subrs 0-3, which the flex and
// hint replacement mechanisms use, stay whole); the Subrs after the last one
// called are removed and the array shortened. Everything else, OtherSubrs
// included, is kept as it was. The result is re-encrypted with the eexec key.
// The program is read as FreeType reads it (tokens, strings, comments and
// binary charstrings alike), and kept whole where the two could disagree.
// Kept whole (NotSmaller), too, when the subset would not be smaller.
Type1Program subset_type1(const Type1Source& program, const std::set<std::string>& glyph_names,
                          WorkBudget* page = nullptr, OriginalCount* original = nullptr);

// The font's name with a six-letter subset tag ("ABCDEF+Name"), derived from
// the name and the kept glyphs so that the same subset always gets the same
// tag. An existing tag is replaced by a different one.
std::string subset_font_name(const std::string& base_font, const std::set<unsigned>& glyph_ids);
std::string subset_font_name(const std::string& base_font, const std::set<std::string>& glyph_names);

}  // namespace quirewell::fonts
