#pragma once

#include <string>

namespace quirewell {

// The key two file names are compared by where letter case does not count
// (file systems that ignore it, such as those of Windows and macOS): `name`
// (UTF-8) with Unicode simple case folding, as the engine compares the names
// of the parts it writes. "Été", "été" and "ÉTÉ" give one key; bytes that
// are not UTF-8 are kept as they are.
std::string case_fold(const std::string& name);

}  // namespace quirewell
