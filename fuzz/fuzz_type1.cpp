// Type 1 programs through the subsetter. The clear-text part ends after the
// first "eexec" and the white space after it (as a PDF's /Length1 would say);
// the encrypted part runs to the last "cleartomark" trailer, or to the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "fonts/font_subset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char eexec[] = "eexec";
    const uint8_t* at = std::search(data, data + size, eexec, eexec + 5);
    if (at == data + size) return 0;
    size_t length1 = size_t(at - data) + 5;
    while (length1 < size && std::strchr(" \t\r\n", data[length1])) ++length1;
    static const char zeros[] = "0000000000000000000000000000000000000000000000000000000000000000";
    const uint8_t* trailer = std::search(data + length1, data + size, zeros, zeros + 64);
    quirewell::fonts::Type1Program program;
    program.data.assign(data, data + size);
    program.length1 = length1;
    program.length2 = size_t(trailer - data) - length1;
    program.length3 = size_t(data + size - trailer);
    const std::set<std::string> names{"A", "a", "b", "B", "space", "Aacute", "eacute", "one", "period"};
    quirewell::fonts::WorkBudget page(quirewell::fonts::kPageWork);
    try {
        (void)quirewell::fonts::subset_type1(program, names, &page);
    } catch (const quirewell::fonts::KeptWhole&) {
    }
    return 0;
}
