#include "pdf_source.h"

#include <fcntl.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "split_error.h"

// MuPDF reports errors by longjmp. The rules that keep that away from C++:
// - every fz_try lives in this file: guarded() for calls made from C++, and a
//   few inside the copy functions below, which clean up and rethrow;
// - a longjmp only ever crosses frames of the copy functions and of the
//   lambdas passed to guarded(), which hold nothing with a destructor;
// - the C++ exception is thrown only after the MuPDF block has been left.

namespace quirewell {

namespace {

void ignore_message(void*, const char*) {}

// Runs `body` (MuPDF calls only) and turns a MuPDF error into SplitError.
template <typename Body>
void guarded(fz_context* ctx, Body&& body) {
    bool failed = false;
    fz_try(ctx) { body(); }
    fz_catch(ctx) { failed = true; }
    if (failed) throw SplitError(SplitError::Kind::Pdf, fz_caught_message(ctx));
}

// A MuPDF context of our own that prints nothing to the console.
struct Context {
    fz_context* ctx = nullptr;

    Context() {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!ctx) throw SplitError(SplitError::Kind::Pdf, "cannot create a MuPDF context");
        fz_set_error_callback(ctx, ignore_message, nullptr);
        fz_set_warning_callback(ctx, ignore_message, nullptr);
    }
    ~Context() { fz_drop_context(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

// ---------------------------------------------------------------------------
// Reading the source. MuPDF's own file stream refills a 4 KiB buffer after
// every seek, which costs two system calls for nearly every object it loads;
// this one reads with pread through a larger buffer and seeks within it.

constexpr size_t kReadBuffer = 64 * 1024;

struct FileStream {
    int fd;
    int64_t buffer_start;  // file offset of buffer[0]
    size_t buffer_len;
    unsigned char buffer[kReadBuffer];
};

int next_file_chunk(fz_context* ctx, fz_stream* stm, size_t) {
    FileStream* state = static_cast<FileStream*>(stm->state);
    ssize_t n;
    do {
        n = pread(state->fd, state->buffer, sizeof state->buffer, stm->pos);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "read error: %s", strerror(errno));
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
        if (fstat(state->fd, &info) < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek: %s", strerror(errno));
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

fz_stream* open_file_stream(fz_context* ctx, const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open %s: %s", path, strerror(errno));
    FileStream* state = NULL;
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

// Opens `path` with no password; fails with PasswordProtected when MuPDF
// cannot open it with the empty password (restriction-only encryption opens).
pdf_document* open_pdf(fz_context* ctx, const std::string& path) {
    pdf_document* doc = nullptr;
    fz_stream* file = nullptr;
    int needs_password = 0;
    bool failed = false;
    fz_var(doc);
    fz_var(file);
    fz_var(needs_password);
    fz_try(ctx) {
        file = open_file_stream(ctx, path.c_str());
        doc = pdf_open_document_with_stream(ctx, file);
        needs_password = pdf_needs_password(ctx, doc);
    }
    fz_always(ctx) { fz_drop_stream(ctx, file); }
    fz_catch(ctx) { failed = true; }
    if (failed) {
        pdf_drop_document(ctx, doc);
        throw SplitError(SplitError::Kind::Pdf, fz_caught_message(ctx));
    }
    if (needs_password) {
        pdf_drop_document(ctx, doc);
        throw SplitError(SplitError::Kind::PasswordProtected,
                         "File is password-protected: " + path);
    }
    return doc;
}

// ---------------------------------------------------------------------------
// Copying one page into a new document.
//
// A deep copy of the page object would pull in the whole document: annotations
// point back to their page (/P), the page to its parent (/Parent), and from
// there every other page. The copy below therefore maps references by object
// number, with the source page mapped to the new page and every other page,
// page-tree node and the catalog left out. Everything here is plain C over
// MuPDF objects: MuPDF errors unwind through these frames.

// The copy of source object number n made for the page with stamp s, if
// map[n].stamp == s. Stamps spare clearing the table for every page.
struct MapEntry {
    int stamp;
    int num;
};

// Flag in never_copy: a page, a page-tree node, the catalog, the structure tree.
constexpr unsigned char kNeverCopy = 1;

struct CopyJob {
    fz_context* ctx;
    pdf_document* src;
    pdf_document* dst;
    MapEntry* map;
    const unsigned char* never_copy;
    const int* resource_users;  // how many pages use each resource dictionary
    int* field_stamp;
    int len;
    int stamp;
    int copying_oc_properties;  // leave out optional-content groups not already copied
    int saw_optional_content;   // an optional-content group was copied
    int depth;                  // nesting of copy_ref, bounded to keep the stack safe
    int xref_grew;              // MuPDF repaired the file and found objects past `len`
};

// Deeper chains of objects (a crafted /Next chain, say) fail the page rather
// than overflow the stack.
constexpr int kMaxCopyDepth = 4000;

void put_copy(CopyJob* job, pdf_obj* dict, pdf_obj* key, pdf_obj* val);
void push_copy(CopyJob* job, pdf_obj* array, pdf_obj* val);
void fill_dict(CopyJob* job, pdf_obj* dst_dict, pdf_obj* src_dict, int src_num);
void fill_array(CopyJob* job, pdf_obj* dst_array, pdf_obj* src_array);

int in_range(const CopyJob* job, int num) { return num > 0 && num < job->len; }

// The object number of a page: page lookups hand out the resolved dictionary,
// which knows the number of the object it was read from.
int page_object_number(fz_context* ctx, pdf_obj* page) {
    return pdf_is_indirect(ctx, page) ? pdf_to_num(ctx, page) : pdf_obj_parent_num(ctx, page);
}

int is_optional_content(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(OCG)) || pdf_name_eq(ctx, type, PDF_NAME(OCMD));
}

int is_page_tree_object(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages));
}

pdf_obj* copy_object(CopyJob* job, pdf_obj* ref);

// Returns a new reference in dst for the indirect `ref`, copying its object on
// first use, or NULL when the object must be left out.
pdf_obj* copy_ref(CopyJob* job, pdf_obj* ref) {
    if (job->depth >= kMaxCopyDepth) fz_throw(job->ctx, FZ_ERROR_GENERIC, "objects nested too deeply to copy");
    ++job->depth;
    pdf_obj* copy = copy_object(job, ref);
    --job->depth;
    return copy;
}

pdf_obj* copy_object(CopyJob* job, pdf_obj* ref) {
    fz_context* ctx = job->ctx;
    const int num = pdf_to_num(ctx, ref);
    if (!in_range(job, num)) {
        // A repair may have found objects since the tables were sized; the
        // page is then copied again (see PdfSource::page_file).
        if (num >= job->len && num < pdf_xref_len(ctx, job->src)) job->xref_grew = 1;
        return NULL;
    }
    if (job->map[num].stamp == job->stamp) return pdf_new_indirect(ctx, job->dst, job->map[num].num, 0);
    if (job->never_copy[num] & kNeverCopy) return NULL;

    pdf_obj* obj = pdf_resolve_indirect(ctx, ref);
    // An object whose whole body is a reference stands for what it refers to.
    if (pdf_is_indirect(ctx, obj)) return copy_ref(job, obj);
    // Any page or page-tree node the index missed still stays behind.
    if (pdf_is_dict(ctx, obj) && is_page_tree_object(ctx, obj)) return NULL;
    if (pdf_is_dict(ctx, obj) && is_optional_content(ctx, obj)) {
        if (job->copying_oc_properties) return NULL;
        job->saw_optional_content = 1;
    }

    const int dst_num = pdf_create_object(ctx, job->dst);
    job->map[num].stamp = job->stamp;
    job->map[num].num = dst_num;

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
            // Raw: still encoded with its filters, but decrypted.
            data = pdf_load_raw_stream_number(ctx, job->src, num);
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

void fill_dict(CopyJob* job, pdf_obj* dst_dict, pdf_obj* src_dict, int src_num) {
    fz_context* ctx = job->ctx;
    const int is_stream = src_num && pdf_obj_num_is_stream(ctx, job->src, src_num);
    const int is_field = src_num && in_range(job, src_num) && job->field_stamp[src_num] == job->stamp;
    const int n = pdf_dict_len(ctx, src_dict);
    for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, src_dict, i);
        pdf_obj* val = pdf_dict_get_val(ctx, src_dict, i);
        if (is_stream && pdf_name_eq(ctx, key, PDF_NAME(Length))) continue;  // set from the data
        if (is_field && pdf_name_eq(ctx, key, PDF_NAME(Kids)) && pdf_is_array(ctx, val)) {
            pdf_obj* kids = pdf_dict_put_array(ctx, dst_dict, key, pdf_array_len(ctx, val));
            fill_field_kids(job, kids, val);
            continue;
        }
        put_copy(job, dst_dict, key, val);
    }
}

void fill_array(CopyJob* job, pdf_obj* dst_array, pdf_obj* src_array) {
    fz_context* ctx = job->ctx;
    const int n = pdf_array_len(ctx, src_array);
    for (int i = 0; i < n; ++i) push_copy(job, dst_array, pdf_array_get(ctx, src_array, i));
}

// Puts a copy of `val` under `key`; a value that is left out leaves the key out.
void put_copy(CopyJob* job, pdf_obj* dict, pdf_obj* key, pdf_obj* val) {
    fz_context* ctx = job->ctx;
    if (pdf_is_indirect(ctx, val)) {
        pdf_obj* ref = copy_ref(job, val);
        if (ref) pdf_dict_put_drop(ctx, dict, key, ref);
    } else if (pdf_is_dict(ctx, val)) {
        fill_dict(job, pdf_dict_put_dict(ctx, dict, key, pdf_dict_len(ctx, val)), val, 0);
    } else if (pdf_is_array(ctx, val)) {
        fill_array(job, pdf_dict_put_array(ctx, dict, key, pdf_array_len(ctx, val)), val);
    } else {
        pdf_dict_put(ctx, dict, key, val);
    }
}

// Appends a copy of `val`; a reference that is left out becomes null, so that
// positions in arrays such as destinations keep their meaning. Inside the
// optional-content properties, left-out groups are dropped instead.
void push_copy(CopyJob* job, pdf_obj* array, pdf_obj* val) {
    fz_context* ctx = job->ctx;
    if (pdf_is_indirect(ctx, val)) {
        pdf_obj* ref = copy_ref(job, val);
        if (ref)
            pdf_array_push_drop(ctx, array, ref);
        else if (!job->copying_oc_properties)
            pdf_array_push(ctx, array, PDF_NULL);
    } else if (pdf_is_dict(ctx, val)) {
        fill_dict(job, pdf_array_push_dict(ctx, array, pdf_dict_len(ctx, val)), val, 0);
    } else if (pdf_is_array(ctx, val)) {
        fill_array(job, pdf_array_push_array(ctx, array, pdf_array_len(ctx, val)), val);
    } else {
        pdf_array_push(ctx, array, val);
    }
}

// Looks a named destination up in both places a document may keep them: the
// name tree under /Names /Dests and the older /Dests dictionary. (MuPDF's own
// lookup consults only the first of them that exists.)
pdf_obj* named_destination(fz_context* ctx, pdf_document* src, pdf_obj* name) {
    pdf_obj* found = pdf_lookup_name(ctx, src, PDF_NAME(Dests), name);
    if (found) return found;
    pdf_obj* dests = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, src), PDF_NAME(Root)), PDF_NAME(Dests));
    if (pdf_is_name(ctx, name)) return pdf_dict_get(ctx, dests, name);
    return pdf_dict_gets(ctx, dests, pdf_to_str_buf(ctx, name));
}

