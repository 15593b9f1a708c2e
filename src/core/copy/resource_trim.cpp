/*
 * Writes a page's resource dictionary into the new document, either whole or cut down to the names
 * the page's content uses. shares_resources() is asked first, so that the caller knows whether to
 * collect those names; they then reach copy_resources() through job->used_names, where null means
 * copy everything. Before cutting, can_trim() looks for things that draw with the page's resources
 * under names the page's content does not show, and a single one keeps the dictionary whole.
 */
#include "copy/resource_trim.h"

#include "copy/content_names.h"
#include "copy/object_copier.h"

namespace quirewell::internal {

namespace {

// Entries of these categories are picked out by name in content. Other keys, such as the ProcSet
// array, have no named entries to drop and are copied as they are.
int is_filtered_category(fz_context* ctx, pdf_obj* key) {
    return pdf_name_eq(ctx, key, PDF_NAME(Font)) || pdf_name_eq(ctx, key, PDF_NAME(XObject)) ||
           pdf_name_eq(ctx, key, PDF_NAME(ExtGState)) || pdf_name_eq(ctx, key, PDF_NAME(ColorSpace)) ||
           pdf_name_eq(ctx, key, PDF_NAME(Pattern)) || pdf_name_eq(ctx, key, PDF_NAME(Shading)) ||
           pdf_name_eq(ctx, key, PDF_NAME(Properties));
}

// A form, Type 3 font or tiling pattern without resources of its own draws
// with the page's: its names are not in the page's content.
int borrows_page_resources(fz_context* ctx, pdf_obj* entry) {
    // An empty dictionary counts as resources of its own; only a missing one makes the entry
    // borrow.
    if (pdf_dict_get(ctx, entry, PDF_NAME(Resources))) return 0;
    return pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Form)) ||
           pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Type3)) ||
           pdf_dict_get_int(ctx, entry, PDF_NAME(PatternType)) == 1;
}

// An extended graphics state that brings a soft-mask group or a Type 3 font
// without resources of its own: both draw with the page's resources.
int state_borrows_page_resources(fz_context* ctx, pdf_obj* state) {
    // A state with no mask, or with the name None in its place, yields a null group here and goes
    // on to the font test.
    pdf_obj* mask = pdf_dict_get(ctx, state, PDF_NAME(SMask));
    pdf_obj* group = pdf_dict_get(ctx, mask, PDF_NAME(G));
    if (group && !pdf_dict_get(ctx, group, PDF_NAME(Resources))) return 1;
    // The state's Font is an array of a font and a size, so the font is element 0.
    pdf_obj* font = pdf_array_get(ctx, pdf_dict_get(ctx, state, PDF_NAME(Font)), 0);
    return font && borrows_page_resources(ctx, font);
}

// An appearance stream without resources: viewers draw it with the page's.
int appearance_borrows_page_resources(fz_context* ctx, pdf_obj* annots) {
    static pdf_obj* const kinds[] = {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)};
    const int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n; ++i) {
        pdf_obj* ap = pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(AP));
        for (pdf_obj* kind : kinds) {
            pdf_obj* look = pdf_dict_get(ctx, ap, kind);
            if (pdf_is_stream(ctx, look)) {
                if (!pdf_dict_get(ctx, look, PDF_NAME(Resources))) return 1;
                continue;
            }
            // A check box, for instance, may hold one stream for its on state and one for Off
            // under N; one without resources is enough to keep the page's dictionary whole.
            const int m = pdf_dict_len(ctx, look);  // one stream per state
            for (int j = 0; j < m; ++j) {
                pdf_obj* state = pdf_dict_get_val(ctx, look, j);
                if (pdf_is_stream(ctx, state) && !pdf_dict_get(ctx, state, PDF_NAME(Resources))) return 1;
            }
        }
    }
    return 0;
}

