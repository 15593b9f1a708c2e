#include "source/file_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/budgets.h"

namespace quirewell::internal {

namespace {

constexpr size_t kReadBuffer = 64 * 1024;

struct FileStream {
    int fd;
    int64_t buffer_start;  // file offset of buffer[0]
    size_t buffer_len;
    unsigned char buffer[kReadBuffer];
};

// strerror() shares one buffer between threads; this is the GNU strerror_r,
// which returns the text (not always in `buf`).
const char* error_text(int error, char* buf, size_t size) { return strerror_r(error, buf, size); }

int next_file_chunk(fz_context* ctx, fz_stream* stm, size_t) {
    FileStream* state = static_cast<FileStream*>(stm->state);
    ssize_t n;
    do {
        n = pread(state->fd, state->buffer, sizeof state->buffer, stm->pos);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        char buf[128];
        fz_throw(ctx, FZ_ERROR_GENERIC, "read error: %s", error_text(errno, buf, sizeof buf));
    }
    state->buffer_start = stm->pos;
    state->buffer_len = static_cast<size_t>(n);
    stm->rp = state->buffer;
    stm->wp = state->buffer + n;
    stm->pos += n;
    if (n == 0) return EOF;
    return *stm->rp++;
}

void seek_file(fz_context* ctx, fz_stream* stm, int64_t offset, int whence) {
    FileStream* state = static_cast<FileStream*>(stm->state);
    int64_t target = offset;
    if (whence == SEEK_CUR) {
        target += stm->pos - (stm->wp - stm->rp);
    } else if (whence == SEEK_END) {
        struct stat info;
        if (fstat(state->fd, &info) < 0) {
            char buf[128];
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek: %s", error_text(errno, buf, sizeof buf));
        }
        target += info.st_size;
    }
    if (target < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start of the file");
    const int64_t buffer_end = state->buffer_start + static_cast<int64_t>(state->buffer_len);
    if (target >= state->buffer_start && target <= buffer_end) {
        stm->rp = state->buffer + (target - state->buffer_start);
        stm->wp = state->buffer + state->buffer_len;
        stm->pos = buffer_end;
    } else {
        stm->rp = stm->wp = state->buffer;
        stm->pos = target;
        state->buffer_start = target;
        state->buffer_len = 0;
    }
}

void drop_file(fz_context* ctx, void* opaque) {
    FileStream* state = static_cast<FileStream*>(opaque);
    close(state->fd);
    fz_free(ctx, state);
}

}  // namespace

fz_stream* open_file_stream(fz_context* ctx, int fd) {
    FileStream* state = NULL;
    fz_var(state);
    fz_try(ctx) { state = static_cast<FileStream*>(fz_malloc(ctx, sizeof(FileStream))); }
    fz_catch(ctx) {
        close(fd);
        fz_rethrow(ctx);
    }
    state->fd = fd;
    state->buffer_start = 0;
    state->buffer_len = 0;
    fz_stream* stm = fz_new_stream(ctx, state, next_file_chunk, drop_file);  // drops state on failure
    stm->seek = seek_file;
    return stm;
}

pdf_document* open_document(fz_context* ctx, int fd, std::uint64_t xref_limit, XrefExtent* extent) {
    fz_stream* stream = NULL;
    pdf_document* doc = NULL;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx) {
        stream = open_file_stream(ctx, fd);
        // A table that cannot be read is rebuilt by MuPDF from the objects
        // in the file, which it then reads anyway.
        *extent = read_xref_extent(ctx, stream);
        if (!extent->read) {
            scan_object_headers(ctx, stream, extent);
        } else if (struct stat st; fstat(fd, &st) == 0 &&
                   static_cast<std::uint64_t>(st.st_size) <= budgets::kObjectScanUpTo) {
            // A table read whole may still be rebuilt later, when an object
            // it lists cannot be loaded: MuPDF then takes every object in
            // the file, numbered as far as the file says.
            XrefExtent found;
            scan_object_headers(ctx, stream, &found);
            if (xref_bytes(found) > xref_limit) *extent = found;
        }
        if (xref_bytes(*extent) <= xref_limit && extent->fill_bytes <= budgets::kXrefFillBytes)
            doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx) { fz_drop_stream(ctx, stream); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return doc;
}

void repair_xref(fz_context* ctx, pdf_document* doc) {
    // As MuPDF does before the repair of a file it opens.
    if (doc->xref_index) memset(doc->xref_index, 0, sizeof(int) * static_cast<size_t>(doc->max_xref_len));
    pdf_repair_xref(ctx, doc);
    pdf_repair_obj_stms(ctx, doc);
    // Strings read during the repair may not have been decrypted.
    if (doc->crypt) pdf_clear_xref(ctx, doc);
}

}  // namespace quirewell::internal
