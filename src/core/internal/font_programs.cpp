/*
 * Copies a font program out of a PDF stream into memory the caller owns, and compresses font data
 * into zlib format. Both operations report failure through their result, so no exception gets out.
 * The compressor is created by the first compression, reused by later ones and freed with the
 * object.
 */
#include "font_programs.h"

#include <libdeflate.h>

#include <utility>

#include "guard.h"

namespace quirewell::internal {

std::optional<FontProgram> FontPrograms::read(fz_context* ctx, pdf_document* doc, int num,
                                              fz_buffer* decoded) noexcept {
    FontProgram program;
    fz_buffer* buf = nullptr;
    try {
        guarded(ctx, [&] {
            pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
            pdf_obj* dict = pdf_resolve_indirect(ctx, ref);
            pdf_drop_obj(ctx, ref);
            program.lengths[0] = (size_t)pdf_dict_get_int(ctx, dict, PDF_NAME(Length1));
            program.lengths[1] = (size_t)pdf_dict_get_int(ctx, dict, PDF_NAME(Length2));
            program.lengths[2] = (size_t)pdf_dict_get_int(ctx, dict, PDF_NAME(Length3));
            // Either branch yields a reference that this function owns, so the one drop below
            // serves both. As this is the last step, a failure here or earlier leaves buf null,
            // with nothing to release.
            buf = decoded ? fz_keep_buffer(ctx, decoded) : pdf_load_stream_number(ctx, doc, num);
        });
    } catch (...) {
        return std::nullopt;
    }
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buf, &data);
    bool copied = true;
    try {
        program.bytes.assign(data, data + size);
    } catch (...) {
        // Noted rather than returned at once, because the buffer must be dropped first.
        copied = false;
    }
    fz_drop_buffer(ctx, buf);
    if (!copied) return std::nullopt;
    return program;
}

// libdeflate's level 5 gives zlib's level 6 sizes (a little smaller) in well
// under half the time; its level 6 took a tenth longer for the same bytes
// (0.003% fewer on the 1,500-page benchmark).
constexpr int kCompressionLevel = 5;

FontPrograms::~FontPrograms() { libdeflate_free_compressor(compressor_); }

bool FontPrograms::compress(const fonts::Bytes& data, fonts::Bytes* out) noexcept {
    out->clear();
    try {
        if (!compressor_) compressor_ = libdeflate_alloc_compressor(kCompressionLevel);
        if (!compressor_ || data.empty()) return false;
        out->resize(libdeflate_zlib_compress_bound(compressor_, data.size()));
        const size_t size = libdeflate_zlib_compress(compressor_, data.data(), data.size(), out->data(),
                                                     out->size());
        // Zero means the output did not fit. A result as long as the input is refused too: 100
        // bytes must shrink to 99 or fewer.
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

}  // namespace quirewell::internal
