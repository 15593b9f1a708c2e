#include "content/reduced_images.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/guard.h"

namespace quirewell::internal {

namespace {

// Images on one page worth reducing: a scan has one to three (a picture of
// the paper, and the ink's colour and shape apart); more are left to MuPDF.
constexpr int kMaxImages = 8;

// Reducing further than this saves little: the smallest levels cost nothing.
constexpr int kMaxReduction = 5;

// A JPEG 2000 file or codestream in memory, for the codec's reads.
struct Bytes {
    const unsigned char* data;
    size_t size;
    size_t at;
};

OPJ_SIZE_T read_bytes(void* into, OPJ_SIZE_T count, void* user) {
    Bytes* bytes = static_cast<Bytes*>(user);
    if (bytes->at >= bytes->size) return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, bytes->size - bytes->at);
    std::memcpy(into, bytes->data + bytes->at, n);
    bytes->at += n;
    return n;
}

OPJ_OFF_T skip_bytes(OPJ_OFF_T count, void* user) {
    Bytes* bytes = static_cast<Bytes*>(user);
    if (count < 0) return -1;
    const size_t n = std::min<size_t>(static_cast<size_t>(count), bytes->size - bytes->at);
    bytes->at += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL seek_to(OPJ_OFF_T at, void* user) {
    Bytes* bytes = static_cast<Bytes*>(user);
    if (at < 0 || static_cast<size_t>(at) > bytes->size) return OPJ_FALSE;
    bytes->at = static_cast<size_t>(at);
    return OPJ_TRUE;
}

// Any error or warning from the codec leaves the image to MuPDF, which
// reports a damaged image its own way.
void note_trouble(const char*, void* user) { *static_cast<bool*>(user) = true; }
void ignore(const char*, void*) {}

struct CodecFree {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamFree {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageFree {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// An image decoded at a reduced size: 8-bit samples, `components` a pixel.
struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    bool colour_named = false;  // the file names a colour space (sRGB, grey) or carries a profile
    std::vector<std::uint8_t> samples;
};

// The largest reduction (a power of two) that leaves an image of `width` x
// `height` at least kKeptEighths of `across` x `down` pixels; 0 for none.
int reduction_for(int width, int height, int across, int down) {
    int r = 0;
    while (r < kMaxReduction) {
        const long w = (static_cast<long>(width) + (1L << (r + 1)) - 1) >> (r + 1);
        const long h = (static_cast<long>(height) + (1L << (r + 1)) - 1) >> (r + 1);
        if (w * 8 < static_cast<long>(across) * ReducedImages::kKeptEighths ||
            h * 8 < static_cast<long>(down) * ReducedImages::kKeptEighths)
            break;
        ++r;
    }
    return r;
}

// Whether the codec's header describes what this reproduces as MuPDF does:
// one, three or four components of 8 unsigned bits, full size each, no alpha.
bool plain_components(const opj_image_t* image) {
    if (image->numcomps != 1 && image->numcomps != 3 && image->numcomps != 4) return false;
    if (image->color_space == OPJ_CLRSPC_SYCC || image->color_space == OPJ_CLRSPC_EYCC ||
        image->color_space == OPJ_CLRSPC_UNKNOWN)
        return false;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (comp.prec != 8 || comp.sgnd || comp.dx != 1 || comp.dy != 1 || comp.alpha) return false;
    }
    return true;
}

// The fewest resolution levels of any component: a reduction must leave one.
int resolution_levels(opj_codec_t* codec, int components) {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (!info) return 0;
    int levels = info->m_default_tile_info.tccp_info ? 33 : 0;
    for (int c = 0; c < components && info->m_default_tile_info.tccp_info; ++c)
        levels = std::min(levels, static_cast<int>(info->m_default_tile_info.tccp_info[c].numresolutions));
    opj_destroy_cstr_info(&info);
    return levels;
}

// Decodes `size` bytes of JPEG 2000 (a JP2 file or a bare codestream),
// reduced for a page of `across` x `down` pixels; nothing when it would not
// be reduced or the codec has any trouble with it.
std::optional<Decoded> decode_reduced(const unsigned char* data, size_t size, int across, int down) {
    static const unsigned char jp2_signature[] = {0, 0, 0, 0x0c, 'j', 'P', ' ', ' '};
    static const unsigned char codestream_start[] = {0xff, 0x4f, 0xff, 0x51};
    OPJ_CODEC_FORMAT format;
    if (size >= sizeof jp2_signature && std::memcmp(data, jp2_signature, sizeof jp2_signature) == 0)
        format = OPJ_CODEC_JP2;
    else if (size >= sizeof codestream_start &&
             std::memcmp(data, codestream_start, sizeof codestream_start) == 0)
        format = OPJ_CODEC_J2K;
    else
        return std::nullopt;

    Bytes bytes{data, size, 0};
    std::unique_ptr<opj_stream_t, StreamFree> stream(opj_stream_default_create(OPJ_TRUE));
    std::unique_ptr<opj_codec_t, CodecFree> codec(opj_create_decompress(format));
    if (!stream || !codec) return std::nullopt;
    opj_stream_set_user_data(stream.get(), &bytes, nullptr);
    opj_stream_set_user_data_length(stream.get(), size);
    opj_stream_set_read_function(stream.get(), read_bytes);
    opj_stream_set_skip_function(stream.get(), skip_bytes);
    opj_stream_set_seek_function(stream.get(), seek_to);
    bool trouble = false;
    opj_set_error_handler(codec.get(), note_trouble, &trouble);
    opj_set_warning_handler(codec.get(), note_trouble, &trouble);
    opj_set_info_handler(codec.get(), ignore, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return std::nullopt;

    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header) || !header) return std::nullopt;
    std::unique_ptr<opj_image_t, ImageFree> image(header);
    if (trouble || !plain_components(image.get()) || image->x1 <= image->x0 || image->y1 <= image->y0)
        return std::nullopt;
    int width = static_cast<int>(std::min<OPJ_UINT32>(image->x1 - image->x0, 1u << 30));
    int height = static_cast<int>(std::min<OPJ_UINT32>(image->y1 - image->y0, 1u << 30));
    // An image turned on the page is matched against the page turned.
    if ((width >= height) != (across >= down)) std::swap(across, down);
    const int components = static_cast<int>(image->numcomps);
    const int reduce = std::min(reduction_for(width, height, across, down),
                                resolution_levels(codec.get(), components) - 1);
    if (reduce <= 0) return std::nullopt;
    if (!opj_set_decoded_resolution_factor(codec.get(), static_cast<OPJ_UINT32>(reduce))) return std::nullopt;
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()) || trouble)
        return std::nullopt;

