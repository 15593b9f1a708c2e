/*
 * Builds the outline tree of the new document from the parallel arrays of a PartOutline, in which
 * a bookmark is known by its index. A first pass gives each bookmark an empty dictionary and notes
 * its object number in `dst_num`; a second fills the dictionaries from the source items and links
 * them through those numbers. The finished tree is hung on the catalog last, so an error midway
 * leaves the catalog without it.
 */
#include "copy/outline_write.h"

#include "copy/object_copier.h"
#include "source/destinations.h"

namespace quirewell::internal {

void write_outline(CopyJob* job, PartOutline* outline) {
    fz_context* ctx = job->ctx;
    const int n = static_cast<int>(outline->src_num.size());
    if (n == 0) return;
    pdf_document* dst = job->dst;
    outline->dst_num.assign(static_cast<size_t>(n), 0);
    pdf_obj* top = NULL;
    pdf_obj* item = NULL;
    pdf_obj* dict = NULL;
    // Assigned inside the try and dropped in the always block, so their values must survive a
    // longjmp.
    fz_var(top);
    fz_var(item);
    fz_var(dict);
    fz_try(ctx) {
        top = pdf_add_new_dict(ctx, dst, 4);
        // Numbers for all come first because /Next, /First and /Last can point to bookmarks not
        // yet filled.
        for (int i = 0; i < n; ++i) {
            outline->dst_num[i] = pdf_create_object(ctx, dst);
            dict = pdf_new_dict(ctx, dst, 8);
            pdf_update_object(ctx, dst, outline->dst_num[i], dict);
            pdf_drop_obj(ctx, dict);
            dict = NULL;
        }
        const int* nums = outline->dst_num.data();
        const auto put_ref = [&](pdf_obj* dict, pdf_obj* key, int index) {
            // A negative index means no such neighbour and leaves the key out: with prev -1 and
            // next 1, an item gets only /Next, to nums[1].
            if (index >= 0) pdf_dict_put_drop(ctx, dict, key, pdf_new_indirect(ctx, dst, nums[index], 0));
        };
        pdf_dict_put(ctx, top, PDF_NAME(Type), PDF_NAME(Outlines));
        put_ref(top, PDF_NAME(First), outline->top_first);
        put_ref(top, PDF_NAME(Last), outline->top_last);
        pdf_dict_put_int(ctx, top, PDF_NAME(Count), outline->top_count);
        for (int i = 0; i < n; ++i) {
            item = pdf_load_object(ctx, job->src, outline->src_num[i]);
            // This is the dictionary stored in the first pass, so the puts below change the object
            // in place.
            dict = pdf_load_object(ctx, dst, nums[i]);
            pdf_obj* title = pdf_dict_get(ctx, item, PDF_NAME(Title));
            if (title)
                put_copy(job, dict, PDF_NAME(Title), title);
            else
                pdf_dict_put_text_string(ctx, dict, PDF_NAME(Title), "");
            if (outline->parent[i] >= 0)
                put_ref(dict, PDF_NAME(Parent), outline->parent[i]);
            else
                pdf_dict_put(ctx, dict, PDF_NAME(Parent), top);
            put_ref(dict, PDF_NAME(Prev), outline->prev[i]);
            put_ref(dict, PDF_NAME(Next), outline->next[i]);
            put_ref(dict, PDF_NAME(First), outline->first[i]);
            put_ref(dict, PDF_NAME(Last), outline->last[i]);
            if (outline->count[i] != 0) pdf_dict_put_int(ctx, dict, PDF_NAME(Count), outline->count[i]);
            pdf_obj* color = pdf_dict_get(ctx, item, PDF_NAME(C));
            if (pdf_is_array(ctx, color)) put_copy(job, dict, PDF_NAME(C), color);
            pdf_obj* style = pdf_dict_get(ctx, item, PDF_NAME(F));
            if (pdf_is_int(ctx, style)) pdf_dict_put(ctx, dict, PDF_NAME(F), style);
            pdf_obj* dest = bookmark_destination(ctx, job->src, item);
            pdf_obj* page = pdf_array_get(ctx, dest, 0);
            // A destination whose first element is not a reference, such as a plain page index,
            // counts as page 0.
            const int page_num = pdf_is_indirect(ctx, page) ? pdf_to_num(ctx, page) : 0;
            if (page_in_file(job, page_num)) put_copy(job, dict, PDF_NAME(Dest), dest);
            pdf_drop_obj(ctx, dict);
            // Cleared so that the always block does not drop it twice.
            dict = NULL;
            pdf_drop_obj(ctx, item);
            item = NULL;
        }
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, dst), PDF_NAME(Root));
        pdf_dict_put(ctx, root, PDF_NAME(Outlines), top);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, dict);
        pdf_drop_obj(ctx, item);
        pdf_drop_obj(ctx, top);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace quirewell::internal
