// Unicode simple case folding (CaseFolding.txt, statuses C and S) for the
// scripts whose names people give their files, as a table of ranges.
#include "plan/name_case.h"

#include <algorithm>
#include <iterator>

#include "quirewell/case_fold.h"
#include "plan/plan_text.h"

namespace quirewell::internal {

namespace {

// Code points first..last fold to code point + delta: every one of them
// (Each), or, in a run of upper and lower case pairs, those of first's
// parity (Pairs: first, first + 2, ... fold to the letter after them).
struct FoldRange {
    char32_t first;
    // Inclusive. In a Pairs run it may be the second letter of the last pair, as 0x012F is, which
    // itself stays unchanged.
    char32_t last;
    // Signed, because some folds go down: 0x0178 to 0x00FF is -121.
    int delta;
    // Parity is counted from first, not from zero. The run at 0x0139 therefore folds the odd code
    // points (0x0139 to 0x013A), while the run at 0x0100 folds the even ones.
    enum Step : unsigned char { Each, Pairs } step;
};

// Sorted by first code point; ranges do not overlap.
constexpr FoldRange kFolds[] = {
    {0x0041, 0x005A, 32, FoldRange::Each},               // Basic Latin
    {0x00B5, 0x00B5, 0x03BC - 0x00B5, FoldRange::Each},  // micro sign -> mu
    {0x00C0, 0x00D6, 32, FoldRange::Each},               // Latin-1
    {0x00D8, 0x00DE, 32, FoldRange::Each},
    {0x0100, 0x012F, 1, FoldRange::Pairs},  // Latin Extended-A
    {0x0132, 0x0137, 1, FoldRange::Pairs},
    {0x0139, 0x0148, 1, FoldRange::Pairs},
    {0x014A, 0x0177, 1, FoldRange::Pairs},
    {0x0178, 0x0178, 0x00FF - 0x0178, FoldRange::Each},
    {0x0179, 0x017E, 1, FoldRange::Pairs},
    {0x017F, 0x017F, 0x0073 - 0x017F, FoldRange::Each},  // long s
    {0x0181, 0x0181, 0x0253 - 0x0181, FoldRange::Each},  // Latin Extended-B
    {0x0182, 0x0185, 1, FoldRange::Pairs},
    {0x0186, 0x0186, 0x0254 - 0x0186, FoldRange::Each},
    {0x0187, 0x0187, 1, FoldRange::Each},
    {0x0189, 0x018A, 0x0256 - 0x0189, FoldRange::Each},
    {0x018B, 0x018B, 1, FoldRange::Each},
    {0x018E, 0x018E, 0x01DD - 0x018E, FoldRange::Each},
    {0x018F, 0x018F, 0x0259 - 0x018F, FoldRange::Each},
    {0x0190, 0x0190, 0x025B - 0x0190, FoldRange::Each},
    {0x0191, 0x0191, 1, FoldRange::Each},
    {0x0193, 0x0193, 0x0260 - 0x0193, FoldRange::Each},
    {0x0194, 0x0194, 0x0263 - 0x0194, FoldRange::Each},
    {0x0196, 0x0196, 0x0269 - 0x0196, FoldRange::Each},
    {0x0197, 0x0197, 0x0268 - 0x0197, FoldRange::Each},
    {0x0198, 0x0198, 1, FoldRange::Each},
    {0x019C, 0x019C, 0x026F - 0x019C, FoldRange::Each},
    {0x019D, 0x019D, 0x0272 - 0x019D, FoldRange::Each},
    {0x019F, 0x019F, 0x0275 - 0x019F, FoldRange::Each},
    {0x01A0, 0x01A5, 1, FoldRange::Pairs},
    {0x01A6, 0x01A6, 0x0280 - 0x01A6, FoldRange::Each},
    {0x01A7, 0x01A7, 1, FoldRange::Each},
    {0x01A9, 0x01A9, 0x0283 - 0x01A9, FoldRange::Each},
    {0x01AC, 0x01AC, 1, FoldRange::Each},
    {0x01AE, 0x01AE, 0x0288 - 0x01AE, FoldRange::Each},
    {0x01AF, 0x01AF, 1, FoldRange::Each},
    {0x01B1, 0x01B2, 0x028A - 0x01B1, FoldRange::Each},
    {0x01B3, 0x01B6, 1, FoldRange::Pairs},  // 01B3 -> 01B4, 01B5 -> 01B6
    {0x01B7, 0x01B7, 0x0292 - 0x01B7, FoldRange::Each},
    {0x01B8, 0x01B8, 1, FoldRange::Each},
    {0x01BC, 0x01BC, 1, FoldRange::Each},
    {0x01C4, 0x01C4, 2, FoldRange::Each},  // DŽ, Dž -> dž; LJ, Lj -> lj; NJ, Nj -> nj
    {0x01C5, 0x01C5, 1, FoldRange::Each},
    {0x01C7, 0x01C7, 2, FoldRange::Each},
    {0x01C8, 0x01C8, 1, FoldRange::Each},
    {0x01CA, 0x01CA, 2, FoldRange::Each},
    {0x01CB, 0x01DC, 1, FoldRange::Pairs},
    {0x01DE, 0x01EF, 1, FoldRange::Pairs},
    {0x01F1, 0x01F1, 2, FoldRange::Each},
    {0x01F2, 0x01F5, 1, FoldRange::Pairs},
    {0x01F6, 0x01F6, 0x0195 - 0x01F6, FoldRange::Each},
    {0x01F7, 0x01F7, 0x01BF - 0x01F7, FoldRange::Each},
    {0x01F8, 0x021F, 1, FoldRange::Pairs},
    {0x0220, 0x0220, 0x019E - 0x0220, FoldRange::Each},
    {0x0222, 0x0233, 1, FoldRange::Pairs},
    {0x023A, 0x023A, 0x2C65 - 0x023A, FoldRange::Each},
    {0x023B, 0x023B, 1, FoldRange::Each},
    {0x023D, 0x023D, 0x019A - 0x023D, FoldRange::Each},
    {0x023E, 0x023E, 0x2C66 - 0x023E, FoldRange::Each},
    {0x0241, 0x0241, 1, FoldRange::Each},
    {0x0243, 0x0243, 0x0180 - 0x0243, FoldRange::Each},
    {0x0244, 0x0244, 0x0289 - 0x0244, FoldRange::Each},
    {0x0245, 0x0245, 0x028C - 0x0245, FoldRange::Each},
    {0x0246, 0x024F, 1, FoldRange::Pairs},
    {0x0345, 0x0345, 0x03B9 - 0x0345, FoldRange::Each},  // Greek
    {0x0370, 0x0373, 1, FoldRange::Pairs},
    {0x0376, 0x0376, 1, FoldRange::Each},
    {0x037F, 0x037F, 0x03F3 - 0x037F, FoldRange::Each},
    {0x0386, 0x0386, 0x03AC - 0x0386, FoldRange::Each},
    {0x0388, 0x038A, 0x03AD - 0x0388, FoldRange::Each},
    {0x038C, 0x038C, 0x03CC - 0x038C, FoldRange::Each},
    {0x038E, 0x038F, 0x03CD - 0x038E, FoldRange::Each},
    {0x0391, 0x03A1, 32, FoldRange::Each},
    {0x03A3, 0x03AB, 32, FoldRange::Each},
    {0x03C2, 0x03C2, 1, FoldRange::Each},  // final sigma
    {0x03CF, 0x03CF, 0x03D7 - 0x03CF, FoldRange::Each},
    {0x03D0, 0x03D0, 0x03B2 - 0x03D0, FoldRange::Each},
    {0x03D1, 0x03D1, 0x03B8 - 0x03D1, FoldRange::Each},
    {0x03D5, 0x03D5, 0x03C6 - 0x03D5, FoldRange::Each},
    {0x03D6, 0x03D6, 0x03C0 - 0x03D6, FoldRange::Each},
    {0x03D8, 0x03EF, 1, FoldRange::Pairs},
    {0x03F0, 0x03F0, 0x03BA - 0x03F0, FoldRange::Each},
    {0x03F1, 0x03F1, 0x03C1 - 0x03F1, FoldRange::Each},
    {0x03F4, 0x03F4, 0x03B8 - 0x03F4, FoldRange::Each},
    {0x03F5, 0x03F5, 0x03B5 - 0x03F5, FoldRange::Each},
    {0x03F7, 0x03F7, 1, FoldRange::Each},
    {0x03F9, 0x03F9, 0x03F2 - 0x03F9, FoldRange::Each},
    {0x03FA, 0x03FA, 1, FoldRange::Each},
    {0x03FD, 0x03FF, 0x037B - 0x03FD, FoldRange::Each},
    {0x0400, 0x040F, 0x50, FoldRange::Each},  // Cyrillic
    {0x0410, 0x042F, 32, FoldRange::Each},
    {0x0460, 0x0481, 1, FoldRange::Pairs},
    {0x048A, 0x04BF, 1, FoldRange::Pairs},
    {0x04C0, 0x04C0, 0x04CF - 0x04C0, FoldRange::Each},
    {0x04C1, 0x04CE, 1, FoldRange::Pairs},
    {0x04D0, 0x052F, 1, FoldRange::Pairs},
    {0x0531, 0x0556, 0x30, FoldRange::Each},             // Armenian
    {0x10A0, 0x10C5, 0x2D00 - 0x10A0, FoldRange::Each},  // Georgian
    {0x10C7, 0x10C7, 0x2D27 - 0x10C7, FoldRange::Each},
    {0x10CD, 0x10CD, 0x2D2D - 0x10CD, FoldRange::Each},
    {0x1C90, 0x1CBA, 0x10D0 - 0x1C90, FoldRange::Each},
    {0x1CBD, 0x1CBF, 0x10FD - 0x1CBD, FoldRange::Each},
    {0x1E00, 0x1E95, 1, FoldRange::Pairs},  // Latin Extended Additional
    {0x1E9B, 0x1E9B, 0x1E61 - 0x1E9B, FoldRange::Each},
    {0x1E9E, 0x1E9E, 0x00DF - 0x1E9E, FoldRange::Each},  // capital sharp s
    {0x1EA0, 0x1EFF, 1, FoldRange::Pairs},
    {0x2126, 0x2126, 0x03C9 - 0x2126, FoldRange::Each},  // ohm, kelvin and angstrom signs
    {0x212A, 0x212A, 0x006B - 0x212A, FoldRange::Each},
    {0x212B, 0x212B, 0x00E5 - 0x212B, FoldRange::Each},
    {0x2132, 0x2132, 0x214E - 0x2132, FoldRange::Each},
    {0x2160, 0x216F, 16, FoldRange::Each},  // Roman numerals
    {0x2183, 0x2183, 1, FoldRange::Each},
    {0x24B6, 0x24CF, 26, FoldRange::Each},  // circled letters
    {0x2C00, 0x2C2F, 48, FoldRange::Each},  // Glagolitic
    {0x2C60, 0x2C60, 1, FoldRange::Each},   // Latin Extended-C
    {0x2C62, 0x2C62, 0x026B - 0x2C62, FoldRange::Each},
    {0x2C63, 0x2C63, 0x1D7D - 0x2C63, FoldRange::Each},
    {0x2C64, 0x2C64, 0x027D - 0x2C64, FoldRange::Each},
    {0x2C67, 0x2C6C, 1, FoldRange::Pairs},
    {0x2C80, 0x2CE3, 1, FoldRange::Pairs},  // Coptic
    {0xA640, 0xA66D, 1, FoldRange::Pairs},  // Cyrillic Extended-B
    {0xA680, 0xA69B, 1, FoldRange::Pairs},
    {0xA722, 0xA72F, 1, FoldRange::Pairs},  // Latin Extended-D
    {0xA732, 0xA76F, 1, FoldRange::Pairs},
    {0xFF21, 0xFF3A, 32, FoldRange::Each},  // full-width Latin
};

// Checks the order that the binary search in fold() relies on. Since last is inclusive, an entry
// whose last equals the next entry's first is rejected too, while direct neighbours such as 0x0178
// and 0x0179 pass.
constexpr bool sorted_apart() {
    for (std::size_t i = 0; i + 1 < std::size(kFolds); ++i)
        if (kFolds[i].last < kFolds[i].first || kFolds[i].last >= kFolds[i + 1].first) return false;
    return true;
}
// Evaluated at compile time, so an entry added in the wrong place stops the build instead of
// making some letters silently miss their fold.
static_assert(sorted_apart(), "the fold ranges must be sorted and apart for the search");

// Folds one code point, or returns it unchanged when no range covers it. The delta is applied once
// and the result is not looked up again, so each entry must lead straight to the final form:
// 0x01C4 goes to 0x01C6 by a delta of 2, not by way of 0x01C5.
char32_t fold(char32_t code) {
    // Finds the first range that starts after code. As the ranges are sorted and apart, only the
    // one just before it can contain code.
    const auto after = std::upper_bound(std::begin(kFolds), std::end(kFolds), code,
                                        [](char32_t c, const FoldRange& range) { return c < range.first; });
    // Without this, a code below the first range would step back past the start of the table.
    if (after == std::begin(kFolds)) return code;
    const FoldRange& range = *std::prev(after);
    // The code lies in a gap between ranges. For 0x00D7 the candidate is 0x00C0 to 0x00D6, which
    // ends one short, so the multiplication sign stays as it is.
    if (code > range.last) return code;
    // An odd distance from first marks the letter that is already folded: 0x010C is 12 from 0x0100
    // and becomes 0x010D, while 0x010D is 13 away and stays.
    if (range.step == FoldRange::Pairs && (code - range.first) % 2 != 0) return code;
    // Added as int because delta may be negative: the kelvin sign 0x212A comes out as 0x006B, a
    // plain k.
    return static_cast<char32_t>(static_cast<int>(code) + range.delta);
}

// Encodes one code point as one to four UTF-8 bytes, the first carrying the length mark and the
// highest bits, each later one six more bits. It does not check for surrogates or values above
// 0x10FFFF, so the caller must pass a valid code point.
void append_utf8(std::string& text, char32_t code) {
    if (code < 0x80) {
        // Reached even though the caller handles ASCII input itself, since long s and the kelvin
        // sign fold to ASCII letters.
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        // For 0x00DF the top bits give 0xC3 and the low six give 0x9F.
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // For 0x1E61 the three bytes are 0xE1, 0xB9 and 0xA1.
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // The fold table has no entry this high, so such characters are written back with the
        // value they were read with.
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

// Builds the folded name from left to right, so that names differing only in the case of letters
// in the table become equal byte strings. Folding maps one code point to one code point: sharp s
// stays a single letter and does not match "ss". Nothing is normalized either, so a precomposed
// accented letter and the same letter with a combining accent remain different.
std::string fold_name_case(const std::string& name) {
    std::string folded;
    // An estimate, not a bound: 0x023A takes two bytes and folds to 0x2C65, which takes three,
    // whereas the kelvin sign shrinks from three bytes to one.
    folded.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const char byte = name[i];
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // pass for ASCII.
        if (static_cast<unsigned char>(byte) < 0x80) {  // most names are ASCII
            // Gives the same result as the table's first range without a search, and unlike
            // tolower() does not depend on the locale.
            folded += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
            ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = utf8_sequence(name, i, code);
        // A byte that starts no decodable sequence is copied as it is and skipped alone. The loop
        // therefore always moves on, and a name that is not valid UTF-8 keeps its odd bytes
        // instead of failing.
        if (length == 0) {
            folded += name[i++];
            continue;
        }
        append_utf8(folded, fold(code));
        // Advances by the length read, which may differ from the number of bytes just appended.
        i += length;
    }
    return folded;
}

}  // namespace quirewell::internal

namespace quirewell {

// Forwards to the internal function, so callers of either name compare file names by the same
// rules.
std::string case_fold(const std::string& name) { return internal::fold_name_case(name); }

}  // namespace quirewell