    width = static_cast<int>(image->comps[0].w);
    height = static_cast<int>(image->comps[0].h);
    if (width <= 0 || height <= 0) return std::nullopt;
    for (int c = 0; c < components; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (!comp.data || static_cast<int>(comp.w) != width || static_cast<int>(comp.h) != height)
            return std::nullopt;
    }
    Decoded decoded;
    decoded.width = width;
    decoded.height = height;
    decoded.components = components;
    decoded.colour_named = image->color_space != OPJ_CLRSPC_UNSPECIFIED || image->icc_profile_len > 0;
    if ((image->color_space == OPJ_CLRSPC_GRAY && components != 1) ||
        (image->color_space == OPJ_CLRSPC_SRGB && components != 3) ||
        (image->color_space == OPJ_CLRSPC_CMYK && components != 4))
        return std::nullopt;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    decoded.samples.resize(pixels * static_cast<size_t>(components));
    for (int c = 0; c < components; ++c) {
        const OPJ_INT32* from = image->comps[c].data;
        std::uint8_t* to = decoded.samples.data() + c;
        for (size_t i = 0; i < pixels; ++i, to += components)
            *to = static_cast<std::uint8_t>(std::clamp<OPJ_INT32>(from[i], 0, 255));
    }
    return decoded;
}