// Where a link annotation leads.
struct LinkTarget {
    int has_dest;     // it has a destination (in /Dest or in a GoTo action)
    int in_action;    // ... held in its GoTo action
    int named;        // ... given by name, resolved below
    pdf_obj* dest;    // the explicit destination array, NULL when unresolvable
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
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) {
        target.named = 1;
        dest = named_destination(ctx, src, dest);
    }
    if (pdf_is_dict(ctx, dest)) dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    target.dest = pdf_is_array(ctx, dest) ? dest : NULL;
    return target;
}

// Copies the page's annotations into `dst_annots`. Links that lead to another
// page, or nowhere, are left out; links to a place on this page keep working,
// with a named destination written out as an explicit one, because the
// document's name tree does not come along.
void copy_annotations(CopyJob* job, pdf_obj* dst_annots, pdf_obj* src_annots, int src_page_num) {
    fz_context* ctx = job->ctx;
    const int n = pdf_array_len(ctx, src_annots);
    for (int i = 0; i < n; ++i) {
        pdf_obj* annot = pdf_array_get(ctx, src_annots, i);
        if (!pdf_is_dict(ctx, annot)) continue;
        LinkTarget target = {0, 0, 0, NULL};
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Link))) {
            target = link_target(ctx, job->src, annot);
            if (target.has_dest && (!target.dest || src_page_num <= 0 ||
                                    pdf_to_num(ctx, pdf_array_get(ctx, target.dest, 0)) != src_page_num))
                continue;
        }
        const int before = pdf_array_len(ctx, dst_annots);
        push_copy(job, dst_annots, annot);
        if (!target.named || pdf_array_len(ctx, dst_annots) == before) continue;
        pdf_obj* copy = pdf_array_get(ctx, dst_annots, before);
        if (target.in_action) copy = pdf_dict_get(ctx, copy, PDF_NAME(A));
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
            job->field_stamp[num] = job->stamp;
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

    pdf_obj* lang = pdf_dict_get(ctx, src_root, PDF_NAME(Lang));
    if (lang) put_copy(job, dst_root, PDF_NAME(Lang), lang);

    pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, job->src), PDF_NAME(Info));
    if (pdf_is_dict(ctx, info)) put_copy(job, dst_trailer, PDF_NAME(Info), info);
}

