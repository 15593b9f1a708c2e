#pragma once

#include <mupdf/pdf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "copy/content_names.h"
#include "copy/copy_job.h"
#include "pdf_fonts/font_programs.h"
#include "base/guard.h"
#include "copy/outline.h"
#include "copy/page_file.h"
#include "source/page_index.h"
#include "source/source_file.h"
#include "quirewell/split_plan.h"

namespace quirewell::internal {

// One source PDF, open for copying its pages out one at a time, with its own
// MuPDF context. Not for use by two threads at once.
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
    // where it can be told from the file's sections (see budgets.h).
    enum class Use { Split, CountPages, Draw };
    SourceDocument(const std::string& path, const std::string& password, Use use = Use::Split,
                   std::uint64_t xref_limit = budgets::kXrefBytesLimit);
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
    // was last checked, and what the engine's own tables take.
    std::uint64_t xref_bytes() const { return xref_bytes_; }
    size_t table_bytes() const { return tables_.bytes(); }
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

    // Returns a complete one-page PDF holding page `index` (from 0). The page
    // keeps its annotations, form fields, links to places on itself and web
    // links, optional content and the document's Info; links to other pages
    // are dropped. The pages of a source that needs a password are encrypted
    // with it (AES-256) unless `options.decrypt`. With `options.subset_fonts`
    // the embedded fonts keep only the glyphs the page draws. Streams are
    // compressed and unused objects left out. Throws SplitError (Damaged) with
    // MuPDF's message.
    PageFile page_file(int index, const PageOptions& options);

    // Returns a complete PDF holding pages `first` to `last` (from 0) in
    // order, each as page_file() would keep it; the objects they share are
    // stored once, the fonts keep the glyphs all of them draw, and links and
    // bookmarks that lead to a page of the file keep working. With
    // `options.outline`, the file gets the source's bookmarks that lead to
    // its pages, with the entries above them (read_outline() must have been
    // called). Throws SplitError (Damaged, naming the first page that cannot
    // be read) with MuPDF's message.
    PageFile part_file(int first, int last, const PageOptions& options);

    // Loads the first page as part_file() would before copying it, when the
    // document has pages. Throws SplitError (Damaged, naming page 1) when
    // its object, its content or a resource its content draws with is
    // missing, as in the start of a download. Quick for a large file
    // counted by its tree's own count; when that page cannot be found
    // through the tree's counts, the pages are found as for a split, and
    // page_count() may change.
    void check_first_page();

    // Reads the source's outline, once; readers made from this one later
    // share it. Throws SplitError when MuPDF fails.
    void read_outline();

    // The source's bookmarks in document order, with the page each leads
    // to. Reads the outline when it was not read yet.
    std::vector<Bookmark> bookmarks();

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
    // Takes over the index of `other`, a reader of the same bytes, without
    // walking the page tree again; false when it cannot.
    bool take_index(const SourceDocument& other);
    void release();
    // The object of page `index` (from 0), from the walk of the tree, or
    // looked up through the tree's counts when it was not walked. Throws
    // SplitError (Damaged, naming the page) when it is not a page.
    pdf_obj* page_object(int index);
    // Throws SplitError (Damaged, naming the page) when page `index`, or
    // the content or a resource it draws with, is missing.
    void check_page(int index);
    // One attempt at part_file(); false when the copy may be incomplete
    // because MuPDF repaired the file meanwhile.
    bool copy_part_file(int first, int last, const PageOptions& options, PageFile* file);
    // Notes what MuPDF's cross-reference tables take now. Throws SplitError
    // (Damaged) when that is more than the limit, as after a repair that
    // found objects numbered in the millions.
    void check_xref_size();
    // Sizes the per-object tables to the cross-reference table as it is now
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
    int stamp_ = 0;
    CopyTables tables_;
    ContentNames content_names_;
    SourceNumbers copied_from_;     // of the page file being built
    SourceNumbers later_programs_;  // of the page file being built
    FontPrograms font_programs_;
    std::shared_ptr<const Outline> outline_;  // shared by the readers of one split
    std::vector<unsigned> outline_marks_;     // of Outline::for_part()
    unsigned outline_round_ = 0;
    // Set when the source needs a password: what the page files are
    // encrypted with.
    std::string user_password_;
    std::string owner_password_;
    int permissions_ = 0;
    std::uint64_t xref_limit_;
    std::uint64_t xref_bytes_ = 0;
};

// Returns the page count of the PDF at `path` without preparing it for a
// split, once its first page was loaded (check_first_page()). Throws
// SplitError as SourceDocument's constructor does, or Damaged when the
// first page cannot be loaded.
int count_pages(const std::string& path, const std::string& password);

}  // namespace quirewell::internal