// Whether `mask`, the soft mask of a JPEG 2000 image, is one this loads as
// MuPDF does: a stream of its own, not JPEG 2000, not a stencil, no matte.
// May longjmp; call only inside guarded().
bool plain_mask(fz_context* ctx, pdf_obj* mask) {
    if (!pdf_is_indirect(ctx, mask) || !pdf_is_stream(ctx, mask) || pdf_is_jpx_image(ctx, mask)) return false;
    if (pdf_dict_get_bool(ctx, mask, PDF_NAME(ImageMask)) || pdf_dict_get(ctx, mask, PDF_NAME(Matte)))
        return false;
    const int w = pdf_dict_get_int(ctx, mask, PDF_NAME(Width));
    const int h = pdf_dict_get_int(ctx, mask, PDF_NAME(Height));
    const int bpc = pdf_dict_get_int(ctx, mask, PDF_NAME(BitsPerComponent));
    // MuPDF refuses an image wider or taller than 65,536 pixels.
    if (w <= 0 || h <= 0 || w > (1 << 16) || h > (1 << 16)) return false;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return false;
    pdf_obj* decode = pdf_dict_geta(ctx, mask, PDF_NAME(Decode), PDF_NAME(D));
    return !decode || pdf_array_len(ctx, decode) == 2;
}

// What may be done with an image object.
enum Reduce {
    kLeave = 0,   // left to MuPDF
    kJpx = 1,     // a JPEG 2000 image: decoded reduced
    kMasked = 2,  // another image with a 1-bit soft mask: the mask decoded reduced
};

// What may be done with `image`: a JPEG 2000 image with no decode array,
// no alpha in its data and a mask, if any, that plain_mask() accepts, is
// decoded reduced; another image in a colour space that is not indexed,
// with no decode array, whose soft mask has 1-bit samples, has its mask
// decoded reduced (a scan keeps the shape of its ink in such a mask, often
// shared by two images). May longjmp; call only inside guarded().
int reducible(fz_context* ctx, pdf_obj* image) {
    if (!pdf_is_indirect(ctx, image) || !pdf_is_stream(ctx, image)) return kLeave;
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, image, PDF_NAME(Subtype)), PDF_NAME(Image))) return kLeave;
    if (pdf_dict_geta(ctx, image, PDF_NAME(Decode), PDF_NAME(D))) return kLeave;
    if (pdf_dict_get_bool(ctx, image, PDF_NAME(ImageMask))) return kLeave;
    pdf_obj* mask = pdf_dict_geta(ctx, image, PDF_NAME(SMask), PDF_NAME(Mask));
    if (pdf_is_dict(ctx, mask) && !plain_mask(ctx, mask)) return kLeave;
    int kind = kLeave;
    if (pdf_is_jpx_image(ctx, image)) {
        if (pdf_dict_get_int(ctx, image, PDF_NAME(SMaskInData)) == 0) kind = kJpx;
    } else {
        pdf_obj* colorspace = pdf_dict_geta(ctx, image, PDF_NAME(ColorSpace), PDF_NAME(CS));
        const int w = pdf_dict_get_int(ctx, image, PDF_NAME(Width));
        const int h = pdf_dict_get_int(ctx, image, PDF_NAME(Height));
        const int bpc = pdf_dict_get_int(ctx, image, PDF_NAME(BitsPerComponent));
        const bool indexed = pdf_is_array(ctx, colorspace) &&
                             (pdf_name_eq(ctx, pdf_array_get(ctx, colorspace, 0), PDF_NAME(Indexed)) ||
                              pdf_name_eq(ctx, pdf_array_get(ctx, colorspace, 0), PDF_NAME(I)));
        if (pdf_is_dict(ctx, mask) && pdf_dict_get(ctx, image, PDF_NAME(SMask)) &&
            pdf_dict_get_int(ctx, mask, PDF_NAME(BitsPerComponent)) == 1 && colorspace && !indexed && w > 0 &&
            h > 0 && w <= (1 << 16) && h <= (1 << 16) &&
            (bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16))
            kind = kMasked;
    }
    if (kind == kLeave) return kLeave;
    // Already loaded (whole): MuPDF uses that.
    fz_image* stored = static_cast<fz_image*>(pdf_find_item(ctx, fz_drop_image_imp, image));
    fz_drop_image(ctx, stored);
    return stored ? kLeave : kind;
}

