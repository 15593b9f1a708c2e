#include "copy/page_copy.h"

#include <cstring>

#include "copy/content_names.h"
#include "copy/object_copier.h"
#include "copy/resource_trim.h"
#include "source/destinations.h"

namespace quirewell::internal {

namespace {

// The object number of a page: page lookups hand out the resolved dictionary,
// which knows the number of the object it was read from.
int page_object_number(fz_context* ctx, pdf_obj* page) {
    return pdf_is_indirect(ctx, page) ? pdf_to_num(ctx, page) : pdf_obj_parent_num(ctx, page);
}

// Where a link annotation leads.
struct LinkTarget {
    int has_dest;   // it has a destination (in /Dest or in a GoTo action)
    int in_action;  // ... held in its GoTo action
    int named;      // ... given by name, resolved below
    pdf_obj* dest;  // the explicit destination array, NULL when unresolvable
};

// The destination of a link annotation (or of its GoTo action), resolved
// through the document's named destinations.
LinkTarget link_target(fz_context* ctx, pdf_document* src, pdf_obj* annot) {
    LinkTarget target = {0, 0, 0, NULL};
    pdf_obj* dest = pdf_dict_get(ctx, annot, PDF_NAME(Dest));
    if (!dest) {
        pdf_obj* a = pdf_dict_get(ctx, annot, PDF_NAME(A));
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, a, PDF_NAME(S)), PDF_NAME(GoTo))) return target;
        dest = pdf_dict_get(ctx, a, PDF_NAME(D));
        target.in_action = 1;
    }
    target.has_dest = 1;
    target.named = pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest);
    target.dest = resolve_destination(ctx, src, dest);
    return target;
}

// Copies the page's annotations into `dst_annots`. Links to a place on a page
// of the new file keep working, with a named destination written out as an
// explicit one, because the document's name tree does not come along. Links
// that lead to a page outside the file, or nowhere, are disarmed: they keep
// their place and look, since some viewers draw a link's border, but lose
// their /Dest or GoTo action. Both are mended after the copier
// made the copy, so anything else on the page that refers to the link (a
// reply's /IRT, say) leads to the same copy.
void copy_annotations(CopyJob* job, pdf_obj* dst_annots, pdf_obj* src_annots, int src_page_num) {
    fz_context* ctx = job->ctx;
    const int n = pdf_array_len(ctx, src_annots);
    for (int i = 0; i < n; ++i) {
        pdf_obj* annot = pdf_array_get(ctx, src_annots, i);
        if (!pdf_is_dict(ctx, annot)) continue;
        LinkTarget target = {0, 0, 0, NULL};
        bool disarm = false;
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Link))) {
            target = link_target(ctx, job->src, annot);
            disarm = target.has_dest &&
                     (!target.dest || src_page_num <= 0 ||
                      !page_in_file(job, pdf_to_num(ctx, pdf_array_get(ctx, target.dest, 0))));
        }
        const int before = pdf_array_len(ctx, dst_annots);
        push_copy(job, dst_annots, annot);
        if ((!disarm && !target.named) || pdf_array_len(ctx, dst_annots) == before) continue;
        // The copy may be a null left for an annotation a repair found only
        // now; the page is then copied again (see PartWriter::part_file).
        pdf_obj* copy = pdf_array_get(ctx, dst_annots, before);
        if (disarm) {
            if (pdf_is_dict(ctx, copy)) {
                pdf_dict_del(ctx, copy, PDF_NAME(Dest));
                pdf_dict_del(ctx, copy, PDF_NAME(A));
            }
            continue;
        }
        if (target.in_action) copy = pdf_dict_get(ctx, copy, PDF_NAME(A));
        if (pdf_is_dict(ctx, copy))
            put_copy(job, copy, target.in_action ? PDF_NAME(D) : PDF_NAME(Dest), target.dest);
    }
}

// Marks the form fields that lead to widgets on this page (each widget's
// /Parent chain) and collects the chains' top fields into `roots`, in a
// source-document array (no copies yet).
void mark_fields(CopyJob* job, pdf_obj* src_annots, pdf_obj* roots) {
    fz_context* ctx = job->ctx;
    const int n = pdf_array_len(ctx, src_annots);
    for (int i = 0; i < n; ++i) {
        pdf_obj* field = pdf_array_get(ctx, src_annots, i);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, field, PDF_NAME(Subtype)), PDF_NAME(Widget))) continue;
        for (int depth = 0; depth < 64 && pdf_is_indirect(ctx, field); ++depth) {
            const int num = pdf_to_num(ctx, field);
            if (!in_range(job, num) || job->field_stamp[num] == job->stamp) break;
            job->field_stamp.at(ctx, num) = job->stamp;
            pdf_obj* parent = pdf_dict_get(ctx, field, PDF_NAME(Parent));
            if (!pdf_is_dict(ctx, parent)) {
                pdf_array_push(ctx, roots, field);
                break;
            }
            field = parent;
        }
    }
}

