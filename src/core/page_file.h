#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace quirewell {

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