// The number of bits set in each byte.
struct BitCounts {
    unsigned char of[256];
    constexpr BitCounts() : of() {
        for (int i = 0; i < 256; ++i) of[i] = static_cast<unsigned char>((i & 1) + of[i / 2]);
    }
};
constexpr BitCounts kBits;

// Reads the `h` rows of 1-bit samples, `w` a row, of `stream` into
// `pixmap` (alpha only), each of its pixels the average of a block of
// 2^`reduce` x 2^`reduce` samples mapped through `decode`; 0 when the
// stream ends early. May longjmp; call only inside guarded().
int average_bits(fz_context* ctx, fz_stream* stream, int w, int h, int reduce, const float* decode,
                 unsigned char* row, int* sums, fz_pixmap* pixmap) {
    const int block = 1 << reduce;
    const size_t row_bytes = (static_cast<size_t>(w) + 7) / 8;
    const int last_bits = w - static_cast<int>(row_bytes - 1) * 8;
    const int out_w = pixmap->w;
    memset(sums, 0, sizeof(int) * static_cast<size_t>(out_w));
    for (int y = 0; y < h; ++y) {
        if (fz_read(ctx, stream, row, row_bytes) < row_bytes) return 0;
        row[row_bytes - 1] &= static_cast<unsigned char>(0xff << (8 - last_bits));
        for (size_t i = 0; i < row_bytes; ++i) {
            const unsigned bits = row[i];
            if (!bits) continue;
            const int x = static_cast<int>(i) * 8;
            if (block >= 8) {
                sums[x >> reduce] += kBits.of[bits];
            } else {
                for (int g = 0; g < 8; g += block)
                    sums[(x + g) >> reduce] += kBits.of[(bits >> (8 - g - block)) & ((1u << block) - 1)];
            }
        }
        if ((y + 1) % block != 0 && y != h - 1) continue;
        const int rows = y % block + 1;
        unsigned char* out = pixmap->samples + static_cast<size_t>(y >> reduce) * pixmap->stride;
        for (int ox = 0; ox < out_w; ++ox) {
            const int cols = std::min(block, w - (ox << reduce));
            const float share = float(sums[ox]) / float(rows * cols);
            const float level = 255.0f * (decode[0] + (decode[1] - decode[0]) * share);
            out[ox] = static_cast<unsigned char>(std::clamp(std::lround(level), 0L, 255L));
        }
        memset(sums, 0, sizeof(int) * static_cast<size_t>(out_w));
    }
    return 1;
}

