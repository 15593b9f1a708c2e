#pragma once

#include <mupdf/pdf.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "fonts/font_subset.h"
#include "pdf_fonts/glyph_codes.h"

struct libdeflate_compressor;

namespace quirewell::internal {

// An embedded font program as stored in the source: its decoded bytes, read
// in place in MuPDF's buffer, which the program holds a reference to, and the
// /Length1, /Length2 and /Length3 of its stream (0 when absent). The bytes
// are valid while the program lives. It drops the buffer with the context
// it was read with, so it must not outlive that context. Move-only.
class FontProgram {
public:
    // Takes over the reference to `buffer` the caller holds; `bytes` are
    // the buffer's.
    FontProgram(fz_context* ctx, fz_buffer* buffer, fonts::ByteView bytes);
    ~FontProgram();
    FontProgram(FontProgram&& other) noexcept;
    FontProgram& operator=(FontProgram&& other) noexcept;
    FontProgram(const FontProgram&) = delete;
    FontProgram& operator=(const FontProgram&) = delete;

    fonts::ByteView bytes() const { return bytes_; }

    size_t lengths[3] = {0, 0, 0};

private:
    fz_context* ctx_ = nullptr;
    fz_buffer* buffer_ = nullptr;
    fonts::ByteView bytes_;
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
    // program for every page that uses it; the program then keeps a
    // reference to it instead of a copy. Nothing either when a length is
    // negative or longer than the program. Throws only std::bad_alloc.
    static std::optional<FontProgram> read(fz_context* ctx, pdf_document* doc, int num,
                                           fz_buffer* decoded = nullptr);

    // `data` in the zlib format of /FlateDecode, or false (and `out` empty)
    // when compressing gains nothing. Throws only std::bad_alloc.
    bool compress(const fonts::Bytes& data, fonts::Bytes* out);

    GlyphCounter& glyph_counter() { return glyph_counter_; }

    // A subset program as it goes into a page file: its bytes (compressed
    // when `flate`) and its /Length1..3.
    struct Subset {
        fonts::Bytes data;
        bool flate = false;
        size_t lengths[3] = {0, 0, 0};
    };
    // The subset made earlier for `key` (the source program and the glyphs
    // kept, as subset_key() gives them), or nullptr. The pointer stays valid
    // until the next keep_subset().
    const Subset* find_subset(const std::string& key) const;
    // Keeps `subset` for `key`; what is kept is bounded by bytes, the oldest
    // dropped first. Throws only std::bad_alloc.
    void keep_subset(const std::string& key, Subset subset);
    static std::string subset_key(int num, const std::set<unsigned>& ids, const std::set<std::string>& names);

    // What FreeType counts in the program of stream `num` of the source, and
    // the parse of a Type 1 program, kept for the next pages that subset it
    // (the parses of all programs bounded together by bytes). Only for the
    // source this reader reads, whose stream `num` never changes. Stays
    // valid while this lives.
    fonts::OriginalCount* original_count(int num) {
        fonts::OriginalCount* count = &original_counts_[num];
        count->parses = &type1_parses_;
        return count;
    }

private:
    libdeflate_compressor* compressor_ = nullptr;  // made on first use
    GlyphCounter glyph_counter_;
    fonts::Type1Parses type1_parses_;
    std::unordered_map<int, fonts::OriginalCount> original_counts_;
    std::unordered_map<std::string, Subset> subsets_;
    std::deque<std::string> subset_order_;  // keys of subsets_, oldest first
    size_t subset_bytes_ = 0;
};

}  // namespace quirewell::internal
