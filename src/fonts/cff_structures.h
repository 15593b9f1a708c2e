#pragma once

// Reading and writing the structures of a CFF program (INDEXes, DICTs, the
// charset, Encoding and FDSelect), as the CFF subsetter needs them. Readers
// throw Malformed on data they cannot follow.

#include <cstddef>
#include <map>
#include <stdexcept>
#include <vector>

#include "fonts/font_subset.h"

namespace quirewell::fonts::cff {

// Thrown on malformed data; the subsetter turns it into std::nullopt.
struct Malformed : std::runtime_error {
    Malformed() : std::runtime_error("malformed CFF") {}
};

// A range of bytes of the program, [begin, end).
struct Span {
    size_t begin = 0;
    size_t end = 0;
    size_t size() const { return end - begin; }
};

// Bounds-checked big-endian reads from the program.
class Reader {
public:
    explicit Reader(const Bytes& data) : data_(data) {}
    unsigned byte(size_t at) const {
        if (at >= data_.size()) throw Malformed();
        return data_[at];
    }
    unsigned number(size_t at, unsigned size) const {
        unsigned value = 0;
        for (unsigned i = 0; i < size; ++i) value = value << 8 | byte(at + i);
        return value;
    }
    size_t size() const { return data_.size(); }
    const Bytes& data() const { return data_; }

private:
    const Bytes& data_;
};

// An INDEX: its extent in the file and the extent of each item.
struct Index {
    Span whole;
    std::vector<Span> items;
};

// The INDEX that starts at `at`.
Index read_index(const Reader& r, size_t at);

// Appends an INDEX of `items`, with the smallest offset size that fits.
void append_index(Bytes& out, const std::vector<Bytes>& items);

// One DICT entry: the operator (escaped ones as 1200 + second byte), its
// operands as numbers, and its bytes as they were.
struct DictEntry {
    unsigned op = 0;
    std::vector<double> operands;
    Bytes raw;
};

// The entries of the DICT in `span`, in order.
std::vector<DictEntry> read_dict(const Reader& r, Span span);

// The entry of operator `op`, or null.
const DictEntry* find(const std::vector<DictEntry>& dict, unsigned op);

// Operand `i` of `e` as an offset or size; Malformed when missing or negative.
size_t operand(const DictEntry* e, size_t i);

// A DICT written back with the operands of `replaced` operators set to the
// given offsets (as fixed five-byte integers, so the size does not depend on
// their values).
Bytes write_dict(const std::vector<DictEntry>& dict, const std::map<unsigned, std::vector<size_t>>& replaced);

// The SID (or CID) of every glyph, from the charset; empty for the predefined
// charsets, which only name the first glyphs of standard sets.
std::vector<unsigned> read_charset(const Reader& r, size_t at, size_t glyphs, Span* extent);

// The glyph of each code of a custom Encoding, and the Encoding's extent.
std::map<unsigned, unsigned> read_encoding(const Reader& r, size_t at, const std::vector<unsigned>& sids,
                                           Span* extent);

// The Font DICT of every glyph, from the FDSelect; returns its extent.
Span read_fdselect(const Reader& r, size_t at, size_t glyphs, std::vector<unsigned>* fd_of_glyph);

// The bytes of `s`.
Bytes copy_of(const Reader& r, Span s);

}  // namespace quirewell::fonts::cff