// The 1-bit soft mask `mask`, `w` x `h`, decoded now at a reduction for a
// page of `across` x `down` pixels, as MuPDF would draw it subsampled; NULL
// when it would not be reduced or its data ends early (MuPDF then loads it
// and says so). May longjmp; call only inside guarded().
fz_image* reduced_mask(fz_context* ctx, pdf_obj* mask, int w, int h, const float* decode, int across,
                       int down) {
    if ((w >= h) != (across >= down)) std::swap(across, down);
    const int reduce = reduction_for(w, h, across, down);
    if (reduce == 0) return NULL;
    const int out_w = (w + (1 << reduce) - 1) >> reduce;
    const int out_h = (h + (1 << reduce) - 1) >> reduce;
    fz_stream* stream = NULL;
    unsigned char* row = NULL;
    int* sums = NULL;
    fz_pixmap* pixmap = NULL;
    fz_image* image = NULL;
    fz_var(stream);
    fz_var(row);
    fz_var(sums);
    fz_var(pixmap);
    fz_var(image);
    fz_try(ctx) {
        row = static_cast<unsigned char*>(fz_malloc(ctx, (static_cast<size_t>(w) + 7) / 8));
        sums = static_cast<int*>(fz_calloc(ctx, static_cast<size_t>(out_w), sizeof(int)));
        pixmap = fz_new_pixmap(ctx, NULL, out_w, out_h, NULL, 1);
        stream = pdf_open_stream(ctx, mask);
        if (average_bits(ctx, stream, w, h, reduce, decode, row, sums, pixmap))
            image = fz_new_image_from_pixmap(ctx, pixmap, NULL);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
        fz_free(ctx, row);
        fz_free(ctx, sums);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return image;
}

// The soft mask `mask` as MuPDF loads the mask of an image: no colour
// space; 1-bit samples decoded now at a reduction for a page of `across` x
// `down` pixels (reduced_mask(), and `reduced_out` set), others decoded
// when drawn. May longjmp; call only inside guarded().
fz_image* mask_image(fz_context* ctx, pdf_document* doc, pdf_obj* mask, int across, int down,
                     int* reduced_out) {
    const int w = pdf_dict_get_int(ctx, mask, PDF_NAME(Width));
    const int h = pdf_dict_get_int(ctx, mask, PDF_NAME(Height));
    const int bpc = pdf_dict_get_int(ctx, mask, PDF_NAME(BitsPerComponent));
    const int interpolate = pdf_dict_get_bool(ctx, mask, PDF_NAME(Interpolate));
    float decode[2] = {0, 1};
    pdf_obj* decode_obj = pdf_dict_geta(ctx, mask, PDF_NAME(Decode), PDF_NAME(D));
    if (decode_obj) {
        decode[0] = pdf_array_get_real(ctx, decode_obj, 0);
        decode[1] = pdf_array_get_real(ctx, decode_obj, 1);
    }
    if (bpc == 1) {
        fz_image* reduced = reduced_mask(ctx, mask, w, h, decode, across, down);
        // Drawn a little larger than reduced, it is not smoothed (as MuPDF
        // draws an image that is not to be interpolated): the ink's shape and
        // share of the page stay, at a fraction of the time.
        if (reduced) {
            *reduced_out = 1;
            return reduced;
        }
    }
    const size_t worst_case = (static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bpc) +
                               7) /
                              8;
    fz_compressed_buffer* buffer = pdf_load_compressed_stream(ctx, doc, pdf_to_num(ctx, mask), worst_case);
    // The image takes the buffer.
    return fz_new_image_from_compressed_buffer(ctx, w, h, bpc, NULL, 96, 96, interpolate, 0, decode, NULL,
                                               buffer, NULL);
}

