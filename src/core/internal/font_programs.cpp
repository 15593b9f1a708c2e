#include "font_programs.h"

#include <libdeflate.h>

#include <utility>

#include "guard.h"

namespace quirewell::internal {

namespace {

// Reads the program in stream `num`, decoding it unless `decoded` holds its
// bytes; null when MuPDF or memory fails.
std::shared_ptr<FontProgram> read_program(fz_context* ctx, pdf_document* doc, int num, fz_buffer* decoded) {
    auto program = std::make_shared<FontProgram>();
    fz_buffer* buf = nullptr;
    try {
        guarded(ctx, [&] {
            pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
            pdf_obj* dict = pdf_resolve_indirect(ctx, ref);
            pdf_drop_obj(ctx, ref);
            program->lengths[0] = (size_t)pdf_dict_get_int(ctx, dict, PDF_NAME(Length1));
            program->lengths[1] = (size_t)pdf_dict_get_int(ctx, dict, PDF_NAME(Length2));
            program->lengths[2] = (size_t)pdf_dict_get_int(ctx, dict, PDF_NAME(Length3));
            buf = decoded ? fz_keep_buffer(ctx, decoded) : pdf_load_stream_number(ctx, doc, num);
        });
    } catch (const SplitError&) {
        return nullptr;
    }
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buf, &data);
    try {
        program->bytes.assign(data, data + size);
    } catch (...) {
        program = nullptr;
    }
    fz_drop_buffer(ctx, buf);
    return program;
}

}  // namespace

std::shared_ptr<const FontProgram> FontPrograms::get(fz_context* ctx, pdf_document* doc, int num,
                                                     fz_buffer* decoded) noexcept {
    try {
        auto found = entries_.find(num);
        if (found != entries_.end()) {
            ages_.splice(ages_.begin(), ages_, found->second.age);
            return found->second.program;
        }
        std::shared_ptr<const FontProgram> program = read_program(ctx, doc, num, decoded);
        if (!program) return nullptr;
        const size_t size = program->bytes.size();
        if (size > kBudget) return program;
        while (bytes_ + size > kBudget && !ages_.empty()) {
            auto oldest = entries_.find(ages_.back());
            bytes_ -= oldest->second.program->bytes.size();
            entries_.erase(oldest);
            ages_.pop_back();
        }
        auto added = entries_.emplace(num, Entry{program, {}}).first;
        try {
            ages_.push_front(num);
        } catch (...) {
            entries_.erase(added);
            throw;
        }
        added->second.age = ages_.begin();
        bytes_ += size;
        return program;
    } catch (...) {
        return nullptr;
    }
}

// libdeflate's level 6 gives zlib's level 6 sizes (a little smaller) in well
// under half the time.
constexpr int kCompressionLevel = 6;

FontPrograms::~FontPrograms() { libdeflate_free_compressor(compressor_); }

bool FontPrograms::compress(const fonts::Bytes& data, fonts::Bytes* out) noexcept {
    out->clear();
    try {
        if (!compressor_) compressor_ = libdeflate_alloc_compressor(kCompressionLevel);
        if (!compressor_ || data.empty()) return false;
        out->resize(libdeflate_zlib_compress_bound(compressor_, data.size()));
        const size_t size = libdeflate_zlib_compress(compressor_, data.data(), data.size(), out->data(),
                                                     out->size());
        if (size == 0 || size >= data.size()) {
            out->clear();
            return false;
        }
        out->resize(size);
        return true;
    } catch (...) {
        out->clear();
        return false;
    }
}

void FontPrograms::clear() noexcept {
    entries_.clear();
    ages_.clear();
    bytes_ = 0;
}

}  // namespace quirewell::internal
