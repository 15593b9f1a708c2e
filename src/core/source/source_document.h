#pragma once

#include <mupdf/pdf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/guard.h"
#include "quirewell/split_plan.h"
#include "source/outline.h"
#include "source/page_index.h"
#include "source/source_file.h"

namespace quirewell::internal {

// The reader of one source PDF, with its own MuPDF context: it opens and
// authenticates the file, finds its pages (repairing what it can), and
// answers what the file holds: pages, bookmarks, how it is encrypted. The
// split, the count and the thumbnails all open files through it. Writing
// pages out is PartWriter's (copy/part_writer.h). Not for use by two threads
// at once.
class SourceDocument {
public:
    // Opens the PDF at `path`. A file that needs a password is opened with
    // `password`. Throws SplitError: FileNotFound, FileSystem (cannot be
    // opened), NotPdf (not a regular file, empty, or not a PDF),
    // PasswordProtected (needs a password, none given), WrongPassword, or
    // Damaged (MuPDF cannot read it even after repair).
    // With Use::CountPages, only page_count() may be used: a large file
    // whose page tree's own count is plausible is then not indexed.
    // With Use::Draw, the reader is for drawing pages (DrawingDocument): it
    // keeps as much of what MuPDF loaded as the window does, and finds its
    // pages only when index_pages() is called.
    // A file whose cross-reference tables would take MuPDF more than
    // `xref_limit` bytes is refused (Damaged), before MuPDF builds them
    // where it can be told from the file's sections, else as soon as MuPDF
    // asks for more than that at once while it builds them. The limit is
    // budgets::xref_bytes_limit() of the file's size unless one is given.
    enum class Use { Split, CountPages, Draw };
    static constexpr std::uint64_t kXrefLimitOfFile = 0;
    SourceDocument(const std::string& path, const std::string& password, Use use = Use::Split,
                   std::uint64_t xref_limit = kXrefLimitOfFile);
    // A second reader of the file `other` has open, with a context of its
    // own, so two threads can copy pages of one source at once. Takes over
    // the page index of `other`, which must not be in use meanwhile. Throws
    // SplitError as the constructor above, or InputChanged.
    struct SameFile {};
    SourceDocument(const SourceDocument& other, SameFile);
    ~SourceDocument();
    SourceDocument(const SourceDocument&) = delete;
    SourceDocument& operator=(const SourceDocument&) = delete;

    int page_count() const { return page_count_; }

    // Finds the pages of a reader made with Use::Draw as a split finds them;
    // page_count() and pages() then hold them. Throws SplitError (Damaged)
    // as the constructor does.
    void index_pages() { find_pages(nullptr); }
    // What a drawing of the pages uses: the reader's context and document,
    // and its pages in the order a split numbers them, as an array of page
    // objects (null for a page that cannot be read). The same walk of the
    // page tree gives both, so the page drawn as N is the page split as N.
    fz_context* context() const { return context_.get(); }
    pdf_document* document() const { return doc_; }
    pdf_obj* pages() const { return pages_; }
    bool unchanged() const { return file_.unchanged(); }

    // The bytes MuPDF's cross-reference tables of this reader took when it
    // was last checked.
    std::uint64_t xref_bytes() const { return xref_bytes_; }
    // False when the file's tables are too large to keep twice (another
    // reader would repeat them): a split then uses this reader alone.
    bool may_open_twice() const { return xref_bytes_ <= budgets::kSecondReaderXrefBytes; }

    // What a person should know of how the pages were found in a damaged
    // file, one sentence each (without a final stop), to be shown after
    // "Warning: ": the cross-reference table had to be rebuilt, the page tree
    // loops, or it was lost and the pages were taken from the page objects in
    // the file. Empty for a sound file.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Throws SplitError (InputChanged) when the file changed since it was
    // opened: the pages copied from it may then be wrong.
    void check_unchanged() const;

    // The file's name, for messages.
    const std::string& name() const { return name_; }

    // True when the pages were walked (a split's reader, or after
    // index_pages()); false for a count taken from the tree's own /Count.
    bool pages_walked() const { return pages_ != nullptr; }

