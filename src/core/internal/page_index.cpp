#include "page_index.h"

namespace quirewell::internal {

namespace {

// Collects the pages under `node` into `pages` in document order, marking
// each page and page-tree node as never to be copied. The walk tolerates the
// damage found in real files: loops (a node is visited once), pages stored as
// direct objects, and nodes without /Type.
void collect_pages(fz_context* ctx, pdf_obj* node, int depth, pdf_obj* pages, unsigned char* never_copy,
                   int* resource_users, int len) {
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (!pdf_is_dict(ctx, kid)) continue;
        const int num = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
        if (num > 0 && num < len) {
            if (never_copy[num] & kNeverCopy) continue;
            never_copy[num] |= kNeverCopy;
        }
        pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
        const int is_node = pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
                            (pdf_is_array(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Kids))) &&
                             !pdf_name_eq(ctx, type, PDF_NAME(Page)));
        if (is_node) {
            if (depth < 4096) collect_pages(ctx, kid, depth + 1, pages, never_copy, resource_users, len);
            continue;
        }
        pdf_array_push(ctx, pages, kid);
        const int resources = pdf_to_num(ctx, pdf_dict_get_inheritable(ctx, kid, PDF_NAME(Resources)));
        if (resources > 0 && resources < len) ++resource_users[resources];
    }
}

}  // namespace

void index_document(fz_context* ctx, pdf_document* doc, pdf_obj* pages, unsigned char* never_copy,
                    int* resource_users, int len) {
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* tree = pdf_dict_get(ctx, root, PDF_NAME(Pages));
    const int marks[] = {pdf_to_num(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root))),
                         pdf_to_num(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages))),
                         pdf_to_num(ctx, pdf_dict_gets(ctx, root, "StructTreeRoot"))};
    for (int num : marks)
        if (num > 0 && num < len) never_copy[num] |= kNeverCopy;
    collect_pages(ctx, tree, 0, pages, never_copy, resource_users, len);
}


}  // namespace quirewell::internal
