#include "input_guard.h"

#include <sys/stat.h>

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

}  // namespace quirewell