// Gives the new document an /AcroForm holding the fields of this page's
// widgets, with the form's defaults. The XFA form and the calculation order
// describe the whole document and stay behind.
void copy_form(CopyJob* job, pdf_obj* src_form, pdf_obj* roots) {
    fz_context* ctx = job->ctx;
    pdf_obj* dst_root = pdf_dict_get(ctx, pdf_trailer(ctx, job->dst), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_put_dict(ctx, dst_root, PDF_NAME(AcroForm), 4);
    const int n = pdf_dict_len(ctx, src_form);
    for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, src_form, i);
        if (pdf_name_eq(ctx, key, PDF_NAME(Fields)) || pdf_name_eq(ctx, key, PDF_NAME(XFA)) ||
            !strcmp(pdf_to_name(ctx, key), "CO"))
            continue;
        put_copy(job, form, key, pdf_dict_get_val(ctx, src_form, i));
    }
    fill_array(job, pdf_dict_put_array(ctx, form, PDF_NAME(Fields), pdf_array_len(ctx, roots)), roots);
}

// The entry of the page-label number tree under `node` with the largest key
// not above `index`, into *key and *label. `budget` bounds the nodes visited,
// so a tree that loops ends.
void find_label_range(fz_context* ctx, pdf_obj* node, int index, int* budget, int* key, pdf_obj** label) {
    if (!pdf_is_dict(ctx, node) || --*budget < 0) return;
    pdf_obj* nums = pdf_dict_get(ctx, node, PDF_NAME(Nums));
    const int n = pdf_array_len(ctx, nums);
    for (int i = 0; i + 1 < n; i += 2) {
        pdf_obj* k = pdf_array_get(ctx, nums, i);
        if (!pdf_is_int(ctx, k)) continue;
        const int start = pdf_to_int(ctx, k);
        if (start <= index && start > *key && pdf_is_dict(ctx, pdf_array_get(ctx, nums, i + 1))) {
            *key = start;
            *label = pdf_array_get(ctx, nums, i + 1);
        }
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int m = pdf_array_len(ctx, kids);
    for (int i = 0; i < m; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        pdf_obj* limits = pdf_dict_get(ctx, kid, PDF_NAME(Limits));
        // A kid whose keys all lie after the page, or all before the best
        // entry so far, cannot hold the page's range.
        if (pdf_array_len(ctx, limits) == 2 && (pdf_to_int(ctx, pdf_array_get(ctx, limits, 0)) > index ||
                                                pdf_to_int(ctx, pdf_array_get(ctx, limits, 1)) <= *key))
            continue;
        find_label_range(ctx, kid, index, budget, key, label);
    }
}

// Puts the label of source page `index` into the new file's page-label
// tree as a range starting at its page `at`: the source range's style and
// prefix, and its start moved on by the page's place in the range. A page in
// the same source range as the page before it (`*last_key`) adds nothing.
void put_page_label(CopyJob* job, pdf_obj* tree, pdf_obj* dst_root, pdf_obj** nums, int index, int at,
                    int* last_key) {
    fz_context* ctx = job->ctx;
    int budget = 4096;
    int key = -1;
    pdf_obj* range = NULL;
    find_label_range(ctx, tree, index, &budget, &key, &range);
    if (!range) {
        // A page before the tree's first range reads as its number, once
        // an earlier page of the file has a label.
        if (*nums && *last_key != -2) {
            pdf_array_push_int(ctx, *nums, at);
            pdf_obj* label = pdf_array_push_dict(ctx, *nums, 2);
            pdf_dict_put(ctx, label, PDF_NAME(S), PDF_NAME(D));
            pdf_dict_puts_drop(ctx, label, "St", pdf_new_int(ctx, (int64_t)index + 1));
        }
        *last_key = -2;
        return;
    }
    if (*nums && key == *last_key) return;  // the range goes on
    *last_key = key;
    if (!*nums) {
        pdf_obj* labels = pdf_new_dict(ctx, job->dst, 1);
        pdf_dict_puts_drop(ctx, dst_root, "PageLabels", labels);
        *nums = pdf_dict_put_array(ctx, labels, PDF_NAME(Nums), 2);
    }
    pdf_array_push_int(ctx, *nums, at);
    pdf_obj* label = pdf_array_push_dict(ctx, *nums, 3);
    pdf_obj* style = pdf_dict_get(ctx, range, PDF_NAME(S));
    if (pdf_is_name(ctx, style)) put_copy(job, label, PDF_NAME(S), style);
    pdf_obj* prefix = pdf_dict_get(ctx, range, PDF_NAME(P));
    if (pdf_is_string(ctx, prefix)) put_copy(job, label, PDF_NAME(P), prefix);
    pdf_obj* st = pdf_dict_gets(ctx, range, "St");
    const int first = pdf_is_int(ctx, st) ? pdf_to_int(ctx, st) : 1;
    pdf_dict_puts_drop(ctx, label, "St", pdf_new_int(ctx, (int64_t)first + (index - key)));
}

// Gives the new pages the labels they have in the source (page 5 of a book
// keeps reading "iii"): one range for each run of pages that lies in one
// range of the source.
void copy_page_labels(CopyJob* job, pdf_obj* src_root, pdf_obj* dst_root) {
    fz_context* ctx = job->ctx;
    pdf_obj* tree = pdf_dict_gets(ctx, src_root, "PageLabels");
    if (!pdf_is_dict(ctx, tree)) return;
    pdf_obj* nums = NULL;
    int last_key = -1;
    for (int at = 0; at < job->page_count; ++at)
        put_page_label(job, tree, dst_root, &nums, job->first_index + at, at, &last_key);
}

void copy_catalog_entries(CopyJob* job, pdf_obj* src_root, pdf_obj* roots) {
    fz_context* ctx = job->ctx;
    pdf_obj* dst_trailer = pdf_trailer(ctx, job->dst);
    pdf_obj* dst_root = pdf_dict_get(ctx, dst_trailer, PDF_NAME(Root));

    pdf_obj* form = pdf_dict_get(ctx, src_root, PDF_NAME(AcroForm));
    if (pdf_array_len(ctx, roots) > 0 && pdf_is_dict(ctx, form)) copy_form(job, form, roots);

    pdf_obj* oc = pdf_dict_get(ctx, src_root, PDF_NAME(OCProperties));
    if (job->saw_optional_content && pdf_is_dict(ctx, oc)) {
        job->copying_oc_properties = 1;
        put_copy(job, dst_root, PDF_NAME(OCProperties), oc);
        job->copying_oc_properties = 0;
    }

    copy_page_labels(job, src_root, dst_root);

    pdf_obj* lang = pdf_dict_get(ctx, src_root, PDF_NAME(Lang));
    if (lang) put_copy(job, dst_root, PDF_NAME(Lang), lang);

    pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, job->src), PDF_NAME(Info));
    if (pdf_is_dict(ctx, info)) put_copy(job, dst_trailer, PDF_NAME(Info), info);
}

}  // namespace

