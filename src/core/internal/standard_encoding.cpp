/*
 * Maps a character code of StandardEncoding to its CFF string number (SID), and from there to the
 * glyph name. The lower range is computed and the upper one looked up in a table; the name lookup
 * builds on the number lookup. SID 0 marks a code that has no glyph.
 */
#include "internal/standard_encoding.h"

namespace quirewell::fonts {
namespace {

// CFF standard strings 0-149: the names StandardEncoding uses, in SID order.
const char* const standard_names[] = {
    ".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
    "quoteright", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E",
    "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",
    "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
    "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section",
    "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft",
    "guilsinglright", "fi", "fl", "endash", "dagger", "daggerdbl", "periodcentered",
    "paragraph", "bullet", "quotesinglbase", "quotedblbase", "quotedblright",
    "guillemotright", "ellipsis", "perthousand", "questiondown", "grave", "acute",
    "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring", "cedilla",
    "hungarumlaut", "ogonek", "caron", "emdash", "AE", "ordfeminine", "Lslash", "Oslash", "OE",
    "ordmasculine", "ae", "dotlessi", "lslash", "oslash", "oe", "germandbls",
};

// StandardEncoding from code 161 on, as SIDs (0 where the code is unused).
const unsigned char upper_half[] = {
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 0,    // 161-176
    111, 112, 113, 114, 0,   115, 116, 117, 118, 119, 120, 121, 122, 0,   123, 0,    // 177-192
    124, 125, 126, 127, 128, 129, 130, 131, 0,   132, 133, 0,   134, 135, 136, 137,  // 193-208
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 209-224
    138, 0,   139, 0,   0,   0,   0,   140, 141, 142, 143, 0,   0,   0,   0,   0,    // 225-240
    144, 0,   0,   0,   145, 0,   0,   146, 147, 148, 149, 0,   0,   0,   0,        // 241-255
};

}  // namespace

unsigned standard_encoding_sid(unsigned code) {
    // These codes run parallel to the SIDs, which start with space at 1: code 65 gives 34, the
    // index of A, and 126 gives 95, asciitilde.
    if (code >= 32 && code <= 126) return code - 31;
    // The bounds keep the index within the 95 entries, 0 to 94. Code 225 reads entry 64, which
    // holds 138, the SID of AE; code 176 reads entry 15 and gets 0.
    if (code >= 161 && code <= 255) return upper_half[code - 161];
    return 0;
}

std::string standard_encoding_name(unsigned code) {
    const unsigned sid = standard_encoding_sid(code);
    // An unused code gives an empty string, not .notdef. The largest SID that can arrive here is
    // 149, the last name in the table.
    return sid ? standard_names[sid] : "";
}

}  // namespace quirewell::fonts
