#pragma once

// What Type 1 and Type 2 charstrings share: the operators that call a
// subroutine and end one, the encoding of the small operands, and the
// deepest subroutine nesting renderers follow.

namespace quirewell::fonts::charstring {

// The operators with the same number in both formats.
namespace op {
constexpr unsigned CallSubr = 10;
constexpr unsigned Return = 11;
constexpr unsigned Escape = 12;
constexpr unsigned EndChar = 14;
}  // namespace op

constexpr int kMaxCallDepth = 10;

// The operand that a byte `b0` of 32 to 254 starts; those of 247 and above
// take one more byte, from `next_byte()`.
template <class NextByte>
int small_operand(unsigned b0, NextByte next_byte) {
    if (b0 <= 246) return int(b0) - 139;
    if (b0 <= 250) return (int(b0) - 247) * 256 + int(next_byte()) + 108;
    return -(int(b0) - 251) * 256 - int(next_byte()) - 108;
}

}  // namespace quirewell::fonts::charstring
