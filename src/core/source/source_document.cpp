#include "source/source_document.h"

#include <sys/stat.h>

#include <cstring>
#include <random>
#include <utility>

#include "base/budgets.h"
#include "source/empty_owner_password.h"
#include "source/file_stream.h"
#include "quirewell/output_naming.h"
#include "source/page_index.h"
#include "quirewell/split_plan.h"
#include "source/xref_extent.h"

namespace quirewell::internal {

namespace {

// A password of random letters that nobody knows, so that the owner rights of
// a page file cannot be had with the user password alone.
std::string random_password() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string password;
    for (int i = 0; i < 32; ++i) password += kLetters[random() % (sizeof kLetters - 1)];
    return password;
}

// The document in `file`; reports what MuPDF says of a file it cannot read
// in the words of `name`. A file whose cross-reference tables would take
// more than `xref_limit` bytes is refused (Damaged) before MuPDF builds them
// when its sections or its objects tell, else as soon as MuPDF asks for more
// at once, or has opened it. A limit of SourceDocument::kXrefLimitOfFile is
// set to the one for the file's size.
pdf_document* open_pdf(Context& context, const SourceFile& file, const std::string& name,
                       std::uint64_t& xref_limit) {
    fz_context* ctx = context.get();
    const int fd = file.duplicate();
    if (xref_limit == SourceDocument::kXrefLimitOfFile) {
        struct stat st {};
        xref_limit = fstat(fd, &st) == 0 ? budgets::xref_bytes_limit(static_cast<std::uint64_t>(st.st_size))
                                         : budgets::kXrefBytesLimit;
    }
    pdf_document* doc = nullptr;
    XrefExtent extent;
    bool failed = false;
    AllocationCap cap(context, xref_limit);
    fz_var(doc);
    fz_try(ctx) { doc = open_document(ctx, fd, xref_limit, &extent); }
    fz_catch(ctx) { failed = true; }
    if (cap.refused()) {
        pdf_drop_document(ctx, doc);
        throw SplitError(SplitError::Kind::Damaged, xref_allocation_refusal(name, cap.refused(), xref_limit));
    }
    if (failed) {
        const std::string detail = fz_caught_message(ctx);
        if (!file.has_pdf_header())
            throw SplitError(SplitError::Kind::NotPdf, name + " is not a PDF file (" + detail + ")");
        throw SplitError(SplitError::Kind::Damaged, name + " is damaged and cannot be read (" + detail + ")");
    }
    if (!doc && extent.fill_bytes > budgets::kXrefFillBytes)
        throw SplitError(SplitError::Kind::Damaged, xref_fill_refusal(name, extent));
    if (!doc)
        throw SplitError(SplitError::Kind::Damaged,
                         xref_refusal(name, xref_bytes(extent), xref_limit, extent.highest, extent.entries,
                                      extent.rebuilt));
    return doc;
}

struct Access {
    bool needs_password = false;
    bool owner = false;  // the password given is the owner's
    int permissions = 0;
};

// Checks `password` against a document that needs one. Throws SplitError
// PasswordProtected or WrongPassword.
Access authenticate(fz_context* ctx, pdf_document* doc, const std::string& name,
                    const std::string& password) {
    Access access;
    int needs = 0;
    guarded(ctx, [&] { needs = pdf_needs_password(ctx, doc); });
    if (!needs) return access;
    if (password.empty()) {
        // Opened as a file that needs no password, as qpdf and poppler
        // open it. Objects read so far are read again with the key.
        if (opens_with_empty_owner_password(ctx, doc)) {
            guarded(ctx, [&] { pdf_clear_xref(ctx, doc); });
            return access;
        }
        throw SplitError(SplitError::Kind::PasswordProtected, name + " needs a password to open");
    }
    access.needs_password = true;
    int granted = 0;
    guarded(ctx, [&] {
        granted = pdf_authenticate_password(ctx, doc, password.c_str());
        access.permissions = pdf_document_permissions(ctx, doc);
    });
    if (!granted) throw SplitError(SplitError::Kind::WrongPassword, "The password does not open " + name);
    access.owner = (granted & 4) != 0;
    return access;
}

}  // namespace