int can_trim(fz_context* ctx, pdf_obj* resources, const NameSet* used, pdf_obj* annots) {
    if (appearance_borrows_page_resources(ctx, annots)) return 0;
    const int n = pdf_dict_len(ctx, resources);
    for (int i = 0; i < n; ++i) {
        const int states = pdf_name_eq(ctx, pdf_dict_get_key(ctx, resources, i), PDF_NAME(ExtGState));
        pdf_obj* category = pdf_dict_get_val(ctx, resources, i);
        const int m = pdf_dict_len(ctx, category);
        for (int j = 0; j < m; ++j) {
            // An entry the page never names is not drawn by its content, so its borrowing does not
            // matter.
            if (!used->contains(pdf_to_name(ctx, pdf_dict_get_key(ctx, category, j)))) continue;
            pdf_obj* entry = pdf_dict_get_val(ctx, category, j);
            if (states ? state_borrows_page_resources(ctx, entry) : borrows_page_resources(ctx, entry))
                return 0;
        }
    }
    return 1;
}

// /DefaultGray, /DefaultRGB and /DefaultCMYK apply without being named.
int is_default_color_space(fz_context* ctx, pdf_obj* category, pdf_obj* name) {
    return pdf_name_eq(ctx, category, PDF_NAME(ColorSpace)) &&
           (pdf_name_eq(ctx, name, PDF_NAME(DefaultGray)) || pdf_name_eq(ctx, name, PDF_NAME(DefaultRGB)) ||
            pdf_name_eq(ctx, name, PDF_NAME(DefaultCMYK)));
}

}  // namespace

int shares_resources(CopyJob* job, pdf_obj* src_page) {
    fz_context* ctx = job->ctx;
    pdf_obj* own = pdf_dict_get(ctx, src_page, PDF_NAME(Resources));
    // Inherited resources hang on a page tree node that other pages may use too, so they count as
    // shared without looking at the user counts.
    if (!own) return pdf_dict_get_inheritable(ctx, src_page, PDF_NAME(Resources)) != NULL;
    // A dictionary written directly in the page has no object number and gets 0. For an indirect
    // one, a count of 1 means this page alone and 2 or more means shared.
    const int num = pdf_is_indirect(ctx, own) ? pdf_to_num(ctx, own) : 0;
    return in_range(job, num) && job->resource_users[num] > 1;
}

void copy_resources(CopyJob* job, pdf_obj* page, pdf_obj* src_page) {
    fz_context* ctx = job->ctx;
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, src_page, PDF_NAME(Resources));
    if (!resources) return;
    const NameSet* used = job->used_names;
    if (!used || !can_trim(ctx, resources, used, pdf_dict_get(ctx, src_page, PDF_NAME(Annots)))) {
        put_copy(job, page, PDF_NAME(Resources), resources);
        return;
    }
    const int n = pdf_dict_len(ctx, resources);
    // The trimmed dictionary is a new one set on the page itself, even when the source page
    // inherited its own, so each page can keep a different selection.
    pdf_obj* dst = pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), n);
    for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, resources, i);
        pdf_obj* category = pdf_dict_get_val(ctx, resources, i);
        if (!is_filtered_category(ctx, key) || !pdf_is_dict(ctx, category)) {
            put_copy(job, dst, key, category);
            continue;
        }
        // The 4 is only a starting capacity. A category with no used names stays as an empty
        // dictionary.
        pdf_obj* kept = pdf_dict_put_dict(ctx, dst, key, 4);
        const int m = pdf_dict_len(ctx, category);
        for (int j = 0; j < m; ++j) {
            pdf_obj* name = pdf_dict_get_key(ctx, category, j);
            // The set does not tell categories apart: if content uses F1 as a font, an XObject
            // also called F1 is kept, while a font F2 that is never named is dropped. This can
            // keep too much but loses no named entry.
            if (used->contains(pdf_to_name(ctx, name)) || is_default_color_space(ctx, key, name))
                put_copy(job, kept, name, pdf_dict_get_val(ctx, category, j));
        }
    }
}

}  // namespace quirewell::internal
