#pragma once

#include <string>
#include <vector>

namespace quirewell {

// What one successful split did. Returned by value; the caller owns it.
struct SplitResult {
    std::string input_path;                  // the input path exactly as passed in
    std::string output_dir;                  // the folder actually used
    int total_pages = 0;                     // page count of the source document
    std::vector<std::string> created_files;  // one path per page, in page order
};

}  // namespace quirewell
