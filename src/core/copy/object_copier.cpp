#include "copy/object_copier.h"

#include <cstring>

#include "base/budgets.h"

namespace quirewell::internal {

namespace {

void descend(CopyJob* job) {
    if (job->depth >= budgets::kMaxCopyDepth)
        fz_throw(job->ctx, FZ_ERROR_GENERIC, "objects nested too deeply to copy");
    ++job->depth;
}

// The object at the end of the chain of references that `ref` starts, or
// NULL when the chain loops (A is B, B is A: legal, but it stands for no
// object). Floyd's tortoise and hare keep a long chain linear in time.
pdf_obj* end_of_chain(fz_context* ctx, pdf_obj* ref) {
    pdf_obj* slow = ref;
    pdf_obj* fast = ref;
    for (;;) {
        for (int step = 0; step < 2; ++step) {
            pdf_obj* next = pdf_resolve_indirect(ctx, fast);
            if (!pdf_is_indirect(ctx, next)) return fast;
            fast = next;
        }
        slow = pdf_resolve_indirect(ctx, slow);
        if (pdf_to_num(ctx, slow) == pdf_to_num(ctx, fast)) return NULL;
    }
}

void fill_dict(CopyJob* job, pdf_obj* dst_dict, pdf_obj* src_dict, int src_num);
pdf_obj* copy_object(CopyJob* job, pdf_obj* ref);

int is_optional_content(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(OCG)) || pdf_name_eq(ctx, type, PDF_NAME(OCMD));
}

int is_page_tree_object(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages));
}

// Records that object `dst_num` of the page file is a copy of `src_num`.
void note_source(fz_context* ctx, SourceNumbers* sources, int dst_num, int src_num) {
    if (dst_num >= sources->cap) {
        const int cap = dst_num < 64 ? 128 : dst_num * 2;
        sources->nums = fz_realloc_array(ctx, sources->nums, cap, int);
        memset(sources->nums + sources->cap, 0, sizeof(int) * static_cast<size_t>(cap - sources->cap));
        sources->cap = cap;
    }
    sources->nums[dst_num] = src_num;
    if (dst_num >= sources->len) sources->len = dst_num + 1;
}

// Gives page-file stream `dst_num` the raw data of source stream `src_num`.
// The raw bytes of stream `num` of `doc`. MuPDF sizes its buffer by the
// stream's /Length before it reads, so a length that the file cannot hold
// (2 GB in a 2 KB file) is read into a buffer that grows instead: the bytes
// read are the same.
fz_buffer* load_raw_stream(fz_context* ctx, pdf_document* doc, int num) {
    pdf_obj* dict = pdf_load_object(ctx, doc, num);
    const int64_t length = pdf_to_int64(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Length)));
    pdf_drop_obj(ctx, dict);
    if (length >= 0 && length <= doc->file_size) return pdf_load_raw_stream_number(ctx, doc, num);
    fz_stream* stm = pdf_open_raw_stream_number(ctx, doc, num);
    fz_buffer* data = NULL;
    fz_try(ctx) { data = fz_read_all(ctx, stm, 64 * 1024); }
    fz_always(ctx) { fz_drop_stream(ctx, stm); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return data;
}

