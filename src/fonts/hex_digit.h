#pragma once

// The value of a hexadecimal digit, as content streams and Type 1 programs
// write their hex strings and hex-encoded parts.

namespace quirewell::fonts {

// 0 to 15 for 0-9, a-f and A-F; -1 for any other byte.
inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace quirewell::fonts