// ---------------------------------------------------------------------------
// Shared resources. Many producers give every page one resource dictionary
// that holds the fonts and images of the whole document; copied as it is, it
// would put all of them into every page file. For such pages only the
// resources that the page's content names are copied.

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

// Copies the page's resources into `page`: all of them, or, when the
// dictionary is shared with other pages, those the page's content names.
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

// Builds page `src_page` of the source as the only page of `job->dst`.
void copy_page(CopyJob* job, pdf_obj* src_page) {
    fz_context* ctx = job->ctx;
    static pdf_obj* const inherited[] = {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
    const int src_page_num = page_object_number(ctx, src_page);
    pdf_obj* roots = NULL;
    pdf_obj* page_ref = NULL;
    fz_var(roots);
    fz_var(page_ref);
    fz_try(ctx) {
        const int page_num = pdf_create_object(ctx, job->dst);
        pdf_obj* page = pdf_new_dict(ctx, job->dst, pdf_dict_len(ctx, src_page) + 4);
        pdf_update_object(ctx, job->dst, page_num, page);
        pdf_drop_obj(ctx, page);
        // References to the source page now lead to the new one.
        if (in_range(job, src_page_num)) {
            job->map[src_page_num].stamp = job->stamp;
            job->map[src_page_num].num = page_num;
        }

        pdf_obj* annots = pdf_dict_get(ctx, src_page, PDF_NAME(Annots));
        roots = pdf_new_array(ctx, job->src, 4);
        mark_fields(job, annots, roots);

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

        page_ref = pdf_new_indirect(ctx, job->dst, page_num, 0);
        pdf_insert_page(ctx, job->dst, -1, page_ref);
        copy_catalog_entries(job, pdf_dict_get(ctx, pdf_trailer(ctx, job->src), PDF_NAME(Root)), roots);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, page_ref);
        pdf_drop_obj(ctx, roots);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// Collects the pages under `node` into `pages` in document order, marking
// each page and page-tree node as never to be copied. The walk tolerates the
// damage found in real files: loops (a node is visited once), pages stored as
// direct objects, and nodes without /Type.
void collect_pages(fz_context* ctx, pdf_obj* node, int depth, pdf_obj* pages, unsigned char* never_copy,
                   int* resource_users, int len) {
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (!pdf_is_dict(ctx, kid)) continue;
        const int num = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
        if (num > 0 && num < len) {
            if (never_copy[num] & kNeverCopy) continue;
            never_copy[num] |= kNeverCopy;
        }
        pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
        const int is_node = pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
                            (pdf_is_array(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Kids))) &&
                             !pdf_name_eq(ctx, type, PDF_NAME(Page)));
        if (is_node) {
            if (depth < 4096) collect_pages(ctx, kid, depth + 1, pages, never_copy, resource_users, len);
            continue;
        }
        pdf_array_push(ctx, pages, kid);
        const int resources = pdf_to_num(ctx, pdf_dict_get_inheritable(ctx, kid, PDF_NAME(Resources)));
        if (resources > 0 && resources < len) ++resource_users[resources];
    }
}

