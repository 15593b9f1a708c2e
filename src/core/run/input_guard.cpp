#include "quirewell/input_guard.h"

#include <sys/stat.h>

#include "quirewell/output_naming.h"
#include "quirewell/split_error.h"

namespace quirewell {

std::optional<std::string> path_of_input(const std::string& input_path,
                                         const std::vector<std::string>& paths) {
    // stat() follows symbolic links, so a link to the input and the input
    // itself give the same device and inode, as do two hard links.
    struct stat input {};
    if (::stat(input_path.c_str(), &input) != 0) return std::nullopt;
    for (const std::string& path : paths) {
        struct stat other {};
        if (::stat(path.c_str(), &other) != 0) continue;
        if (other.st_dev == input.st_dev && other.st_ino == input.st_ino) return path;
    }
    return std::nullopt;
}

void refuse_to_replace_input(const std::string& input_path, const std::vector<std::string>& paths,
                             bool parts) {
    const std::optional<std::string> clash = path_of_input(input_path, paths);
    if (!clash) return;
    throw SplitError(SplitError::Kind::OverwritesInput,
                     std::string(parts ? "The part \"" : "The page file \"") + file_name(*clash) +
                         "\" would replace the input " + input_path);
}

}  // namespace quirewell
