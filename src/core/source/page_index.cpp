#include "source/page_index.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "base/budgets.h"

namespace quirewell::internal {

namespace {

// Flag in the marks: a page-tree node on the path from the root to the node
// being walked, so a kid that leads back up the tree is recognised.
constexpr unsigned char kOnPath = 2;
// Flags in the marks while the tree is measured, or walked once: a tree node
// whose kids were walked, and a page that was listed. Cleared after each walk.
constexpr unsigned char kExpanded = 4;
constexpr unsigned char kListed = 8;

// MuPDF gives up an inherited attribute after 100 /Parent links, and on a
// loop. A page whose chain is longer than this is given its inherited
// attributes itself.
constexpr int kParentLinksTrusted = 32;

// The attributes a page inherits from the page-tree nodes above it, in the
// order of kInheritable; null where no node above has one.
constexpr int kInheritableCount = 4;
struct Inherited {
    pdf_obj* values[kInheritableCount];
};

pdf_obj* inheritable(int i) {
    switch (i) {
        case 0:
            return PDF_NAME(Resources);
        case 1:
            return PDF_NAME(MediaBox);
        case 2:
            return PDF_NAME(CropBox);
        default:
            return PDF_NAME(Rotate);
    }
}

// What `node` passes on to its kids: its own attributes, else those from above.
Inherited inherit(fz_context* ctx, pdf_obj* node, const Inherited& above) {
    Inherited here = above;
    for (int i = 0; i < kInheritableCount; ++i) {
        pdf_obj* own = pdf_dict_get(ctx, node, inheritable(i));
        if (own) here.values[i] = own;
    }
    return here;
}

struct Walk {
    fz_context* ctx;
    pdf_obj* pages;  // where the pages are listed; null while the tree is only measured
    ObjectTable<unsigned char>* marks;
    ObjectTable<int>* resource_users;
    int len;
    TreeWalk* found;
    // Each tree node walked once and each page listed once, whatever the
    // tree repeats.
    int once;
    // How many more kids may be looked at: a node listed twice is walked
    // twice, so a tree whose nodes list the node below them several times
    // grows with the power of its depth.
    long steps_left;
    int over_budget;   // the steps ran out; the listing is incomplete
    long kid_entries;  // measuring: the kids of every node, each node counted once
};

int is_tree_node(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
           (pdf_is_array(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Kids))) &&
            !pdf_name_eq(ctx, type, PDF_NAME(Page)));
}

// True when following the /Parent links up from `page` ends within
// kParentLinksTrusted links.
int parent_chain_ends(fz_context* ctx, pdf_obj* page) {
    pdf_obj* node = page;
    for (int i = 0; i <= kParentLinksTrusted; ++i) {
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
        if (!pdf_is_dict(ctx, node)) return 1;
    }
    return 0;
}

// Puts on `page` the attributes it inherits along the tree and does not have
// itself, when MuPDF could not find them through its /Parent links, and cuts
// those links, so that MuPDF's lookups of the attributes no page node has
// (often /CropBox) end at the page. The document changes in memory only;
// page files never copy a page's /Parent.
void give_inherited_attributes(Walk* walk, pdf_obj* page, const Inherited& above) {
    fz_context* ctx = walk->ctx;
    if (parent_chain_ends(ctx, page)) return;
    for (int i = 0; i < kInheritableCount; ++i) {
        if (!above.values[i] || pdf_dict_get(ctx, page, inheritable(i))) continue;
        pdf_dict_put(ctx, page, inheritable(i), above.values[i]);
    }
    pdf_dict_del(ctx, page, PDF_NAME(Parent));
    ++walk->found->flattened;
}

void count_resource_user(Walk* walk, pdf_obj* page) {
    fz_context* ctx = walk->ctx;
    const int resources = pdf_to_num(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)));
    if (resources > 0 && resources < walk->len) ++walk->resource_users->at(ctx, resources);
}

