/*
 * Answers every Type 1 subset request with an empty optional, reading no argument.
 */
#include "internal/font_subset.h"

namespace quirewell::fonts {

std::optional<Type1Program> subset_type1(const Bytes&, size_t, size_t, size_t,
                                         const std::set<std::string>&) {
    return std::nullopt;
}

}  // namespace quirewell::fonts