// Lists the document's pages once, for trees MuPDF will not index itself,
// and marks what a page copy must never bring along: every page, every
// page-tree node, the catalog and the structure tree root.
void index_document(fz_context* ctx, pdf_document* doc, pdf_obj* pages, unsigned char* never_copy,
                    int* resource_users, int len) {
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* tree = pdf_dict_get(ctx, root, PDF_NAME(Pages));
    const int marks[] = {pdf_to_num(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root))),
                         pdf_to_num(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages))),
                         pdf_to_num(ctx, pdf_dict_gets(ctx, root, "StructTreeRoot"))};
    for (int num : marks)
        if (num > 0 && num < len) never_copy[num] |= kNeverCopy;
    collect_pages(ctx, tree, 0, pages, never_copy, resource_users, len);
}

}  // namespace

struct PdfSource::State {
    Context context;
    pdf_document* doc = nullptr;
    pdf_obj* pages = nullptr;  // the pages as the tree holds them, from our own walk
    int page_count = 0;
    int stamp = 0;
    std::vector<MapEntry> map;
    std::vector<unsigned char> never_copy;
    std::vector<int> resource_users;
    std::vector<int> field_stamp;

    ~State() {
        pdf_drop_obj(context.ctx, pages);
        pdf_drop_document(context.ctx, doc);
    }

