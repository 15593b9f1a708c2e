#include "pdf_fonts/font_programs.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <utility>

#include "base/budgets.h"
#include "base/guard.h"

namespace quirewell::internal {

FontProgram::FontProgram(fz_context* ctx, fz_buffer* buffer, fonts::ByteView bytes)
    : ctx_(ctx), buffer_(buffer), bytes_(bytes) {}

// Dropping a buffer never throws (nor longjmps).
FontProgram::~FontProgram() { fz_drop_buffer(ctx_, buffer_); }

FontProgram::FontProgram(FontProgram&& other) noexcept
    : ctx_(other.ctx_),
      buffer_(std::exchange(other.buffer_, nullptr)),
      bytes_(std::exchange(other.bytes_, {})) {
    std::copy(std::begin(other.lengths), std::end(other.lengths), lengths);
}

FontProgram& FontProgram::operator=(FontProgram&& other) noexcept {
    if (this != &other) {
        fz_drop_buffer(ctx_, buffer_);
        ctx_ = other.ctx_;
        buffer_ = std::exchange(other.buffer_, nullptr);
        bytes_ = std::exchange(other.bytes_, {});
        std::copy(std::begin(other.lengths), std::end(other.lengths), lengths);
    }
    return *this;
}

std::optional<FontProgram> FontPrograms::read(fz_context* ctx, pdf_document* doc, int num,
                                              fz_buffer* decoded) {
    fz_buffer* buf = nullptr;
    unsigned char* data = nullptr;
    size_t size = 0;
    int64_t lengths[3] = {0, 0, 0};
    try {
        guarded(ctx, [&] {
            pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
            pdf_obj* dict = pdf_resolve_indirect(ctx, ref);
            pdf_drop_obj(ctx, ref);
            lengths[0] = pdf_to_int64(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Length1)));
            lengths[1] = pdf_to_int64(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Length2)));
            lengths[2] = pdf_to_int64(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Length3)));
            // MuPDF would take a buffer of the stream's /Length before
            // reading: one the file cannot hold is no program to subset.
            const int64_t length = pdf_to_int64(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Length)));
            if (!decoded && (length < 0 || length > doc->file_size))
                fz_throw(ctx, FZ_ERROR_GENERIC, "the program's length is past the end of the file");
            buf = decoded ? fz_keep_buffer(ctx, decoded) : pdf_load_stream_number(ctx, doc, num);
            size = fz_buffer_storage(ctx, buf, &data);  // cannot fail, so `buf` is never left unowned
        });
    } catch (const SplitError&) {
        return std::nullopt;
    }
    std::optional<FontProgram> program(std::in_place, ctx, buf, fonts::ByteView(data, size));
    // The lengths come from the file: one that is negative or longer than
    // the program cannot be right, and the program stays whole.
    for (int i = 0; i < 3; ++i) {
        if (lengths[i] < 0 || uint64_t(lengths[i]) > program->bytes().size()) return std::nullopt;
        program->lengths[i] = size_t(lengths[i]);
    }
    return program;
}

namespace {
// Subsets kept per reader for the pages after: a book's headings, running
// heads and page numbers draw the same glyphs of the same fonts page after
// page. On a 1,500-page book, 12 MiB saved 3% of the time over 4 MiB, for
// 10 MiB more memory.
constexpr size_t kMaxKeptSubsets = budgets::kKeptSubsetBytes;

size_t footprint(const std::string& key, const FontPrograms::Subset& subset) {
    return 2 * key.size() + subset.data.capacity() + 128;
}
}  // namespace

const FontPrograms::Subset* FontPrograms::find_subset(const std::string& key) const {
    const auto found = subsets_.find(key);
    return found == subsets_.end() ? nullptr : &found->second;
}

void FontPrograms::keep_subset(const std::string& key, Subset subset) {
    const size_t size = footprint(key, subset);
    if (size > kMaxKeptSubsets / 4) return;
    while (subset_bytes_ + size > kMaxKeptSubsets && !subset_order_.empty()) {
        const auto oldest = subsets_.find(subset_order_.front());
        subset_bytes_ -= footprint(oldest->first, oldest->second);
        subsets_.erase(oldest);
        subset_order_.pop_front();
    }
    if (!subsets_.emplace(key, std::move(subset)).second) return;
    subset_order_.push_back(key);
    subset_bytes_ += size;
}

std::string FontPrograms::subset_key(int num, const std::set<unsigned>& ids, const std::set<std::string>& names) {
    std::string key;
    const size_t count = ids.size();
    key.append(reinterpret_cast<const char*>(&num), sizeof num);
    key.append(reinterpret_cast<const char*>(&count), sizeof count);
    for (unsigned id : ids) key.append(reinterpret_cast<const char*>(&id), sizeof id);
    for (const std::string& name : names) key.append(name).append(1, '\0');
    return key;
}

// libdeflate's level 5 gives zlib's level 6 sizes (a little smaller) in well
// under half the time; its level 6 took a tenth longer for the same bytes
// (0.003% fewer on the 1,500-page benchmark).
constexpr int kCompressionLevel = 5;

FontPrograms::~FontPrograms() { libdeflate_free_compressor(compressor_); }

bool FontPrograms::compress(const fonts::Bytes& data, fonts::Bytes* out) {
    out->clear();
    if (!compressor_) compressor_ = libdeflate_alloc_compressor(kCompressionLevel);
    if (!compressor_) throw std::bad_alloc();
    if (data.empty()) return false;
    out->resize(libdeflate_zlib_compress_bound(compressor_, data.size()));
    const size_t size = libdeflate_zlib_compress(compressor_, data.data(), data.size(), out->data(), out->size());
    if (size == 0 || size >= data.size()) {
        out->clear();
        return false;
    }
    out->resize(size);
    return true;
}

}  // namespace quirewell::internal