SourceDocument::SourceDocument(const std::string& path, const std::string& password, Use use,
                               std::uint64_t xref_limit)
    : name_(file_name(path)),
      file_(path),
      context_(use == Use::Draw ? Context::kStoreBytes : Context::kSplitStoreBytes),
      xref_limit_(xref_limit) {
    doc_ = open_pdf(context_, file_, name_, xref_limit_);
    try {
        check_xref_size();
        prepare(password, nullptr, use);
    } catch (...) {
        release();
        throw;
    }
}

SourceDocument::SourceDocument(const SourceDocument& other, SameFile)
    : name_(other.name_),
      file_(other.file_, SourceFile::SameFile{}),
      context_(Context::kSplitStoreBytes),
      outline_(other.outline_),
      xref_limit_(other.xref_limit_) {
    doc_ = open_pdf(context_, file_, name_, xref_limit_);
    try {
        check_xref_size();
        prepare(other.encryption_.user_password, &other, Use::Split);
        // The same bytes give the same pages; anything else means the file
        // changed in between.
        if (page_count_ != other.page_count_ || !file_.unchanged())
            throw SplitError(SplitError::Kind::InputChanged, name_ + " changed while it was being split");
    } catch (...) {
        release();
        throw;
    }
}

template <typename Body>
void SourceDocument::building_tables(Body&& body, SplitError::Kind kind) {
    AllocationCap cap(context_, xref_limit_);
    try {
        guarded(context_.get(), body, kind);
    } catch (const SplitError&) {
        if (!cap.refused()) throw;
    }
    if (cap.refused())
        throw SplitError(SplitError::Kind::Damaged,
                         xref_allocation_refusal(name_, cap.refused(), xref_limit_));
}

void SourceDocument::check_xref_size() {
    fz_context* ctx = context_.get();
    xref_bytes_ = internal::xref_bytes(ctx, doc_);
    if (xref_bytes_ <= xref_limit_) return;
    int highest = 0;
    int in_use = 0;
    guarded(ctx, [&] {
        highest = pdf_xref_len(ctx, doc_);
        in_use = objects_in_use(ctx, doc_);
    });
    throw SplitError(SplitError::Kind::Damaged,
                     xref_refusal(name_, xref_bytes_, xref_limit_, highest, in_use, true));
}

bool SourceDocument::take_plausible_count() {
    // The page tree's own count is read in milliseconds, while walking the
    // tree reads every page object: seconds for a large book, on the window's
    // thread. A large file's count is taken when it is plausible: the file
    // needed no repair and the count does not exceed the file's objects
    // (those in use: a table may name numbers far past them). Otherwise the
    // pages are counted as a split would write them.
    fz_context* ctx = context_.get();
    bool plausible = false;
    // Reading the tree's count may make MuPDF repair the file.
    building_tables([&] {
        const int count = pdf_count_pages(ctx, doc_);
        const int objects = objects_in_use(ctx, doc_);
        plausible = objects > budgets::kWalkAlwaysBelow && !pdf_was_repaired(ctx, doc_) && count >= 0 &&
                    count < objects;
        if (plausible) page_count_ = count;
    });
    return plausible;
}

void SourceDocument::prepare(const std::string& password, const SourceDocument* index_from, Use use) {
    fz_context* ctx = context_.get();
    const Access access = authenticate(ctx, doc_, name_, password);
    if (use == Use::CountPages && take_plausible_count()) return;
    if (use == Use::Draw) return;  // index_pages() finds them
    if (access.needs_password) {
        encryption_.user_password = password;
        encryption_.owner_password = access.owner ? password : random_password();
        encryption_.permissions = access.permissions;
    }
    find_pages(index_from);
}

namespace {

std::string pages_text(int n) { return std::to_string(n) + (n == 1 ? " page" : " pages"); }

}  // namespace

