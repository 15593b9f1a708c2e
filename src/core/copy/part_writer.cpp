// Building the file of one page or of a part of several pages: the pages and
// what they use copied from the source, their fonts subset, and the whole
// written out.
#include "copy/part_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include "copy/object_copier.h"
#include "copy/document_settings.h"
#include "copy/outline_write.h"
#include "copy/page_copy.h"
#include "copy/resource_trim.h"
#include "copy/structure_tree.h"
#include "pdf_fonts/page_fonts.h"

namespace quirewell::internal {

namespace {

// A MuPDF object or document released however the build ends.
struct DocumentHolder {
    fz_context* ctx;
    pdf_document* doc = nullptr;
    ~DocumentHolder() { pdf_drop_document(ctx, doc); }
};
struct ObjectHolder {
    fz_context* ctx;
    pdf_obj* obj = nullptr;
    ~ObjectHolder() { pdf_drop_obj(ctx, obj); }
};

bool cancelled(const PageOptions& options) { return options.cancel && options.cancel->load(); }

// Where a build that may be cancelled is written: the buffer, block by
// block, until the build is cancelled.
struct CancellableSink {
    fz_buffer* data;
    const std::atomic<bool>* cancel;
};

void write_unless_cancelled(fz_context* ctx, void* opaque, const void* bytes, size_t size) {
    auto* sink = static_cast<CancellableSink*>(opaque);
    if (sink->cancel->load()) fz_throw(ctx, FZ_ERROR_GENERIC, "cancelled");
    fz_append_data(ctx, sink->data, bytes, size);
}

int64_t written_so_far(fz_context*, void* opaque) {
    return static_cast<int64_t>(static_cast<CancellableSink*>(opaque)->data->len);
}

fz_output* new_cancellable_output(fz_context* ctx, CancellableSink* sink) {
    fz_output* out = fz_new_output(ctx, 256 * 1024, sink, write_unless_cancelled, nullptr, nullptr);
    out->tell = written_so_far;  // the writer notes where each object starts
    return out;
}

// The options a file is written with: streams compressed, objects nothing
// refers to left out, and the source's encryption unless `decrypt`. The
// passwords leave no copy behind when it goes.
struct WriteOptions {
    pdf_write_options options = pdf_default_write_options;
    WriteOptions(const SourceDocument::Encryption& encryption, bool decrypt) {
        options.do_compress = 1;
        options.do_compress_fonts = 1;
        options.do_compress_images = 1;
        options.do_garbage = 1;
        if (!encryption.user_password.empty() && !decrypt) {
            options.do_encrypt = PDF_ENCRYPT_AES_256;
            options.permissions = encryption.permissions;
            encryption.user_password.copy(options.upwd_utf8, sizeof options.upwd_utf8 - 1);
            encryption.owner_password.copy(options.opwd_utf8, sizeof options.opwd_utf8 - 1);
        }
    }
    ~WriteOptions() {
        memset(options.upwd_utf8, 0, sizeof options.upwd_utf8);
        memset(options.opwd_utf8, 0, sizeof options.opwd_utf8);
    }
    WriteOptions(const WriteOptions&) = delete;
    WriteOptions& operator=(const WriteOptions&) = delete;
};

}  // namespace

PartWriter::~PartWriter() {
    fz_free(source_.context(), copied_from_.nums);
    fz_free(source_.context(), later_programs_.nums);
}

void PartWriter::check_page(int index) {
    fz_context* ctx = source_.context();
    pdf_obj* page = source_.page_object(index);
    CopyJob job;
    job.ctx = ctx;
    job.src = source_.document();
    const char* missing = nullptr;
    try {
        // As copy_page() decides: a lost resource counts when the page's
        // content names it.
        bool lost_resource = false;
        guarded(ctx, [&] { lost_resource = has_lost_resource(&job, page); });
        if (lost_resource) job.used_names = content_names_.for_page(ctx, job.src, page);
        guarded(ctx, [&] { missing = missing_page_part(&job, page); });
    } catch (const SplitError& e) {
        source_.page_failure(index, e.what());
    }
    if (missing) source_.page_failure(index, missing);
}

void PartWriter::check_first_page() {
    if (!source_.pages_walked()) {
        // Counted by the tree's own count: the quick lookup answers for a
        // sound file; otherwise the pages are found as a split finds them.
        try {
            if (source_.page_count() > 0) return check_page(0);
        } catch (const SplitError& e) {
            if (e.kind() == SplitError::Kind::InputChanged) throw;
        }
        source_.index_pages();
    }
    if (source_.page_count() > 0) check_page(0);
}

PageFile PartWriter::page_file(int index, const PageOptions& options) { return part_file(index, index, options); }

PageFile PartWriter::part_file(int first, int last, const PageOptions& options) {
    // MuPDF repairs a damaged file when it first meets the damage, which may
    // be in the middle of a page copy; the repair can find objects past the
    // end of the tables, which the copier then cannot map (it sets xref_grew).
    // The tables are then sized again and the pages copied once more, so
    // nothing they need is left out.
    PageFile file;
    if (!copy_part_file(first, last, options, &file)) {
        source_.refresh_index();
        copy_part_file(first, last, options, &file);
    }
    return file;
}

CopyJob PartWriter::start_job(int first, int count, const PageOptions& options) {
    // The tables follow the reader's page index, which a repair may grow.
    const PageIndex& index = source_.index();
    if (tables_.size() != index.len) tables_.reset(index.len);
    CopyJob job;
    job.ctx = source_.context();
    job.src = source_.document();
    job.map = TableView<MapEntry>(&tables_.map);
    job.never_copy = TableView<unsigned char>(index.never_copy.get());
    job.resource_users = TableView<int>(index.resource_users.get());
    job.field_stamp = TableView<int>(&tables_.field_stamp);
    job.len = tables_.size();
    job.stamp = ++stamp_;
    job.first_index = first;
    job.page_count = count;
    if (options.subset_fonts) {
        copied_from_.clear();
        job.source_of = &copied_from_;
        later_programs_.clear();
        job.later_programs = &later_programs_;
    }
    return job;
}

bool PartWriter::copy_part_file(int first, int last, const PageOptions& options, PageFile* file) {
    const int count = last - first + 1;
    CopyJob job = start_job(first, count, options);
    std::vector<pdf_obj*> src_pages(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) src_pages[i] = source_.page_object(first + i);
    DocumentHolder dst{job.ctx};
    try {
        guarded(job.ctx, [&] { dst.doc = pdf_create_document(job.ctx); });
    } catch (const SplitError& e) {
        source_.page_failure(first, e.what());
    }
    job.dst = dst.doc;
    copy_pages(&job, src_pages, options);
    if (options.subset_fonts) subset_fonts(&job, src_pages);
    write_file(&job, first, options, file);
    return !job.xref_grew;
}

void PartWriter::copy_pages(CopyJob* job, const std::vector<pdf_obj*>& src_pages, const PageOptions& options) {
    fz_context* ctx = job->ctx;
    const int first = job->first_index;
    const int count = job->page_count;
    PartOutline outline;
    if (options.outline && source_.outline())
        outline = source_.outline()->for_part(first, first + count - 1, &outline_marks_, &outline_round_);
    std::vector<int> page_nums(static_cast<size_t>(count));
    ObjectHolder roots{ctx};  // the source array of the form's fields
    try {
        guarded(ctx, [&] {
            create_pages(job, src_pages.data(), count, page_nums.data());
            roots.obj = pdf_new_array(ctx, job->src, 4);
            for (int i = 0; i < count; ++i) mark_page_fields(job, src_pages[i], roots.obj);
        });
    } catch (const SplitError& e) {
        source_.page_failure(first, e.what());
    }
    for (int i = 0; i < count; ++i) {
        if (cancelled(options)) throw SplitError(SplitError::Kind::Stopped, "Stopped.");
        copy_page(job, src_pages[i], first + i, page_nums[i]);
    }
    try {
        guarded(ctx, [&] {
            insert_pages(job, page_nums.data(), count);
            copy_document_entries(job, roots.obj);
            write_outline(job, &outline);
        });
    } catch (const SplitError& e) {
        source_.page_failure(first, e.what());
    }
    copy_structure(job, src_pages.data(), count, &tables_.structure);  // never fails the file
    // How viewers open the file and what archives ask of it: a setting that
    // cannot be read (a metadata stream that does not decode) is left out
    // rather than failing the pages.
    try {
        guarded(ctx, [&] { copy_document_settings(job); });
    } catch (const SplitError&) {
    }
}

void PartWriter::copy_page(CopyJob* job, pdf_obj* src_page, int index, int page_num) {
    fz_context* ctx = job->ctx;
    const char* missing = nullptr;
    bool shared = false;
    try {
        bool lost_resource = false;
        guarded(ctx, [&] {
            shared = shares_resources(job, src_page);
            lost_resource = has_lost_resource(job, src_page);
        });
        job->used_names = nullptr;
        if (shared || lost_resource) job->used_names = content_names_.for_page(ctx, job->src, src_page);
        guarded(ctx, [&] { missing = missing_page_part(job, src_page); });
    } catch (const SplitError& e) {
        source_.page_failure(index, e.what());
    }
    // A page that lost part of itself would be written blank or without
    // its images: a damaged file, not a page to write.
    if (missing) source_.page_failure(index, missing);
    // Only a shared resource dictionary is trimmed to what the page names.
    if (!shared) job->used_names = nullptr;
    try {
        guarded(ctx, [&] { copy_page_body(job, src_page, page_num); });
    } catch (const SplitError& e) {
        source_.page_failure(index, e.what());
    }
}

void PartWriter::subset_fonts(CopyJob* job, const std::vector<pdf_obj*>& src_pages) {
    FontSource fonts;
    fonts.doc = job->src;
    fonts.pages = src_pages.data();
    fonts.page_count = job->page_count;
    fonts.copied_from = &copied_from_;
    fonts.programs = &font_programs_;
    std::vector<int> replaced;
    fonts.replaced = &replaced;
    subset_page_fonts(job->ctx, job->dst, fonts);
    try {
        guarded(job->ctx, [&] { copy_later_streams(job, replaced.data(), static_cast<int>(replaced.size())); });
    } catch (const SplitError& e) {
        source_.page_failure(job->first_index, e.what());
    }
}

void PartWriter::write_file(CopyJob* job, int first, const PageOptions& options, PageFile* file) {
    fz_context* ctx = job->ctx;
    WriteOptions write(source_.encryption(), options.decrypt);
    fz_buffer* data = nullptr;
    CancellableSink sink{nullptr, options.cancel};
    try {
        guarded(ctx, [&] {
            fz_output* out = nullptr;
            fz_var(out);
            fz_try(ctx) {
                data = fz_new_buffer(ctx, 256 * 1024);
                sink.data = data;
                // A build that may be cancelled is written through a sink
                // that asks between its blocks; others straight into the buffer.
                out = options.cancel ? new_cancellable_output(ctx, &sink) : fz_new_output_with_buffer(ctx, data);
                pdf_write_document(ctx, job->dst, out, &write.options);
                fz_close_output(ctx, out);
            }
            fz_always(ctx) { fz_drop_output(ctx, out); }
            fz_catch(ctx) { fz_rethrow(ctx); }
        });
    } catch (const SplitError& e) {
        fz_drop_buffer(ctx, data);
        if (cancelled(options)) throw SplitError(SplitError::Kind::Stopped, "Stopped.");
        source_.page_failure(first, e.what());
    }
    // Hand the buffer's storage over instead of copying it.
    unsigned char* bytes = nullptr;
    file->size = fz_buffer_extract(ctx, data, &bytes);
    file->bytes.reset(bytes);
    fz_drop_buffer(ctx, data);
}

}  // namespace quirewell::internal
