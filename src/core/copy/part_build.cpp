// Building the file of one page or of a part of several pages: the pages and
// what they use copied from the source, their fonts subset, and the whole
// written out.
#include <cstring>
#include <string>
#include <vector>

#include "copy/object_copier.h"
#include "copy/outline.h"
#include "copy/page_copy.h"
#include "pdf_fonts/page_fonts.h"
#include "copy/resource_trim.h"
#include "source/source_document.h"

namespace quirewell::internal {

namespace {

// Turns a page that MuPDF could not copy into the message a person reads.
[[noreturn]] void throw_page_failure(const SourceFile& file, const std::string& name, int index,
                                     const std::string& detail) {
    if (!file.unchanged())
        throw SplitError(SplitError::Kind::InputChanged, name + " changed while it was being split");
    throw SplitError(SplitError::Kind::Damaged, name + " is damaged: page " + std::to_string(index + 1) +
                                                    " cannot be read (" + detail + ")");
}

// The new document being built and the source array of its form's fields,
// released however the build ends.
struct PartBuild {
    fz_context* ctx;
    pdf_document* dst = nullptr;
    pdf_obj* roots = nullptr;
    ~PartBuild() {
        pdf_drop_obj(ctx, roots);
        pdf_drop_document(ctx, dst);
    }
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

}  // namespace

pdf_obj* SourceDocument::page_object(int index) {
    fz_context* ctx = context_.get();
    pdf_obj* page = nullptr;
    try {
        guarded(ctx, [&] {
            // A file counted by its page tree's own count was not walked:
            // MuPDF finds the page through the tree's counts.
            page = pages_ ? pdf_array_get(ctx, pages_, index) : pdf_lookup_page_obj(ctx, doc_, index);
            if (!pdf_is_dict(ctx, page)) fz_throw(ctx, FZ_ERROR_GENERIC, "the page object is missing");
        });
    } catch (const SplitError& e) {
        throw_page_failure(file_, name_, index, e.what());
    }
    return page;
}

void SourceDocument::check_page(int index) {
    fz_context* ctx = context_.get();
    pdf_obj* page = page_object(index);
    CopyJob job;
    job.ctx = ctx;
    job.src = doc_;
    const char* missing = nullptr;
    try {
        // As copy_part_file() decides: a lost resource counts when the
        // page's content names it.
        bool lost_resource = false;
        guarded(ctx, [&] { lost_resource = has_lost_resource(&job, page); });
        if (lost_resource) job.used_names = content_names_.for_page(ctx, doc_, page);
        guarded(ctx, [&] { missing = missing_page_part(&job, page); });
    } catch (const SplitError& e) {
        throw_page_failure(file_, name_, index, e.what());
    }
    if (missing) throw_page_failure(file_, name_, index, missing);
}

void SourceDocument::check_first_page() {
    if (!pages_) {
        // Counted by the tree's own count: the quick lookup answers for a
        // sound file; otherwise the pages are found as a split finds them.
        try {
            if (page_count_ > 0) return check_page(0);
        } catch (const SplitError& e) {
            if (e.kind() == SplitError::Kind::InputChanged) throw;
        }
        find_pages(nullptr);
    }
    if (page_count_ > 0) check_page(0);
}

bool SourceDocument::copy_part_file(int first, int last, const PageOptions& page_options, PageFile* file) {
    fz_context* ctx = context_.get();
    ++stamp_;
    const int count = last - first + 1;
    CopyJob job;
    job.ctx = ctx;
    job.src = doc_;
    job.map = TableView<MapEntry>(&tables_.map);
    job.never_copy = TableView<unsigned char>(tables_.never_copy.get());
    job.resource_users = TableView<int>(tables_.resource_users.get());
    job.field_stamp = TableView<int>(&tables_.field_stamp);
    job.len = tables_.size();
    job.stamp = stamp_;
    job.first_index = first;
    job.page_count = count;
    if (page_options.subset_fonts) {
        copied_from_.clear();
        job.source_of = &copied_from_;
        later_programs_.clear();
        job.later_programs = &later_programs_;
    }

    std::vector<pdf_obj*> src_pages(static_cast<size_t>(count));
    std::vector<int> page_nums(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) src_pages[i] = page_object(first + i);
    PartOutline outline;
    if (page_options.outline && outline_)
        outline = outline_->for_part(first, last, &outline_marks_, &outline_round_);

    PartBuild build{ctx};
    bool failed = false;
    std::string detail;
    int failed_page = first;
    try {
        guarded(ctx, [&] {
            build.dst = pdf_create_document(ctx);
            job.dst = build.dst;
            create_pages(&job, src_pages.data(), count, page_nums.data());
            build.roots = pdf_new_array(ctx, doc_, 4);
            for (int i = 0; i < count; ++i) mark_page_fields(&job, src_pages[i], build.roots);
        });
    } catch (const SplitError& e) {
        failed = true;
        detail = e.what();
    }
    for (int i = 0; i < count && !failed; ++i) {
        if (cancelled(page_options)) throw SplitError(SplitError::Kind::Stopped, "Stopped.");
        failed_page = first + i;
        pdf_obj* src_page = src_pages[i];
        const char* missing = nullptr;
        bool shared = false;
        try {
            bool lost_resource = false;
            guarded(ctx, [&] {
                shared = shares_resources(&job, src_page);
                lost_resource = has_lost_resource(&job, src_page);
            });
            job.used_names = nullptr;
            if (shared || lost_resource) job.used_names = content_names_.for_page(ctx, doc_, src_page);
            guarded(ctx, [&] { missing = missing_page_part(&job, src_page); });
        } catch (const SplitError& e) {
            throw_page_failure(file_, name_, failed_page, e.what());
        }
        // A page that lost part of itself would be written blank or without
        // its images: a damaged file, not a page to write.
        if (missing) throw_page_failure(file_, name_, failed_page, missing);
        // Only a shared resource dictionary is trimmed to what the page names.
        if (!shared) job.used_names = nullptr;
        try {
            guarded(ctx, [&] { copy_page_body(&job, src_page, page_nums[i]); });
        } catch (const SplitError& e) {
            failed = true;
            detail = e.what();
        }
    }
    if (!failed) {
        try {
            guarded(ctx, [&] {
                insert_pages(&job, page_nums.data(), count);
                copy_document_entries(&job, build.roots);
                write_outline(&job, &outline);
            });
        } catch (const SplitError& e) {
            failed = true;
            detail = e.what();
            failed_page = first;
        }
    }
    if (failed) throw_page_failure(file_, name_, failed_page, detail);
    if (page_options.subset_fonts) {
        FontSource source;
        source.doc = doc_;
        source.pages = src_pages.data();
        source.page_count = count;
        source.copied_from = &copied_from_;
        source.programs = &font_programs_;
        std::vector<int> replaced;
        source.replaced = &replaced;
        subset_page_fonts(ctx, build.dst, source);
        try {
            guarded(ctx,
                    [&] { copy_later_streams(&job, replaced.data(), static_cast<int>(replaced.size())); });
        } catch (const SplitError& e) {
            throw_page_failure(file_, name_, first, e.what());
        }
    }

    // Streams stored without a filter are compressed, and objects nothing
    // refers to (fonts no longer used, say) are left out.
    const bool encrypt = !user_password_.empty() && !page_options.decrypt;
    pdf_write_options options = pdf_default_write_options;
    options.do_compress = 1;
    options.do_compress_fonts = 1;
    options.do_compress_images = 1;
    options.do_garbage = 1;
    if (encrypt) {
        options.do_encrypt = PDF_ENCRYPT_AES_256;
        options.permissions = permissions_;
        user_password_.copy(options.upwd_utf8, sizeof options.upwd_utf8 - 1);
        owner_password_.copy(options.opwd_utf8, sizeof options.opwd_utf8 - 1);
    }
    fz_buffer* data = nullptr;
    fz_output* out = nullptr;
    CancellableSink sink{nullptr, page_options.cancel};
    fz_var(data);
    fz_var(out);
    fz_try(ctx) {
        data = fz_new_buffer(ctx, 256 * 1024);
        sink.data = data;
        // A build that may be cancelled is written through a sink that asks
        // between its blocks; others straight into the buffer.
        out = page_options.cancel ? new_cancellable_output(ctx, &sink) : fz_new_output_with_buffer(ctx, data);
        pdf_write_document(ctx, build.dst, out, &options);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) { fz_drop_output(ctx, out); }
    fz_catch(ctx) { failed = true; }
    if (failed) detail = fz_caught_message(ctx);
    if (failed && cancelled(page_options)) {
        memset(options.upwd_utf8, 0, sizeof options.upwd_utf8);
        memset(options.opwd_utf8, 0, sizeof options.opwd_utf8);
        fz_drop_buffer(ctx, data);
        throw SplitError(SplitError::Kind::Stopped, "Stopped.");
    }
    // The passwords leave no copy behind in the options.
    memset(options.upwd_utf8, 0, sizeof options.upwd_utf8);
    memset(options.opwd_utf8, 0, sizeof options.opwd_utf8);
    if (failed) {
        fz_drop_buffer(ctx, data);
        throw_page_failure(file_, name_, first, detail);
    }
    // Hand the buffer's storage over instead of copying it.
    unsigned char* bytes = nullptr;
    file->size = fz_buffer_extract(ctx, data, &bytes);
    file->bytes.reset(bytes);
    fz_drop_buffer(ctx, data);
    return !job.xref_grew;
}

}  // namespace quirewell::internal