// Lists the pages under `node` in document order, as MuPDF numbers them: a
// page listed twice counts twice, an empty node counts for nothing, and a kid
// that leads back up the tree is passed over. A kid that should be a page but
// cannot be read is listed as null, so that copying it reports the damage
// instead of dropping a page unnoticed. `above` holds what `node` inherits.
// A kid numbered past the tables (MuPDF found it by repairing the file in the
// middle of the walk) cannot be marked, so it is passed over and counted in
// `outgrown`: the walk must be made again with larger tables. Without
// `pages` the walk only measures the tree.
void collect_pages(Walk* walk, pdf_obj* node, int depth, const Inherited& above) {
    fz_context* ctx = walk->ctx;
    const Inherited here = inherit(ctx, node, above);
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int n = pdf_array_len(ctx, kids);
    if (!walk->pages) walk->kid_entries += n;
    for (int i = 0; i < n; ++i) {
        if (--walk->steps_left < 0) {
            walk->over_budget = 1;
            return;
        }
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        const int num = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
        const int numbered = num > 0 && num < walk->len;
        if (!pdf_is_dict(ctx, kid)) {
            if (!pdf_is_indirect(ctx, kid)) continue;  // not even a reference: nothing was meant
            if (!walk->pages) continue;
            pdf_array_push(ctx, walk->pages, PDF_NULL);
            ++walk->found->unreadable;
            continue;
        }
        if (num >= walk->len) {
            ++walk->found->outgrown;
            continue;
        }
        if (is_tree_node(ctx, kid)) {
            if ((numbered && ((*walk->marks)[num] & kOnPath)) || depth >= budgets::kMaxTreeDepth) {
                ++walk->found->passed_over;
                continue;
            }
            if (numbered && walk->once) {
                if ((*walk->marks)[num] & kExpanded) continue;
                walk->marks->at(ctx, num) |= kExpanded;
            }
            if (numbered) walk->marks->at(ctx, num) |= kNeverCopy | kOnPath;
            collect_pages(walk, kid, depth + 1, here);
            if (numbered) walk->marks->at(ctx, num) &= ~kOnPath;
            if (walk->over_budget) return;
            continue;
        }
        if (numbered && walk->once) {
            if ((*walk->marks)[num] & kListed) continue;
            walk->marks->at(ctx, num) |= kListed;
        }
        if (!walk->pages) continue;
        if (numbered) walk->marks->at(ctx, num) |= kNeverCopy;
        give_inherited_attributes(walk, kid, here);
        pdf_array_push(ctx, walk->pages, kid);
        count_resource_user(walk, kid);
    }
}

// Clears the flags a measuring or once-only walk leaves in `marks`.
void clear_walk_marks(ObjectTable<unsigned char>* marks) {
    marks->change_all(
        [](unsigned char& mark) { mark &= static_cast<unsigned char>(~(kExpanded | kListed)); });
}

// An object's place in the file: its offset, or its object stream's offset
// and its index in that stream.
struct Placed {
    int64_t pos;
    int index;
    int num;
};

int by_place(const void* a, const void* b) {
    const Placed* x = static_cast<const Placed*>(a);
    const Placed* y = static_cast<const Placed*>(b);
    if (x->pos != y->pos) return x->pos < y->pos ? -1 : 1;
    if (x->index != y->index) return x->index < y->index ? -1 : 1;
    return x->num < y->num ? -1 : x->num > y->num;
}

// Where each object of `doc` stands in the file, into `placed` (room for
// every object in use); without `placed`, only counts them. Returns how many
// were placed.
int place_objects(fz_context* ctx, pdf_document* doc, int xref_len, Placed* placed) {
    int count = 0;
    for (int num = 1; num < xref_len; ++num) {
        pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (!entry) continue;
        if (!placed) {
            count += entry->type == 'n' || entry->type == 'o';
        } else if (entry->type == 'n') {
            placed[count++] = {entry->ofs, 0, num};
        } else if (entry->type == 'o') {
            int64_t pos = INT64_MAX;  // a stream that is not in the file: last
            if (entry->ofs > 0 && entry->ofs < xref_len) {
                pdf_xref_entry* stream = pdf_get_xref_entry(ctx, doc, static_cast<int>(entry->ofs));
                if (stream && stream->type == 'n') pos = stream->ofs;
            }
            placed[count++] = {pos, entry->gen + 1, num};
        }
    }
    return count;
}