void create_pages(CopyJob* job, pdf_obj* const* src_pages, int count, int* page_nums) {
    fz_context* ctx = job->ctx;
    for (int i = 0; i < count; ++i) {
        page_nums[i] = pdf_create_object(ctx, job->dst);
        pdf_obj* page = pdf_new_dict(ctx, job->dst, pdf_dict_len(ctx, src_pages[i]) + 4);
        pdf_update_object(ctx, job->dst, page_nums[i], page);
        pdf_drop_obj(ctx, page);
        // References to the source page now lead to the new one (to its
        // first copy, for a page the tree lists twice).
        const int src_page_num = page_object_number(ctx, src_pages[i]);
        if (in_range(job, src_page_num) && job->map[src_page_num].stamp != job->stamp) {
            MapEntry& entry = job->map.at(ctx, src_page_num);
            entry.stamp = job->stamp;
            entry.num = page_nums[i];
        }
    }
}

void mark_page_fields(CopyJob* job, pdf_obj* src_page, pdf_obj* roots) {
    mark_fields(job, pdf_dict_get(job->ctx, src_page, PDF_NAME(Annots)), roots);
}

void copy_page_body(CopyJob* job, pdf_obj* src_page, int page_num) {
    fz_context* ctx = job->ctx;
    static pdf_obj* const inherited[] = {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
    const int src_page_num = page_object_number(ctx, src_page);
    pdf_obj* page = pdf_load_object(ctx, job->dst, page_num);
    fz_try(ctx) {
        pdf_obj* annots = pdf_dict_get(ctx, src_page, PDF_NAME(Annots));
        const int n = pdf_dict_len(ctx, src_page);
        for (int i = 0; i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, src_page, i);
            if (pdf_name_eq(ctx, key, PDF_NAME(Parent)) || pdf_name_eq(ctx, key, PDF_NAME(Annots)) ||
                pdf_name_eq(ctx, key, PDF_NAME(Resources)) ||
                pdf_name_eq(ctx, key, PDF_NAME(B)))  // article beads belong to the document's threads
                continue;
            put_copy(job, page, key, pdf_dict_get_val(ctx, src_page, i));
        }
        copy_resources(job, page, src_page);
        for (pdf_obj* key : inherited) {
            if (pdf_dict_get(ctx, page, key)) continue;
            pdf_obj* val = pdf_dict_get_inheritable(ctx, src_page, key);
            if (val) put_copy(job, page, key, val);
        }
        pdf_dict_put(ctx, page, PDF_NAME(Type), PDF_NAME(Page));
        if (pdf_is_array(ctx, annots) && pdf_array_len(ctx, annots) > 0) {
            pdf_obj* dst_annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), pdf_array_len(ctx, annots));
            copy_annotations(job, dst_annots, annots, src_page_num);
        }
    }
    fz_always(ctx) { pdf_drop_obj(ctx, page); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void insert_pages(CopyJob* job, const int* page_nums, int count) {
    fz_context* ctx = job->ctx;
    pdf_obj* page_ref = NULL;
    fz_var(page_ref);
    fz_try(ctx) {
        if (count == 1) {
            page_ref = pdf_new_indirect(ctx, job->dst, page_nums[0], 0);
            pdf_insert_page(ctx, job->dst, -1, page_ref);
        } else {
            // Appending pages one by one looks the last page up every time:
            // quadratic in the pages of a large part.
            pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, job->dst), "Root/Pages");
            pdf_obj* kids = pdf_dict_put_array(ctx, tree, PDF_NAME(Kids), count);
            for (int i = 0; i < count; ++i) {
                page_ref = pdf_new_indirect(ctx, job->dst, page_nums[i], 0);
                pdf_array_push(ctx, kids, page_ref);
                pdf_dict_put(ctx, pdf_resolve_indirect(ctx, page_ref), PDF_NAME(Parent), tree);
                pdf_drop_obj(ctx, page_ref);
                page_ref = NULL;
            }
            pdf_dict_put_int(ctx, tree, PDF_NAME(Count), count);
        }
    }
    fz_always(ctx) { pdf_drop_obj(ctx, page_ref); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void copy_document_entries(CopyJob* job, pdf_obj* roots) {
    fz_context* ctx = job->ctx;
    copy_catalog_entries(job, pdf_dict_get(ctx, pdf_trailer(ctx, job->src), PDF_NAME(Root)), roots);
}

namespace {

// A reference whose object is missing from the file or cannot be read, or
// is one that no file written can hold.
int is_lost(fz_context* ctx, pdf_obj* obj) {
    if (!pdf_is_indirect(ctx, obj)) return 0;
    pdf_obj* target = pdf_resolve_indirect(ctx, obj);
    return !target || pdf_is_null(ctx, target) || is_left_out_on_write(ctx, target);
}

// Calls `lost` on each lost entry of the page's resource categories, until it
// returns nonzero; returns that value.
template <typename Lost>
int each_lost_resource(fz_context* ctx, pdf_obj* src_page, Lost lost) {
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, src_page, PDF_NAME(Resources));
    const int n = pdf_dict_len(ctx, resources);
    for (int i = 0; i < n; ++i) {
        pdf_obj* category = pdf_dict_get_val(ctx, resources, i);
        const int m = pdf_dict_len(ctx, category);
        for (int j = 0; j < m; ++j) {
            if (!is_lost(ctx, pdf_dict_get_val(ctx, category, j))) continue;
            const int found = lost(pdf_dict_get_key(ctx, category, j));
            if (found) return found;
        }
    }
    return 0;
}

}  // namespace