void SourceDocument::find_pages(const SourceDocument* index_from) {
    fz_context* ctx = context_.get();
    if (index_from) {
        // The same bytes, rebuilt the same way, give the same pages. Pages
        // given their inherited attributes are only so in the other reader.
        if (index_from->rebuilt_xref_) rebuild_xref();
        if (!index_from->gave_attributes_ && take_index(*index_from)) {
            page_count_ = pdf_array_len(ctx, pages_);
            return;
        }
    }
    TreeWalk found = reindex();
    int readable = 0;
    int repaired = 0;
    guarded(ctx, [&] {
        readable = pdf_array_len(ctx, pages_) - found.unreadable;
        repaired = pdf_was_repaired(ctx, doc_);
    });
    // A cross-reference table that lists only part of the file (a chain of
    // sections that loops, say) hides objects without MuPDF noticing: the
    // tree then leads to nothing, or to pages that cannot be read.
    bool found_by_rebuilding = false;
    if (!repaired && (pages_from_objects_ || readable == 0 || found.unreadable > 0)) {
        const bool tree_had_pages = !pages_from_objects_;
        rebuild_xref();
        found = reindex();
        int readable_now = 0;
        guarded(ctx, [&] { readable_now = pdf_array_len(ctx, pages_) - found.unreadable; });
        found_by_rebuilding = !pages_from_objects_ && readable_now > (tree_had_pages ? readable : 0);
    }
    page_count_ = pdf_array_len(ctx, pages_);
    gave_attributes_ = found.flattened > 0;
    if (pages_from_objects_) {
        // Without a catalog there is no document to take the pages of; no
        // reader shows any.
        if (!found.has_catalog)
            throw SplitError(
                SplitError::Kind::Damaged,
                name_ + " is damaged: its trailer leads to no document catalog, though it holds " +
                    std::to_string(page_count_) + (page_count_ == 1 ? " page object" : " page objects"));
        warnings_.push_back("the page tree of " + name_ +
                            (found.has_tree ? " is damaged; " : " is missing; ") + pages_text(page_count_) +
                            (page_count_ == 1 ? " was" : " were") +
                            " recovered from the page objects in the file");
        return;
    }
    if (found_by_rebuilding)
        warnings_.push_back("the cross-reference table of " + name_ + " is damaged; " +
                            (page_count_ == 1 ? "its page was" : "its " + pages_text(page_count_) + " were") +
                            " found after rebuilding it");
    if (found.repeated)
        warnings_.push_back("the page tree of " + name_ +
                            " repeats its branches more often than the file could hold; each of its " +
                            pages_text(page_count_) + " was split once");
    if (found.passed_over > 0)
        warnings_.push_back("the page tree of " + name_ + " is damaged: " +
                            (found.passed_over == 1 ? std::string("1 branch loops back into it and was")
                                                    : std::to_string(found.passed_over) +
                                                          " branches loop back into it and were") +
                            " passed over; the " + pages_text(page_count_) + " it holds " +
                            (page_count_ == 1 ? "was" : "were") + " split");
}

void SourceDocument::rebuild_xref() {
    fz_context* ctx = context_.get();
    // The rebuilt table reaches the highest object number in the file.
    XrefExtent found;
    guarded(ctx, [&] { scan_object_headers(ctx, doc_->file, &found); });
    const std::uint64_t bytes = internal::xref_bytes(found);
    if (bytes > xref_limit_)
        throw SplitError(SplitError::Kind::Damaged,
                         xref_refusal(name_, bytes, xref_limit_, found.highest, found.entries, true));
    try {
        building_tables([&] { repair_xref(ctx, doc_); });
    } catch (const SplitError& e) {
        if (e.kind() == SplitError::Kind::Damaged) throw;  // the tables would take too much
        throw SplitError(SplitError::Kind::Damaged,
                         name_ + " is damaged and cannot be read (" + e.what() + ")");
    }
    rebuilt_xref_ = true;
    check_xref_size();
}

SourceDocument::~SourceDocument() { release(); }

void SourceDocument::release() {
    pdf_drop_obj(context_.get(), pages_);
    pages_ = nullptr;
    pdf_drop_document(context_.get(), doc_);
    doc_ = nullptr;
}

