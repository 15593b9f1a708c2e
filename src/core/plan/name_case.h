#pragma once

#include <string>

namespace quirewell::internal {

// `name` with its letters folded as the file systems that ignore letter case
// fold them (Unicode simple case folding: "Été", "été" and "ÉTÉ" give one
// key), so that two names with equal keys would be one file there. Covers
// Latin (Basic, Latin-1, Extended-A and -B, Extended Additional), Greek,
// Cyrillic, Armenian, Georgian, Roman numerals, circled and full-width
// letters; other characters, and bytes that are not UTF-8, are kept.
std::string fold_name_case(const std::string& name);

}  // namespace quirewell::internal
