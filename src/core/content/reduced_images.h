#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <vector>

// The images of a scanned page that is drawn small, decoded at the
// resolution the drawing needs rather than whole:
// - JPEG 2000 images: MuPDF decodes one in full when it loads it, whatever
//   size it is drawn at; the codec can stop a power of two short of full
//   size, skipping most of its work (a scan of 600 x 900 pixels decodes in a
//   quarter of the time at half size).
// - 1-bit soft masks (the shape of a scan's ink, kept apart from its colour
//   at full resolution, often JBIG2): MuPDF decodes one whole for each image
//   that names it and subsamples it in 8 bits; here it is decoded once and
//   its bits averaged straight to the reduced size, shared by those images.
//
// The reduced images are put in MuPDF's store under the images' own
// objects, where the content's interpreter finds them instead of loading
// the images itself; they are taken out again when this goes, so nothing
// else drawn with the context sees them.
namespace quirewell::internal {

class ReducedImages {
public:
    // Reduces the images named in the resources of `page_obj` of `doc` (not
    // those of forms) that are larger than a page of `width` x `height`
    // pixels needs, by the largest power of two that keeps them at least
    // kKeptEighths of the page's size across and down: each JPEG 2000
    // image, and the 1-bit soft mask of any image. An image the codec cannot
    // read cleanly, or in a form this does not reproduce exactly as MuPDF
    // would (a decode array, an alpha channel, an indexed colour space, a
    // colour space the file names where the PDF names none, samples other
    // than 8 bits, a stencil or matte or JPEG 2000 mask), is left to MuPDF.
    // Never throws: a failure only leaves the images to MuPDF.
    ReducedImages(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, int width, int height);
    ~ReducedImages();
    ReducedImages(const ReducedImages&) = delete;
    ReducedImages& operator=(const ReducedImages&) = delete;

    // Whether `image` is one of these and is drawn on more pixels than it has,
    // beyond kKeptEighths: the drawing would lose detail, so the image
    // must be decoded whole (withdraw()). Plain C: safe inside MuPDF's calls.
    bool too_small(const fz_image* image, fz_matrix ctm) const;

    // Takes the reduced images out of the store: MuPDF loads them whole
    // again the next time the page's content is run.
    void withdraw();

    // How many images were reduced, for tests.
    int count() const { return static_cast<int>(images_.size()); }

    // A reduced image covers at least this share of the pixels it is drawn
    // on, across and down: a line of one pixel in it still darkens the
    // drawing's pixel by nearly as much as the image decoded whole would.
    static constexpr int kKeptEighths = 7;

private:
    // A soft mask, loaded once for every image that names it.
    struct Mask {
        int num = 0;                // its object's number
        fz_image* image = nullptr;  // kept
        int reduced = 0;            // decoded at a reduction
    };

    // The mask `mask_obj` (loaded with mask_image() the first time); none
    // when too many were. Throws SplitError when MuPDF fails.
    const Mask* mask_of(pdf_document* doc, pdf_obj* mask_obj, int width, int height);
    // The reduced image for `object`, of the kind reducible() found, put in
    // the store; none when it is left to MuPDF. Throws SplitError when
    // MuPDF fails.
    fz_image* reduce(pdf_document* doc, pdf_obj* object, int kind, int width, int height);

    fz_context* ctx_;
    std::vector<pdf_obj*> keys_;  // kept: the images' objects
    std::vector<const fz_image*> images_;
    std::vector<bool> reduced_whole_;  // by image: its samples reduced, not only its mask
    std::vector<Mask> masks_;
};

}  // namespace quirewell::internal
