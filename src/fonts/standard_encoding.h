#pragma once

// Adobe's StandardEncoding, which seac (accented character) operands of Type 1
// and CFF charstrings are given in.

#include <string>

namespace quirewell::fonts {

// The CFF standard string id of the glyph at `code` in StandardEncoding, or 0
// when the code has none.
unsigned standard_encoding_sid(unsigned code);

// The glyph name at `code` in StandardEncoding, or "" when the code has none.
std::string standard_encoding_name(unsigned code);

}  // namespace quirewell::fonts