void copy_stream_data(CopyJob* job, int dst_num, int src_num) {
    fz_context* ctx = job->ctx;
    fz_buffer* data = NULL;
    pdf_obj* dst_ref = NULL;
    fz_var(data);
    fz_var(dst_ref);
    fz_try(ctx) {
        data = load_raw_stream(ctx, job->src, src_num);
        dst_ref = pdf_new_indirect(ctx, job->dst, dst_num, 0);
        pdf_update_stream(ctx, job->dst, dst_ref, data, 1);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, data);
        pdf_drop_obj(ctx, dst_ref);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

int is_program_key(fz_context* ctx, pdf_obj* key) {
    return pdf_name_eq(ctx, key, PDF_NAME(FontFile)) || pdf_name_eq(ctx, key, PDF_NAME(FontFile2)) ||
           pdf_name_eq(ctx, key, PDF_NAME(FontFile3));
}

pdf_obj* copy_object(CopyJob* job, pdf_obj* ref) {
    fz_context* ctx = job->ctx;
    const int later = job->program_next;
    job->program_next = 0;
    const int num = pdf_to_num(ctx, ref);
    if (!in_range(job, num)) {
        // A repair may have found objects since the tables were sized; the
        // page is then copied again (see PartWriter::part_file).
        if (num >= job->len && num < pdf_xref_len(ctx, job->src)) job->xref_grew = 1;
        return NULL;
    }
    if (job->map[num].stamp == job->stamp) return pdf_new_indirect(ctx, job->dst, job->map[num].num, 0);
    if (job->never_copy[num] & kNeverCopy) return NULL;
    if (job->mapped_only && num < job->mapped_only->size() && (*job->mapped_only)[num]) return NULL;

    pdf_obj* obj = pdf_resolve_indirect(ctx, ref);
    // An object whose whole body is a reference stands for what it refers
    // to; one whose chain of references loops stands for nothing.
    if (pdf_is_indirect(ctx, obj)) {
        pdf_obj* end = end_of_chain(ctx, obj);
        pdf_obj* copy = end ? copy_ref(job, end) : NULL;
        if (copy) {
            MapEntry& entry = job->map.at(ctx, num);
            entry.stamp = job->stamp;
            entry.num = pdf_to_num(ctx, copy);
            // MuPDF keeps what it loads (a font, say) under the object it was
            // reached by: the copy no longer stands for one source object.
            if (job->source_of) note_source(ctx, job->source_of, pdf_to_num(ctx, copy), 0);
        }
        return copy;
    }
    // Any page or page-tree node the index missed still stays behind.
    if (pdf_is_dict(ctx, obj) && is_page_tree_object(ctx, obj)) return NULL;
    // Copied, it would be referred to and then not written.
    if (is_left_out_on_write(ctx, obj)) return NULL;
    if (pdf_is_dict(ctx, obj) && is_optional_content(ctx, obj)) {
        if (job->copying_oc_properties) return NULL;
        job->saw_optional_content = 1;
    }

    const int dst_num = pdf_create_object(ctx, job->dst);
    MapEntry& entry = job->map.at(ctx, num);
    entry.stamp = job->stamp;
    entry.num = dst_num;
    if (job->source_of) note_source(ctx, job->source_of, dst_num, num);

    // Each new container is handed to the document before it is filled, so a
    // failure half-way leaves nothing unowned.
    if (pdf_is_dict(ctx, obj)) {
        pdf_obj* dict = pdf_new_dict(ctx, job->dst, pdf_dict_len(ctx, obj));
        pdf_update_object(ctx, job->dst, dst_num, dict);
        pdf_drop_obj(ctx, dict);
        fill_dict(job, dict, obj, num);
    } else if (pdf_is_array(ctx, obj)) {
        pdf_obj* array = pdf_new_array(ctx, job->dst, pdf_array_len(ctx, obj));
        pdf_update_object(ctx, job->dst, dst_num, array);
        pdf_drop_obj(ctx, array);
        fill_array(job, array, obj);
    } else if (obj) {
        pdf_update_object(ctx, job->dst, dst_num, obj);  // not bound to a document
    }

    pdf_obj* dst_ref = pdf_new_indirect(ctx, job->dst, dst_num, 0);
    if (pdf_obj_num_is_stream(ctx, job->src, num)) {
        fz_buffer* data = NULL;
        fz_var(data);
        fz_try(ctx) {
            if (later) {
                // A stream still, so that the fonts are found, but empty
                // until copy_later_streams().
                data = fz_new_buffer(ctx, 1);
                note_source(ctx, job->later_programs, dst_num, num);
            } else {
                // Raw: still encoded with its filters, but decrypted.
                data = load_raw_stream(ctx, job->src, num);
            }
            pdf_update_stream(ctx, job->dst, dst_ref, data, 1);
        }
        fz_always(ctx) { fz_drop_buffer(ctx, data); }
        fz_catch(ctx) {
            pdf_drop_obj(ctx, dst_ref);
            fz_rethrow(ctx);
        }
    }
    return dst_ref;
}

// Copies the field kids that lead to widgets on this page and no others.
void fill_field_kids(CopyJob* job, pdf_obj* dst_array, pdf_obj* src_kids) {
    fz_context* ctx = job->ctx;
    const int n = pdf_array_len(ctx, src_kids);
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, src_kids, i);
        const int num = pdf_to_num(ctx, kid);
        if (in_range(job, num) && job->field_stamp[num] == job->stamp) push_copy(job, dst_array, kid);
    }
}

bool is_empty_name(fz_context* ctx, pdf_obj* obj) {
    return pdf_is_name(ctx, obj) && !pdf_is_indirect(ctx, obj) && *pdf_to_name(ctx, obj) == '\0';
}

