#include "page_index.h"

namespace quirewell::internal {

namespace {

// Flag in the marks: a page-tree node on the path from the root to the node
// being walked, so a kid that leads back up the tree is recognised.
constexpr unsigned char kOnPath = 2;

// Deeper trees than this are taken for loops through direct objects, which
// have no number to mark.
constexpr int kMaxTreeDepth = 4096;

struct Walk {
    fz_context* ctx;
    pdf_obj* pages;
    unsigned char* marks;
    int* resource_users;
    int len;
    long budget;  // how many more pages may be listed, against trees that fan out without end
};

int is_tree_node(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
           (pdf_is_array(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Kids))) &&
            !pdf_name_eq(ctx, type, PDF_NAME(Page)));
}

// Lists the pages under `node` in document order, as MuPDF numbers them: a
// page listed twice counts twice, an empty node counts for nothing, and a kid
// that leads back up the tree is passed over. A kid that should be a page but
// cannot be read is listed as null, so that copying it reports the damage
// instead of dropping a page unnoticed.
void collect_pages(Walk* walk, pdf_obj* node, int depth) {
    fz_context* ctx = walk->ctx;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        const int num = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
        const int numbered = num > 0 && num < walk->len;
        if (!pdf_is_dict(ctx, kid)) {
            if (!pdf_is_indirect(ctx, kid)) continue;  // not even a reference: nothing was meant
            if (--walk->budget < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "page tree lists too many pages");
            pdf_array_push(ctx, walk->pages, PDF_NULL);
            continue;
        }
        if (is_tree_node(ctx, kid)) {
            if (numbered && (walk->marks[num] & kOnPath)) continue;
            if (depth >= kMaxTreeDepth) fz_throw(ctx, FZ_ERROR_GENERIC, "page tree nested too deeply");
            if (numbered) walk->marks[num] |= kNeverCopy | kOnPath;
            collect_pages(walk, kid, depth + 1);
            if (numbered) walk->marks[num] &= ~kOnPath;
            continue;
        }
        if (numbered) walk->marks[num] |= kNeverCopy;
        if (--walk->budget < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "page tree lists too many pages");
        pdf_array_push(ctx, walk->pages, kid);
        const int resources = pdf_to_num(ctx, pdf_dict_get_inheritable(ctx, kid, PDF_NAME(Resources)));
        if (resources > 0 && resources < walk->len) ++walk->resource_users[resources];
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
    const int tree_num = marks[1];
    if (tree_num > 0 && tree_num < len) never_copy[tree_num] |= kOnPath;
    Walk walk = {ctx, pages, never_copy, resource_users, len, 16L * len + 1024};
    collect_pages(&walk, tree, 0);
    if (tree_num > 0 && tree_num < len) never_copy[tree_num] &= ~kOnPath;
}

int count_page_objects(fz_context* ctx, pdf_document* doc) {
    const int len = pdf_xref_len(ctx, doc);
    int found = 0;
    fz_var(found);
    for (int num = 1; num < len; ++num) {
        pdf_obj* obj = NULL;
        fz_var(obj);
        fz_try(ctx) {
            obj = pdf_load_object(ctx, doc, num);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page))) ++found;
        }
        fz_always(ctx) { pdf_drop_obj(ctx, obj); }
        fz_catch(ctx) {}  // an object that cannot be read is no page we can count
    }
    return found;
}

}  // namespace quirewell::internal