// The JPEG 2000 image `object` made of `decoded`, with its colour space as
// MuPDF gives it and `mask` (or none); NULL when its colour space does not
// fit the samples. May longjmp; call only inside guarded().
fz_image* make_image(fz_context* ctx, pdf_obj* object, const Decoded* decoded, fz_image* mask) {
    fz_colorspace* colorspace = NULL;
    fz_pixmap* pixmap = NULL;
    fz_image* image = NULL;
    fz_var(colorspace);
    fz_var(pixmap);
    fz_var(image);
    fz_try(ctx) {
        pdf_obj* named = pdf_dict_geta(ctx, object, PDF_NAME(ColorSpace), PDF_NAME(CS));
        if (named)
            colorspace = pdf_load_colorspace(ctx, named);
        else if (decoded->components == 1)
            colorspace = fz_keep_colorspace(ctx, fz_device_gray(ctx));
        else if (decoded->components == 3)
            colorspace = fz_keep_colorspace(ctx, fz_device_rgb(ctx));
        // Without a colour space in the PDF, one the file names (or a profile)
        // is MuPDF's to read.
        if (colorspace && (named || !decoded->colour_named) && !fz_colorspace_is_indexed(ctx, colorspace) &&
            fz_colorspace_n(ctx, colorspace) == decoded->components) {
            pixmap = fz_new_pixmap(ctx, colorspace, decoded->width, decoded->height, NULL, 0);
            const size_t row = static_cast<size_t>(decoded->width) * static_cast<size_t>(decoded->components);
            for (int y = 0; y < decoded->height; ++y)
                memcpy(pixmap->samples + static_cast<size_t>(y) * pixmap->stride,
                       decoded->samples.data() + static_cast<size_t>(y) * row, row);
            image = fz_new_image_from_pixmap(ctx, pixmap, mask);
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_colorspace(ctx, colorspace);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return image;
}

// The image `object` (not JPEG 2000) as MuPDF loads it, its samples
// decoded when drawn, with `mask`. May longjmp; call only inside guarded().
fz_image* make_masked(fz_context* ctx, pdf_document* doc, pdf_obj* object, fz_image* mask) {
    const int w = pdf_dict_get_int(ctx, object, PDF_NAME(Width));
    const int h = pdf_dict_get_int(ctx, object, PDF_NAME(Height));
    const int bpc = pdf_dict_get_int(ctx, object, PDF_NAME(BitsPerComponent));
    const int interpolate = pdf_dict_get_bool(ctx, object, PDF_NAME(Interpolate));
    fz_colorspace* colorspace = pdf_load_colorspace(
        ctx, pdf_dict_geta(ctx, object, PDF_NAME(ColorSpace), PDF_NAME(CS)));
    fz_compressed_buffer* buffer = NULL;
    fz_image* image = NULL;
    fz_var(buffer);
    fz_var(image);
    fz_try(ctx) {
        // Lab's samples have a decode array of their own.
        if (!fz_colorspace_is_lab(ctx, colorspace)) {
            const size_t n = static_cast<size_t>(fz_colorspace_n(ctx, colorspace));
            const size_t worst_case = (static_cast<size_t>(w) * n * static_cast<size_t>(bpc) + 7) / 8 *
                                      static_cast<size_t>(h);
            buffer = pdf_load_compressed_stream(ctx, doc, pdf_to_num(ctx, object), worst_case);
            // The image takes the buffer.
            image = fz_new_image_from_compressed_buffer(ctx, w, h, bpc, colorspace, 96, 96, interpolate, 0, NULL,
                                                        NULL, buffer, mask);
            // A PDF's JPEG in CMYK is not Adobe's inverted one.
            image->invert_cmyk_jpeg = 0;
        }
    }
    fz_always(ctx) { fz_drop_colorspace(ctx, colorspace); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return image;
}

// Drops what `body` releases; MuPDF's drops do not fail, and nothing here
// may throw from a destructor.
template <typename Body>
void release(fz_context* ctx, Body&& body) noexcept {
    try {
        guarded(ctx, body);
    } catch (...) {
    }
}

}  // namespace

ReducedImages::ReducedImages(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, int width, int height)
    : ctx_(ctx) {
    if (width <= 0 || height <= 0) return;
    pdf_obj* candidates[kMaxImages] = {};
    int kinds[kMaxImages] = {};
    int found = 0;
    try {
        keys_.reserve(kMaxImages);
        images_.reserve(kMaxImages);
        reduced_whole_.reserve(kMaxImages);
        masks_.reserve(kMaxImages);
        guarded(ctx, [&] {
            pdf_obj* resources = pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources));
            pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
            const int n = pdf_dict_len(ctx, xobjects);
            for (int i = 0; i < n && found < kMaxImages; ++i) {
                pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
                // An image under two names is reduced once.
                int named = 0;
                for (int k = 0; k < found && !named; ++k) named = pdf_objcmp(ctx, candidates[k], xobject) == 0;
                if (named) continue;
                kinds[found] = reducible(ctx, xobject);
                if (kinds[found] != kLeave) candidates[found++] = pdf_keep_obj(ctx, xobject);
            }
        });
    } catch (...) {
    }
    for (int i = 0; i < found; ++i) {
        fz_image* image = nullptr;
        try {
            image = reduce(doc, candidates[i], kinds[i], width, height);
        } catch (...) {
            // Left to MuPDF.
        }
        if (image) {
            keys_.push_back(candidates[i]);  // room reserved: cannot throw
            images_.push_back(image);
            reduced_whole_.push_back(kinds[i] == kJpx);
        } else {
            release(ctx, [&] { pdf_drop_obj(ctx, candidates[i]); });
        }
    }
}

