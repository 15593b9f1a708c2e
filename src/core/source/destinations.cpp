#include "source/destinations.h"

namespace quirewell::internal {

namespace {

// Looks a named destination up in both places a document may keep them: the
// name tree under /Names /Dests and the older /Dests dictionary. (MuPDF's own
// lookup consults only the first of them that exists.)
pdf_obj* named_destination(fz_context* ctx, pdf_document* src, pdf_obj* name) {
    pdf_obj* found = pdf_lookup_name(ctx, src, PDF_NAME(Dests), name);
    if (found) return found;
    pdf_obj* dests = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, src), PDF_NAME(Root)),
                                  PDF_NAME(Dests));
    if (pdf_is_name(ctx, name)) return pdf_dict_get(ctx, dests, name);
    return pdf_dict_gets(ctx, dests, pdf_to_str_buf(ctx, name));
}

}  // namespace

pdf_obj* resolve_destination(fz_context* ctx, pdf_document* src, pdf_obj* dest) {
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) dest = named_destination(ctx, src, dest);
    if (pdf_is_dict(ctx, dest)) dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    return pdf_is_array(ctx, dest) ? dest : NULL;
}

pdf_obj* bookmark_destination(fz_context* ctx, pdf_document* doc, pdf_obj* item) {
    pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
    if (!dest) {
        pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo))) return NULL;
        dest = pdf_dict_get(ctx, action, PDF_NAME(D));
    }
    return resolve_destination(ctx, doc, dest);
}

}  // namespace quirewell::internal
