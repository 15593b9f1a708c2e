#pragma once

// Small text helpers shared by the plan's option parsing and its part names.

#include <cstddef>
#include <string>

namespace quirewell::internal {

// A file name may hold 255 bytes on the file systems the program writes to.
constexpr std::size_t kMaxNameBytes = 255;
inline const std::string kExtension = ".pdf";
// Taken off a bookmark's title at both ends.
constexpr const char* kWhiteSpace = " \t\r\n\f\v";

inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

inline std::string trim(const std::string& text, const char* characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

}  // namespace quirewell::internal
