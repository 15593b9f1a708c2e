// Type 1 programs through the subsetter. The first byte says how the rest is
// taken: as a program as it stands (even), or as a program whose private part
// is given in the clear (odd), which the harness encrypts, so that mutations
// reach the charstrings instead of garbling everything after them. The
// clear-text part ends after the first "eexec" and the white space after it
// (as a PDF's /Length1 would say); the encrypted part runs to the trailer of
// zeros, or to the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "fonts/font_subset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool plain = data[0] & 1;
    quirewell::fonts::Type1Program program;
    program.data.assign(data + 1, data + size);
    quirewell::fonts::Bytes& bytes = program.data;
    static const char eexec[] = "eexec";
    const auto at = std::search(bytes.begin(), bytes.end(), eexec, eexec + 5);
    if (at == bytes.end()) return 0;
    size_t length1 = size_t(at - bytes.begin()) + 5;
    while (length1 < bytes.size() && std::strchr(" \t\r\n", bytes[length1])) ++length1;
    static const char zeros[] = "0000000000000000000000000000000000000000000000000000000000000000";
    const size_t trailer = size_t(std::search(bytes.begin() + long(length1), bytes.end(), zeros, zeros + 64) -
                                  bytes.begin());
    if (plain) {
        uint16_t r = 55665;
        for (size_t i = length1; i < trailer; ++i) {
            bytes[i] = uint8_t(bytes[i] ^ (r >> 8));
            r = uint16_t((bytes[i] + r) * 52845U + 22719U);
        }
    }
    program.length1 = length1;
    program.length2 = trailer - length1;
    program.length3 = bytes.size() - trailer;
    const std::set<std::string> names{"A", "a", "b", "B", "space", "Aacute", "eacute", "one", "period"};
    quirewell::fonts::WorkBudget page(quirewell::fonts::kPageWork);
    try {
        (void)quirewell::fonts::subset_type1(program, names, &page);
    } catch (const quirewell::fonts::KeptWhole&) {
    }
    return 0;
}
