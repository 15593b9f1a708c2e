#include "resource_trim.h"

#include <cstring>

#include "object_copier.h"

namespace quirewell::internal {

namespace {

int is_name_end(unsigned char c) {
    return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '(' || c == ')' ||
           c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

// Adds every name written in `content` to the dictionary `names`. Returns 0
// when a name is written in a form this scan does not decode (#xx escapes,
// very long names), so that nothing is left out on a guess. Anything that
// merely looks like a name (in a string, in inline image data) only keeps a
// resource that was not needed.
int collect_names(fz_context* ctx, fz_buffer* content, pdf_obj* names) {
    unsigned char* data = NULL;
    const size_t len = fz_buffer_storage(ctx, content, &data);
    char name[128];
    for (size_t i = 0; i < len; ++i) {
        if (data[i] != '/') continue;
        const size_t start = i + 1;
        size_t end = start;
        while (end < len && !is_name_end(data[end])) ++end;
        const size_t n = end - start;
        if (n >= sizeof name || memchr(data + start, '#', n)) return 0;
        memcpy(name, data + start, n);
        name[n] = 0;
        if (n > 0 && !pdf_dict_gets(ctx, names, name)) pdf_dict_puts(ctx, names, name, PDF_TRUE);
        i = end - 1;
    }
    return 1;
}

// The names the page's content streams use, or NULL when they cannot all be
// known (then every resource is kept).
pdf_obj* used_names(fz_context* ctx, pdf_document* src, pdf_obj* contents) {
    pdf_obj* names = pdf_new_dict(ctx, src, 16);
    fz_buffer* content = NULL;
    int complete = 1;
    fz_var(content);
    fz_var(complete);
    fz_try(ctx) {
        const int n = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 1;
        for (int i = 0; i < n && complete; ++i) {
            pdf_obj* stream = pdf_is_array(ctx, contents) ? pdf_array_get(ctx, contents, i) : contents;
            if (!pdf_is_stream(ctx, stream)) continue;
            content = pdf_load_stream(ctx, stream);
            complete = collect_names(ctx, content, names);
            fz_drop_buffer(ctx, content);
            content = NULL;
        }
    }
    fz_catch(ctx) {
        // Content that cannot be decoded is still copied as it is; keep
        // every resource it might use.
        fz_drop_buffer(ctx, content);
        complete = 0;
    }
    if (!complete) {
        pdf_drop_obj(ctx, names);
        return NULL;
    }
    return names;
}

int is_filtered_category(fz_context* ctx, pdf_obj* key) {
    return pdf_name_eq(ctx, key, PDF_NAME(Font)) || pdf_name_eq(ctx, key, PDF_NAME(XObject)) ||
           pdf_name_eq(ctx, key, PDF_NAME(ExtGState)) || pdf_name_eq(ctx, key, PDF_NAME(ColorSpace)) ||
           pdf_name_eq(ctx, key, PDF_NAME(Pattern)) || pdf_name_eq(ctx, key, PDF_NAME(Shading)) ||
           pdf_name_eq(ctx, key, PDF_NAME(Properties));
}

// A form, Type 3 font or tiling pattern without resources of its own draws
// with the page's: its names are not in the page's content.
int borrows_page_resources(fz_context* ctx, pdf_obj* entry) {
    if (pdf_dict_get(ctx, entry, PDF_NAME(Resources))) return 0;
    return pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Form)) ||
           pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Type3)) ||
           pdf_dict_get_int(ctx, entry, PDF_NAME(PatternType)) == 1;
}

// An extended graphics state that brings a soft-mask group or a Type 3 font
// without resources of its own: both draw with the page's resources.
int state_borrows_page_resources(fz_context* ctx, pdf_obj* state) {
    pdf_obj* mask = pdf_dict_get(ctx, state, PDF_NAME(SMask));
    pdf_obj* group = pdf_dict_get(ctx, mask, PDF_NAME(G));
    if (group && !pdf_dict_get(ctx, group, PDF_NAME(Resources))) return 1;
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
            const int m = pdf_dict_len(ctx, look);  // one stream per state
            for (int j = 0; j < m; ++j) {
                pdf_obj* state = pdf_dict_get_val(ctx, look, j);
                if (pdf_is_stream(ctx, state) && !pdf_dict_get(ctx, state, PDF_NAME(Resources))) return 1;
            }
        }
    }
    return 0;
}

int can_trim(fz_context* ctx, pdf_obj* resources, pdf_obj* used, pdf_obj* annots) {
    if (appearance_borrows_page_resources(ctx, annots)) return 0;
    const int n = pdf_dict_len(ctx, resources);
    for (int i = 0; i < n; ++i) {
        const int states = pdf_name_eq(ctx, pdf_dict_get_key(ctx, resources, i), PDF_NAME(ExtGState));
        pdf_obj* category = pdf_dict_get_val(ctx, resources, i);
        const int m = pdf_dict_len(ctx, category);
        for (int j = 0; j < m; ++j) {
            if (!pdf_dict_get(ctx, used, pdf_dict_get_key(ctx, category, j))) continue;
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

void copy_resources(CopyJob* job, pdf_obj* page, pdf_obj* src_page) {
    fz_context* ctx = job->ctx;
    pdf_obj* own = pdf_dict_get(ctx, src_page, PDF_NAME(Resources));
    pdf_obj* resources = own ? own : pdf_dict_get_inheritable(ctx, src_page, PDF_NAME(Resources));
    if (!resources) return;
    const int num = pdf_is_indirect(ctx, resources) ? pdf_to_num(ctx, resources) : 0;
    const int shared = !own || (in_range(job, num) && job->resource_users[num] > 1);
    pdf_obj* used = shared ? used_names(ctx, job->src, pdf_dict_get(ctx, src_page, PDF_NAME(Contents))) : NULL;
    fz_try(ctx) {
        if (!used || !can_trim(ctx, resources, used, pdf_dict_get(ctx, src_page, PDF_NAME(Annots)))) {
            put_copy(job, page, PDF_NAME(Resources), resources);
        } else {
            const int n = pdf_dict_len(ctx, resources);
            pdf_obj* dst = pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), n);
            for (int i = 0; i < n; ++i) {
                pdf_obj* key = pdf_dict_get_key(ctx, resources, i);
                pdf_obj* category = pdf_dict_get_val(ctx, resources, i);
                if (!is_filtered_category(ctx, key) || !pdf_is_dict(ctx, category)) {
                    put_copy(job, dst, key, category);
                    continue;
                }
                pdf_obj* kept = pdf_dict_put_dict(ctx, dst, key, 4);
                const int m = pdf_dict_len(ctx, category);
                for (int j = 0; j < m; ++j) {
                    pdf_obj* name = pdf_dict_get_key(ctx, category, j);
                    if (pdf_dict_get(ctx, used, name) || is_default_color_space(ctx, key, name))
                        put_copy(job, kept, name, pdf_dict_get_val(ctx, category, j));
                }
            }
        }
    }
    fz_always(ctx) { pdf_drop_obj(ctx, used); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}


}  // namespace quirewell::internal
