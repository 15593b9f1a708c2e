// MuPDF's digit generator for writing real numbers, replaced by one that
// gives the nearest of the shortest decimals.
//
// MuPDF keeps real numbers as floats and writes each with the shortest
// digits that read back as the same float, found by a Grisu variant that
// takes them from the top of the float's rounding interval rather than
// nearest to its value: a page box of [0 0 595.32001 841.92004] was written
// as [0 0 595.32 841.92007]. Readers that parse numbers as doubles see the
// difference, and poppler placed the rotated text of such a page a pixel
// apart. std::to_chars gives the shortest digits that read back as the same
// float and, among them, the nearest to it, so a number the source wrote at
// a float's precision is written again as it was.
//
// The contract is MuPDF's (fz_grisu): the digits of |f| into `s` (at least
// 40 bytes), without a point or leading zeros, and *exp such that |f| is
// those digits times 10^*exp; it returns their count. The caller has handled
// zero, NaN, infinities and the sign.
#include <mupdf/fitz.h>  // declares fz_grisu, so the definition below must match it

#include <charconv>
#include <cmath>
#include <system_error>

extern "C" int fz_grisu(float f, char* s, int* exp) {
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, std::fabs(f),
                                                       std::chars_format::scientific);
    int count = 0;
    const char* p = text;
    for (; p < written.ptr && *p != 'e'; ++p)
        if (*p != '.') s[count++] = *p;
    int exponent = 0;
    if (p < written.ptr) {
        ++p;
        if (p < written.ptr && *p == '+') ++p;
        std::from_chars(p, written.ptr, exponent);
    }
    while (count > 1 && s[count - 1] == '0') --count;
    s[count] = '\0';
    *exp = exponent - (count - 1);
    return count;
}