    // The object of page `index` (from 0), from the walk of the tree, or
    // looked up through the tree's counts when it was not walked. Throws
    // SplitError (Damaged, naming the page) when it is not a page.
    pdf_obj* page_object(int index);

    // Turns a page that cannot be read or copied into the error a person
    // reads: InputChanged when the file changed meanwhile, else Damaged,
    // naming page `index` (from 0) and `detail`.
    [[noreturn]] void page_failure(int index, const std::string& detail) const;

    // What the walk of the page tree marked, for copying pages.
    const PageIndex& index() const { return index_; }
    // Sizes the page index to the cross-reference table as it is now and
    // lists the pages again, after MuPDF repaired the file in the middle of
    // a copy and found objects past the index. Throws SplitError (Damaged).
    void refresh_index() { reindex(); }

    // How a source that needs a password is encrypted: what its pages are
    // encrypted with. Empty passwords for a source that needs none.
    struct Encryption {
        std::string user_password;
        std::string owner_password;  // the owner's, or a random one nobody knows
        int permissions = 0;
    };
    const Encryption& encryption() const { return encryption_; }

    // Reads the source's outline, once; readers made from this one later
    // share it. Throws SplitError when MuPDF fails.
    void read_outline();

    // The source's bookmarks in document order, with the page each leads
    // to. Reads the outline when it was not read yet.
    std::vector<Bookmark> bookmarks();
    // The outline read by read_outline(); null before.
    const std::shared_ptr<const Outline>& outline() const { return outline_; }

private:
    // Takes the page tree's own count when the file is large and the count
    // plausible; false when the pages must be walked.
    bool take_plausible_count();
    // Checks the password, counts the pages and indexes the document; with
    // Use::CountPages, a plausible count from the tree ends it there. The
    // index comes from `index_from`, a reader of the same file, when it can.
    void prepare(const std::string& password, const SourceDocument* index_from, Use use);
    // Finds the pages: those of the page tree, after rebuilding the
    // cross-reference table when the tree leads to no page or to pages that
    // cannot be read; when the tree holds none, the page objects in the file.
    // Notes in warnings_ what was damaged. Throws SplitError (Damaged) when
    // the file has page objects but no catalog to make a document of them.
    void find_pages(const SourceDocument* index_from);
    // Has MuPDF rebuild the cross-reference table by reading the whole file,
    // as it does itself when it meets damage while opening a file. Throws
    // SplitError (Damaged) when that fails.
    void rebuild_xref();
    // Runs `body` (MuPDF calls that may build or repair the cross-reference
    // tables; may longjmp) with no single allocation above the file's limit.
    // Throws SplitError: Damaged, as check_xref_size() does, when MuPDF asked
    // for more; else as guarded() with `kind`.
    template <typename Body>
    void building_tables(Body&& body, SplitError::Kind kind = SplitError::Kind::Pdf);
    // Takes over the index of `other`, a reader of the same bytes, without
    // walking the page tree again; false when it cannot.
    bool take_index(const SourceDocument& other);
    void release();
    // Notes what MuPDF's cross-reference tables take now. Throws SplitError
    // (Damaged) when that is more than the limit, as after a repair that
    // found objects numbered in the millions.
    void check_xref_size();
    // Sizes the page index to the cross-reference table as it is now
    // and lists the pages again: the page tree's, or, when it holds none, the
    // page objects in the file. Returns what the walk of the tree found.
    TreeWalk reindex();

    std::string name_;  // the file's name, for messages
    SourceFile file_;
    Context context_;
    pdf_document* doc_ = nullptr;
    pdf_obj* pages_ = nullptr;  // the pages as the tree holds them, from our own walk
    int page_count_ = 0;
    bool pages_from_objects_ = false;  // the tree held none: the page objects in the file
    bool rebuilt_xref_ = false;        // by rebuild_xref()
    bool gave_attributes_ = false;     // pages were given the attributes they inherit
    std::vector<std::string> warnings_;
    PageIndex index_;
    std::shared_ptr<const Outline> outline_;  // shared by the readers of one split
    Encryption encryption_;
    std::uint64_t xref_limit_;
    std::uint64_t xref_bytes_ = 0;
};

}  // namespace quirewell::internal
