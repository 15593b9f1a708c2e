#pragma once

// Small text helpers shared by the plan's option parsing and its part names.

#include <cstddef>
#include <string>

namespace quirewell::internal {

inline const std::string kExtension = ".pdf";
// Taken off a bookmark's title at both ends.
constexpr const char* kWhiteSpace = " \t\r\n\f\v";

inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

inline std::string trim(const std::string& text, const char* characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// The length of the well-formed UTF-8 sequence at text[i], with its code
// point in `code`; 0 when the bytes there are not one.
inline std::size_t utf8_sequence(const std::string& text, std::size_t i, char32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    return length;
}

}  // namespace quirewell::internal