void SourceDocument::check_unchanged() const {
    if (!file_.unchanged())
        throw SplitError(SplitError::Kind::InputChanged, name_ + " changed while it was being split");
}

bool SourceDocument::take_index(const SourceDocument& other) {
    fz_context* ctx = context_.get();
    fz_context* other_ctx = other.context_.get();
    int len = 0;
    guarded(ctx, [&] { len = pdf_xref_len(ctx, doc_); });
    if (len != other.index_.len) return false;
    std::vector<int> nums;  // of the pages; 0 for a page that cannot be read
    int pages = 0;
    guarded(other_ctx, [&] { pages = pdf_array_len(other_ctx, other.pages_); });
    for (int i = 0; i < pages; ++i) {
        pdf_obj* page = nullptr;
        guarded(other_ctx, [&] { page = pdf_array_get(other_ctx, other.pages_, i); });
        if (pdf_is_indirect(other_ctx, page))
            nums.push_back(pdf_to_num(other_ctx, page));
        else if (pdf_is_null(other_ctx, page))
            nums.push_back(0);
        else
            return false;  // a page kept directly in the tree: only a walk finds it
    }
    index_ = other.index_;
    guarded(ctx, [&] {
        pdf_drop_obj(ctx, pages_);
        pages_ = NULL;
        pages_ = pdf_new_array(ctx, doc_, pages);
        for (int num : nums) {
            if (num == 0)
                pdf_array_push(ctx, pages_, PDF_NULL);
            else
                pdf_array_push_drop(ctx, pages_, pdf_new_indirect(ctx, doc_, num, 0));
        }
    });
    return true;
}

TreeWalk SourceDocument::reindex() {
    fz_context* ctx = context_.get();
    TreeWalk found = {};
    int from_objects = 0;
    // MuPDF may repair the file while the tree is walked, and the repair can
    // find objects numbered past the tables the walk marks nodes in; the
    // walk is then made again with tables of the repaired size. A repair
    // happens once, so a second walk is enough.
    for (int walks = 0; walks < 2; ++walks) {
        // A repair may have grown MuPDF's tables past what a file may take.
        check_xref_size();
        int len = 0;
        guarded(ctx, [&] { len = pdf_xref_len(ctx, doc_); });
        index_.reset(len);
        found = TreeWalk{};
        from_objects = 0;
        int len_after = 0;
        building_tables([&] {
            pdf_drop_obj(ctx, pages_);
            pages_ = NULL;
            pages_ = pdf_new_array(ctx, doc_, 16);
            index_document(ctx, doc_, pages_, index_.never_copy.get(), index_.resource_users.get(), len,
                           &found);
            if (pdf_array_len(ctx, pages_) == 0)
                from_objects = list_page_objects(ctx, doc_, pages_, index_.never_copy.get(),
                                                 index_.resource_users.get(), len);
            len_after = pdf_xref_len(ctx, doc_);
        });
        if (found.outgrown == 0 || len_after <= len) break;
    }
    check_xref_size();
    pages_from_objects_ = from_objects > 0;
    return found;
}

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
        page_failure(index, e.what());
    }
    return page;
}

void SourceDocument::page_failure(int index, const std::string& detail) const {
    check_unchanged();
    throw SplitError(SplitError::Kind::Damaged, name_ + " is damaged: page " + std::to_string(index + 1) +
                                                     " cannot be read (" + detail + ")");
}

void SourceDocument::read_outline() {
    if (outline_) return;
    outline_ = std::make_shared<const Outline>(Outline::read(context_.get(), doc_, pages_));
}

std::vector<Bookmark> SourceDocument::bookmarks() {
    read_outline();
    std::vector<Bookmark> bookmarks;
    bookmarks.reserve(outline_->entries().size());
    for (const OutlineEntry& entry : outline_->entries()) {
        Bookmark bookmark;
        bookmark.level = entry.level;
        bookmark.title = entry.title;
        if (entry.page >= 0) bookmark.page = entry.page + 1;
        bookmarks.push_back(std::move(bookmark));
    }
    return bookmarks;
}

}  // namespace quirewell::internal