    bool list_is_complete() const { return pages && pdf_array_len(context.ctx, pages) == page_count; }

    // Sizes the per-object tables to the cross-reference table as it is now
    // and walks the page tree again.
    void index() {
        fz_context* ctx = context.ctx;
        int len = 0;
        guarded(ctx, [&] { len = pdf_xref_len(ctx, doc); });
        map.assign(static_cast<size_t>(len), MapEntry{0, 0});
        never_copy.assign(static_cast<size_t>(len), 0);
        resource_users.assign(static_cast<size_t>(len), 0);
        field_stamp.assign(static_cast<size_t>(len), 0);
        guarded(ctx, [&] {
            pdf_drop_obj(ctx, pages);
            pages = NULL;
            pages = pdf_new_array(ctx, doc, page_count < len ? page_count : len);
            index_document(ctx, doc, pages, never_copy.data(), resource_users.data(), len);
        });
    }
};

PdfSource::PdfSource(const std::string& path) : state_(std::make_unique<State>()) {
    State& s = *state_;
    fz_context* ctx = s.context.ctx;
    s.doc = open_pdf(ctx, path);
    guarded(ctx, [&] { s.page_count = pdf_count_pages(ctx, s.doc); });
    if (s.page_count < 0) throw SplitError(SplitError::Kind::Pdf, "invalid page count in the page tree");
    // Where our list and the tree's count disagree (a page listed twice, a
    // kid that is missing), pages are looked up one by one as MuPDF numbers
    // them, which walks the tree each time but only for such damaged trees.
    s.index();
}

PdfSource::~PdfSource() = default;

int PdfSource::page_count() const { return state_->page_count; }

PageFile PdfSource::page_file(int index) {
    for (int attempt = 0;; ++attempt) {
        PageFile file;
        // A repair that MuPDF ran while this page was copied may have found
        // objects past the end of the tables: index again and copy the page
        // once more, so nothing it needs is left out.
        if (copy_page_file(index, &file) || attempt > 0) return file;
        state_->index();
    }
}

bool PdfSource::copy_page_file(int index, PageFile* file) {
    State& s = *state_;
    fz_context* ctx = s.context.ctx;
    pdf_document* dst = nullptr;
    fz_buffer* data = nullptr;
    fz_output* out = nullptr;
    ++s.stamp;
    CopyJob job{ctx,
                s.doc,
                nullptr,
                s.map.data(),
                s.never_copy.data(),
                s.resource_users.data(),
                s.field_stamp.data(),
                static_cast<int>(s.map.size()),
                s.stamp,
                0,
                0,
                0,
                0};
    const bool use_list = s.list_is_complete();
    bool failed = false;
    fz_var(dst);
    fz_var(data);
    fz_var(out);
    fz_try(ctx) {
        // Our list where it agrees with the tree's count, else MuPDF's lookup.
        pdf_obj* src_page = use_list ? pdf_array_get(ctx, s.pages, index) : pdf_lookup_page_obj(ctx, s.doc, index);
        dst = pdf_create_document(ctx);
        job.dst = dst;
        copy_page(&job, src_page);
        data = fz_new_buffer(ctx, 256 * 1024);
        out = fz_new_output_with_buffer(ctx, data);
        pdf_write_document(ctx, dst, out, nullptr);  // MuPDF's default save settings
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        pdf_drop_document(ctx, dst);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) {
        fz_drop_buffer(ctx, data);
        throw SplitError(SplitError::Kind::Pdf, fz_caught_message(ctx));
    }
    // Hand the buffer's storage over instead of copying it.
    unsigned char* bytes = nullptr;
    file->size = fz_buffer_extract(ctx, data, &bytes);
    file->bytes.reset(bytes);
    fz_drop_buffer(ctx, data);
    return !job.xref_grew;
}

int count_pdf_pages_in(const std::string& path) {
    Context context;
    fz_context* ctx = context.ctx;
    pdf_document* doc = open_pdf(ctx, path);
    int pages = 0;
    bool failed = false;
    fz_var(pages);
    fz_try(ctx) { pages = pdf_count_pages(ctx, doc); }
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    fz_catch(ctx) { failed = true; }
    if (failed) throw SplitError(SplitError::Kind::Pdf, fz_caught_message(ctx));
    return pages;
}

}  // namespace quirewell