int has_lost_resource(CopyJob* job, pdf_obj* src_page) {
    return each_lost_resource(job->ctx, src_page, [](pdf_obj*) { return 1; });
}

const char* missing_page_part(CopyJob* job, pdf_obj* src_page) {
    fz_context* ctx = job->ctx;
    // A page or node of the page tree is copied as a page, never as content:
    // content that is one (a stream that is also a page) would be lost.
    auto in_page_tree = [job, ctx](pdf_obj* obj) {
        const int num = pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0;
        return in_range(job, num) && (job->never_copy[num] & kNeverCopy);
    };
    pdf_obj* contents = pdf_dict_get(ctx, src_page, PDF_NAME(Contents));
    if (is_lost(ctx, contents) || in_page_tree(contents)) return "its content is missing";
    const int n = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 0;
    for (int i = 0; i < n; ++i) {
        pdf_obj* part = pdf_array_get(ctx, contents, i);
        if (is_lost(ctx, part) || (pdf_is_indirect(ctx, part) && !pdf_is_stream(ctx, part)) || in_page_tree(part))
            return "part of its content is missing";
    }
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, src_page, PDF_NAME(Resources));
    if (is_lost(ctx, resources)) return "its resources are missing";
    const NameSet* used = job->used_names;
    const int lost = each_lost_resource(ctx, src_page, [ctx, used](pdf_obj* name) {
        return !used || used->contains(pdf_to_name(ctx, name)) ? 1 : 0;
    });
    return lost ? "a font, image or other resource it draws with is missing" : NULL;
}

}  // namespace quirewell::internal
