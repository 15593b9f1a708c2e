#pragma once

#include <mupdf/pdf.h>

#include <cstddef>
#include <optional>
#include <unordered_map>

#include "fonts/font_subset.h"
#include "glyph_codes.h"

struct libdeflate_compressor;

namespace quirewell::internal {

// An embedded font program as stored in the source: its decoded bytes and
// the /Length1, /Length2 and /Length3 of its stream (0 when absent).
struct FontProgram {
    fonts::Bytes bytes;
    size_t lengths[3] = {0, 0, 0};
};

// Reads font programs, counts glyphs with what it keeps of the reader's
// earlier pages, and compresses subsets with a compressor made once. One per
// reader: not for use by two threads at once.
class FontPrograms {
public:
    FontPrograms() = default;
    ~FontPrograms();
    FontPrograms(const FontPrograms&) = delete;
    FontPrograms& operator=(const FontPrograms&) = delete;

    // The program in stream `num` of `doc`, or nothing when MuPDF cannot
    // read it. `decoded`, when given, holds the stream's decoded bytes
    // already (MuPDF's copy in a font it loaded), which spares decoding the
    // program for every page that uses it. Nothing either when a length
    // is negative or longer than the program. Throws only std::bad_alloc.
    static std::optional<FontProgram> read(fz_context* ctx, pdf_document* doc, int num,
                                           fz_buffer* decoded = nullptr);

    // `data` in the zlib format of /FlateDecode, or false (and `out` empty)
    // when compressing gains nothing. Throws only std::bad_alloc.
    bool compress(const fonts::Bytes& data, fonts::Bytes* out);

    GlyphCounter& glyph_counter() { return glyph_counter_; }

    // What FreeType counts in the program of stream `num` of the source,
    // kept for the next pages that subset it. Stays valid while this lives.
    fonts::OriginalCount* original_count(int num) { return &original_counts_[num]; }

private:
    libdeflate_compressor* compressor_ = nullptr;  // made on first use
    GlyphCounter glyph_counter_;
    std::unordered_map<int, fonts::OriginalCount> original_counts_;
};

}  // namespace quirewell::internal