const ReducedImages::Mask* ReducedImages::mask_of(pdf_document* doc, pdf_obj* mask_obj, int width,
                                                  int height) {
    int num = 0;
    guarded(ctx_, [&] { num = pdf_to_num(ctx_, mask_obj); });
    for (const Mask& mask : masks_)
        if (mask.num == num) return &mask;
    if (masks_.size() == masks_.capacity()) return nullptr;
    Mask mask;
    mask.num = num;
    guarded(ctx_, [&] { mask.image = mask_image(ctx_, doc, mask_obj, width, height, &mask.reduced); });
    masks_.push_back(mask);  // room reserved: cannot throw
    return &masks_.back();
}

fz_image* ReducedImages::reduce(pdf_document* doc, pdf_obj* object, int kind, int width, int height) {
    fz_context* ctx = ctx_;
    pdf_obj* mask_obj = nullptr;
    guarded(ctx, [&] {
        mask_obj = pdf_dict_geta(ctx, object, PDF_NAME(SMask), PDF_NAME(Mask));
        if (!pdf_is_dict(ctx, mask_obj)) mask_obj = NULL;
    });
    const Mask* mask = mask_obj ? mask_of(doc, mask_obj, width, height) : nullptr;
    if (mask_obj && !mask) return nullptr;
    fz_image* image = nullptr;
    if (kind == kJpx) {
        fz_buffer* data = nullptr;
        std::optional<Decoded> decoded;
        try {
            guarded(ctx, [&] { data = pdf_load_stream(ctx, object); });
            decoded = decode_reduced(data->data, data->len, width, height);
        } catch (...) {
            release(ctx, [&] { fz_drop_buffer(ctx, data); });
            throw;
        }
        release(ctx, [&] { fz_drop_buffer(ctx, data); });
        if (!decoded) return nullptr;
        guarded(ctx, [&] { image = make_image(ctx, object, &*decoded, mask ? mask->image : NULL); });
    } else {
        if (!mask || !mask->reduced) return nullptr;
        guarded(ctx, [&] { image = make_masked(ctx, doc, object, mask->image); });
    }
    if (!image) return nullptr;
    try {
        guarded(ctx, [&] { pdf_store_item(ctx, object, image, fz_image_size(ctx, image)); });
    } catch (...) {
        release(ctx, [&] { fz_drop_image(ctx, image); });
        throw;
    }
    return image;
}

ReducedImages::~ReducedImages() {
    withdraw();
    for (const fz_image* image : images_)
        release(ctx_, [&] { fz_drop_image(ctx_, const_cast<fz_image*>(image)); });
    for (pdf_obj* key : keys_) release(ctx_, [&] { pdf_drop_obj(ctx_, key); });
    for (const Mask& mask : masks_) release(ctx_, [&] { fz_drop_image(ctx_, mask.image); });
}

void ReducedImages::withdraw() {
    for (pdf_obj* key : keys_) {
        // Only what is still ours: the store may have let it go, and MuPDF
        // loaded the image whole since.
        fz_image* stored = nullptr;
        release(ctx_, [&] { stored = static_cast<fz_image*>(pdf_find_item(ctx_, fz_drop_image_imp, key)); });
        const bool ours = stored && std::find(images_.begin(), images_.end(), stored) != images_.end();
        release(ctx_, [&] {
            fz_drop_image(ctx_, stored);
            if (ours) pdf_remove_item(ctx_, fz_drop_image_imp, key);
        });
    }
}

bool ReducedImages::too_small(const fz_image* image, fz_matrix ctm) const {
    const auto found = std::find(images_.begin(), images_.end(), image);
    if (found == images_.end()) return false;
    // The lengths, in the drawing's pixels, of the image's sides.
    const double across = std::hypot(double(ctm.a), double(ctm.b));
    const double down = std::hypot(double(ctm.c), double(ctm.d));
    auto smaller = [&](const fz_image* drawn) {
        return double(drawn->w) * 8 < across * kKeptEighths || double(drawn->h) * 8 < down * kKeptEighths;
    };
    return (reduced_whole_[static_cast<size_t>(found - images_.begin())] && smaller(image)) ||
           (image->mask && smaller(image->mask));
}

}  // namespace quirewell::internal
