#pragma once

#include <mupdf/pdf.h>

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

#include "font_subset.h"

struct libdeflate_compressor;

namespace quirewell::internal {

// An embedded font program as stored in the source: its decoded bytes and
// the /Length1, /Length2 and /Length3 of its stream (0 when absent).
struct FontProgram {
    fonts::Bytes bytes;
    size_t lengths[3] = {0, 0, 0};
};

// The font programs of one source, decoded once and kept for the pages that
// follow: a book's pages use the same few fonts, and decoding a program for
// every page cost more than subsetting it. Also compresses the subsets. Holds at most kBudget bytes; the
// programs used longest ago go first. Not for use by two threads at once.
class FontPrograms {
public:
    FontPrograms() = default;
    ~FontPrograms();
    FontPrograms(const FontPrograms&) = delete;
    FontPrograms& operator=(const FontPrograms&) = delete;

    static constexpr size_t kBudget = size_t{16} << 20;

    // The program in stream `num` of `doc`, or null when MuPDF cannot read
    // it. `decoded`, when given, holds the stream's decoded bytes already
    // (MuPDF's copy in a font it loaded). Never throws.
    std::shared_ptr<const FontProgram> get(fz_context* ctx, pdf_document* doc, int num,
                                           fz_buffer* decoded = nullptr) noexcept;

    // `data` in the zlib format of /FlateDecode, or false (and `out` empty)
    // when compressing fails or gains nothing. Never throws.
    bool compress(const fonts::Bytes& data, fonts::Bytes* out) noexcept;

    // Forgets every program, for when the source's objects may have moved
    // (MuPDF repaired the file).
    void clear() noexcept;

private:
    struct Entry {
        std::shared_ptr<const FontProgram> program;
        std::list<int>::iterator age;
    };
    std::unordered_map<int, Entry> entries_;
    std::list<int> ages_;  // object numbers, most recently used first
    size_t bytes_ = 0;
    libdeflate_compressor* compressor_ = nullptr;  // made on first use
};

}  // namespace quirewell::internal