void fill_dict(CopyJob* job, pdf_obj* dst_dict, pdf_obj* src_dict, int src_num) {
    fz_context* ctx = job->ctx;
    const int is_stream = src_num && pdf_obj_num_is_stream(ctx, job->src, src_num);
    const int is_field = src_num && in_range(job, src_num) && job->field_stamp[src_num] == job->stamp;
    const int n = pdf_dict_len(ctx, src_dict);
    for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, src_dict, i);
        pdf_obj* val = pdf_dict_get_val(ctx, src_dict, i);
        if (is_stream && pdf_name_eq(ctx, key, PDF_NAME(Length))) continue;  // set from the data
        if (job->later_programs && is_program_key(ctx, key) && pdf_is_indirect(ctx, val))
            job->program_next = 1;
        if (is_field && pdf_name_eq(ctx, key, PDF_NAME(Kids)) && pdf_is_array(ctx, val)) {
            pdf_obj* kids = pdf_dict_put_array(ctx, dst_dict, key, pdf_array_len(ctx, val));
            fill_field_kids(job, kids, val);
            continue;
        }
        put_copy(job, dst_dict, key, val);
    }
}

}  // namespace

bool is_left_out_on_write(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(XRef)) || pdf_name_eq(ctx, type, PDF_NAME(ObjStm));
}

void copy_later_streams(CopyJob* job, const int* replaced, int replaced_count) {
    const SourceNumbers* later = job->later_programs;
    if (!later) return;
    for (int dst_num = 1; dst_num < later->len; ++dst_num) {
        int done = later->nums[dst_num] == 0;
        for (int k = 0; k < replaced_count && !done; ++k) done = replaced[k] == dst_num;
        if (!done) copy_stream_data(job, dst_num, later->nums[dst_num]);
    }
}

pdf_obj* copy_ref(CopyJob* job, pdf_obj* ref) {
    descend(job);
    pdf_obj* copy = copy_object(job, ref);
    --job->depth;
    return copy;
}

void fill_array(CopyJob* job, pdf_obj* dst_array, pdf_obj* src_array) {
    fz_context* ctx = job->ctx;
    const int n = pdf_array_len(ctx, src_array);
    for (int i = 0; i < n; ++i) push_copy(job, dst_array, pdf_array_get(ctx, src_array, i));
}

void put_copy(CopyJob* job, pdf_obj* dict, pdf_obj* key, pdf_obj* val) {
    fz_context* ctx = job->ctx;
    // An empty name means nothing to any reader, and MuPDF writes it with
    // nothing after the slash: a key "/" before "null" or "true" would read
    // back as the key "/null" and shift every entry after it.
    if (is_empty_name(ctx, key)) return;
    if (is_empty_name(ctx, val)) val = PDF_NULL;
    if (pdf_is_indirect(ctx, val)) {
        pdf_obj* ref = copy_ref(job, val);
        if (ref) pdf_dict_put_drop(ctx, dict, key, ref);
    } else if (pdf_is_dict(ctx, val)) {
        descend(job);
        fill_dict(job, pdf_dict_put_dict(ctx, dict, key, pdf_dict_len(ctx, val)), val, 0);
        --job->depth;
    } else if (pdf_is_array(ctx, val)) {
        descend(job);
        fill_array(job, pdf_dict_put_array(ctx, dict, key, pdf_array_len(ctx, val)), val);
        --job->depth;
    } else {
        pdf_dict_put(ctx, dict, key, val);
    }
}

void push_copy(CopyJob* job, pdf_obj* array, pdf_obj* val) {
    fz_context* ctx = job->ctx;
    if (pdf_is_indirect(ctx, val)) {
        pdf_obj* ref = copy_ref(job, val);
        if (ref)
            pdf_array_push_drop(ctx, array, ref);
        else if (!job->copying_oc_properties)
            pdf_array_push(ctx, array, PDF_NULL);
    } else if (pdf_is_dict(ctx, val)) {
        descend(job);
        fill_dict(job, pdf_array_push_dict(ctx, array, pdf_dict_len(ctx, val)), val, 0);
        --job->depth;
    } else if (pdf_is_array(ctx, val)) {
        descend(job);
        fill_array(job, pdf_array_push_array(ctx, array, pdf_array_len(ctx, val)), val);
        --job->depth;
    } else {
        pdf_array_push(ctx, array, is_empty_name(ctx, val) ? PDF_NULL : val);
    }
}

}  // namespace quirewell::internal
