#pragma once

// Reading and writing the structures of a CFF program (header, INDEXes,
// DICTs, the charset, Encoding and FDSelect), as the CFF subsetter needs
// them. Each structure is checked before it is used; readers throw KeptWhole
// on data they cannot follow.

#include <cstddef>
#include <map>
#include <vector>

#include "fonts/untrusted.h"

namespace quirewell::fonts::cff {

// DICT operators, escaped ones as 1200 + their second byte.
namespace dict_op {
constexpr unsigned Charset = 15;
constexpr unsigned Encoding = 16;
constexpr unsigned CharStrings = 17;
constexpr unsigned Private = 18;
constexpr unsigned Subrs = 19;
constexpr unsigned Escape = 12;
constexpr unsigned CharstringType = 1206;
constexpr unsigned ROS = 1230;
constexpr unsigned FDArray = 1236;
constexpr unsigned FDSelect = 1237;
}  // namespace dict_op

// The header: its size, where the Name INDEX starts.
size_t read_header(const Reader& r);

// An INDEX: its extent in the file and the extent of each item.
struct Index {
    Span whole;
    std::vector<Span> items;
};

// The INDEX that starts at `at`; its offsets must rise and stay inside `r`.
Index read_index(const Reader& r, size_t at);

// Appends an INDEX of `items`, with the smallest offset size that fits.
void append_index(Bytes& out, const std::vector<Bytes>& items);

// One DICT entry: the operator, its operands as numbers, and its bytes as
// they were.
struct DictEntry {
    unsigned op = 0;
    std::vector<double> operands;
    Bytes raw;
};

// The entries of the DICT in `span`, in order. An operator given twice is
// kept whole (DuplicateOperator): FreeType takes the last, and a subset must
// not follow another one than the renderer.
std::vector<DictEntry> read_dict(const Reader& r, Span span);

// The entry of operator `op`, or null.
const DictEntry* find(const std::vector<DictEntry>& dict, unsigned op);

// Operand `i` of `e` as an offset or size; BadDict when missing, negative or
// not a whole number.
size_t operand(const DictEntry* e, size_t i);

// A DICT written back with the operands of `replaced` operators set to the
// given offsets (as fixed five-byte integers, so the size does not depend on
// their values).
Bytes write_dict(const std::vector<DictEntry>& dict, const std::map<unsigned, std::vector<size_t>>& replaced);

// The SID (or CID) of every glyph, from the charset at `at`, and its extent.
std::vector<unsigned> read_charset(const Reader& r, size_t at, size_t glyphs, Span* extent);

// The glyph of each code of a custom Encoding at `at`, and its extent.
// `glyph_of_sid` maps SIDs to glyphs, for the supplements.
std::map<unsigned, unsigned> read_encoding(const Reader& r, size_t at, size_t glyphs,
                                           const std::map<unsigned, unsigned>& glyph_of_sid, Span* extent);

// The Font DICT of every glyph, from the FDSelect at `at`, and its extent.
// Format 3 must have a range, start at glyph 0, rise, and end with a
// sentinel equal to the glyph count; every Font DICT must be below `fds`.
Span read_fdselect(const Reader& r, size_t at, size_t glyphs, size_t fds, std::vector<unsigned>* fd_of_glyph);

}  // namespace quirewell::fonts::cff