// Lists object `num` as a page when it is one; false when it is not or
// cannot be read.
int list_if_page(Walk* walk, pdf_document* doc, int num) {
    fz_context* ctx = walk->ctx;
    pdf_obj* obj = NULL;
    int listed = 0;
    fz_var(obj);
    fz_var(listed);
    fz_try(ctx) {
        obj = pdf_load_object(ctx, doc, num);
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page))) {
            pdf_array_push_drop(ctx, walk->pages, pdf_new_indirect(ctx, doc, num, 0));
            listed = 1;
            walk->marks->at(ctx, num) |= kNeverCopy;
            count_resource_user(walk, obj);
        }
    }
    fz_always(ctx) { pdf_drop_obj(ctx, obj); }
    fz_catch(ctx) {}  // an object that cannot be read is no page we can list
    return listed;
}

}  // namespace

void index_document(fz_context* ctx, pdf_document* doc, pdf_obj* pages,
                    ObjectTable<unsigned char>* never_copy, ObjectTable<int>* resource_users, int len,
                    TreeWalk* found) {
    *found = TreeWalk{};
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* tree = pdf_dict_get(ctx, root, PDF_NAME(Pages));
    found->has_catalog = pdf_is_dict(ctx, root) &&
                         (pdf_name_eq(ctx, pdf_dict_get(ctx, root, PDF_NAME(Type)), PDF_NAME(Catalog)) ||
                          pdf_dict_get(ctx, root, PDF_NAME(Pages)) != NULL);
    found->has_tree = pdf_is_dict(ctx, tree);
    const int marks[] = {pdf_to_num(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root))),
                         pdf_to_num(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages))),
                         pdf_to_num(ctx, pdf_dict_gets(ctx, root, "StructTreeRoot"))};
    for (int num : marks)
        if (num > 0 && num < len) never_copy->at(ctx, num) |= kNeverCopy;
    const int tree_num = marks[1];
    if (tree_num > 0 && tree_num < len) never_copy->at(ctx, tree_num) |= kOnPath;
    // The tree is measured first, each node walked once: a walk that
    // repeats nodes may look at no more kids than twice the file's own
    // (and 1,024 more, for small files), or the pages are listed each once.
    TreeWalk measured = {};
    Walk measure = {ctx, NULL, never_copy, resource_users, len, &measured, 1, LONG_MAX, 0, 0};
    collect_pages(&measure, tree, 0, Inherited{});
    clear_walk_marks(never_copy);
    const TreeWalk start = *found;
    const long steps = budgets::kTreeWalkFactor * measure.kid_entries + budgets::kTreeWalkSlack;
    Walk walk = {ctx, pages, never_copy, resource_users, len, found, 0, steps, 0, 0};
    collect_pages(&walk, tree, 0, Inherited{});
    if (walk.over_budget) {
        for (int i = pdf_array_len(ctx, pages) - 1; i >= 0; --i) pdf_array_delete(ctx, pages, i);
        resource_users->change_all([](int& users) { users = 0; });
        *found = start;
        found->repeated = 1;
        Walk once = {ctx, pages, never_copy, resource_users, len, found, 1, LONG_MAX, 0, 0};
        collect_pages(&once, tree, 0, Inherited{});
        clear_walk_marks(never_copy);
    }
    found->outgrown += measured.outgrown;
    if (tree_num > 0 && tree_num < len) never_copy->at(ctx, tree_num) &= ~kOnPath;
}

int list_page_objects(fz_context* ctx, pdf_document* doc, pdf_obj* pages,
                      ObjectTable<unsigned char>* never_copy, ObjectTable<int>* resource_users, int len) {
    const int xref_len = pdf_xref_len(ctx, doc);
    TreeWalk unused = {};
    Walk walk = {ctx, pages, never_copy, resource_users, len, &unused, 0, 0, 0, 0};
    Placed* placed = NULL;
    int listed = 0;
    fz_var(placed);
    fz_var(listed);
    fz_try(ctx) {
        // Sized by the objects in use, not by the largest number named.
        const int in_use = place_objects(ctx, doc, xref_len, NULL);
        placed = fz_malloc_array(ctx, in_use > 0 ? in_use : 1, Placed);
        const int count = place_objects(ctx, doc, xref_len, placed);
        qsort(placed, static_cast<size_t>(count), sizeof *placed, by_place);
        for (int i = 0; i < count; ++i)
            if (placed[i].num < len) listed += list_if_page(&walk, doc, placed[i].num);
    }
    fz_always(ctx) { fz_free(ctx, placed); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return listed;
}

}  // namespace quirewell::internal
