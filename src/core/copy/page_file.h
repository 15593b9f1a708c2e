#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace quirewell {

// How a page file is written.
struct PageOptions {
    // Write the pages of a password-protected source without encryption.
    bool decrypt = false;
    // Keep only the glyphs of the embedded fonts that the page draws.
    bool subset_fonts = true;
    // Give a part file the source's bookmarks that lead to its pages.
    bool outline = false;
    // Set from another thread to end a build between two pages or while it
    // is written, with SplitError::Stopped: a part of hundreds of scanned
    // pages takes seconds to build.
    const std::atomic<bool>* cancel = nullptr;
};

// The bytes of one finished page file. The buffer comes from MuPDF, whose
// context allocates with the C allocator, and is released with free().
struct PageFile {
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> bytes;
    size_t size = 0;
};

}  // namespace quirewell
