#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quirewell {

// The first of `paths` that names the file at `input_path` itself: the same
// device and inode (the same name, a hard link, or a symbolic link to it).
// None when no path does, or the input cannot be looked at. A path that does
// not exist yet never names the input.
std::optional<std::string> path_of_input(const std::string& input_path,
                                         const std::vector<std::string>& paths);

// Throws SplitError (OverwritesInput) when one of `paths`, the files a split
// would write, is the input (see path_of_input()), with a message that names
// both: "The part "a.pdf" would replace the input d/a.pdf" (`parts`), or "The
// page file ...". A split never replaces its own source, whatever the names.
void refuse_to_replace_input(const std::string& input_path, const std::vector<std::string>& paths,
                             bool parts);

}  // namespace quirewell
