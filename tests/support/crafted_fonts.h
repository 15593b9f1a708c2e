#pragma once

// Font programs written byte by byte, so a test (or a fuzzer's seed) holds
// exactly the structure it exercises: bare CFF programs, plain or CID-keyed,
// and Type 1 programs with their clear-text, encrypted and trailer parts.

#include <cstddef>
#include <string>
#include <vector>

namespace quirewell::test {

using FontBytes = std::vector<unsigned char>;

// Type 2 charstring pieces.
FontBytes cff_int(int value);  // an operand, as the shortest encoding
// A small square: "x y rmoveto 100 0 rlineto 0 100 rlineto endchar".
FontBytes cff_square(int x = 0, int y = 0);

struct CffLayout {
    std::vector<FontBytes> charstrings;  // glyph 0 is .notdef
    std::vector<FontBytes> global_subrs;
    std::vector<FontBytes> local_subrs;
    bool cid = false;  // CID-keyed: ROS, FDArray with one Font DICT, FDSelect
    // The FDSelect's bytes; empty gives format 0 with every glyph in Font
    // DICT 0. It is placed at the very end of the program.
    FontBytes fdselect;
    FontBytes top_extra;       // raw Top DICT entries put before the others
    unsigned header_size = 4;  // as the header says; the header is always 4 bytes
};

// The CFF program of `layout`; glyph g has SID (or CID) g in the charset.
FontBytes build_cff(const CffLayout& layout);

// A Type 1 program and its /Length1, /Length2 and /Length3.
struct Type1Font {
    FontBytes data;
    size_t length1 = 0, length2 = 0, length3 = 0;
};

// Type 1 charstring pieces (before charstring encryption).
FontBytes t1_int(int value);
// "0 500 hsbw x y rmoveto 100 0 rlineto 0 100 rlineto closepath endchar".
FontBytes t1_square(int x = 0, int y = 0);

// Encrypts a plain charstring with the charstring key, after `len_iv` zero
// bytes of seed (none when len_iv is negative).
FontBytes t1_encrypt_charstring(const FontBytes& plain, int len_iv = 4);

struct Type1Layout {
    std::vector<std::pair<std::string, FontBytes>> glyphs;  // name, plain charstring
    std::vector<FontBytes> subrs;                           // plain charstrings
    int len_iv = 4;
    std::string before_subrs;  // private-dictionary text put before /Subrs
    std::string rd = "RD";     // the token before each charstring's bytes
    char after_rd = ' ';       // the one byte between that token and the bytes
};

// The private dictionary's text, with its charstrings encrypted.
std::string type1_private_text(const Type1Layout& layout);

// A whole program: clear text ending in "eexec", `private_text` eexec
// encrypted, then the trailer of zeros and "cleartomark".
Type1Font build_type1(const std::string& private_text);
Type1Font build_type1(const Type1Layout& layout);

}  // namespace quirewell::test
