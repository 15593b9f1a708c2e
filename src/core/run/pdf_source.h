#pragma once

#include <memory>
#include <string>
#include <vector>

#include "copy/page_file.h"
#include "quirewell/split_plan.h"

namespace quirewell {

namespace internal {
class SourceDocument;
}

// The engine's only window onto MuPDF, which stays inside internal/. Each
// object has its own MuPDF context, so objects on different threads share
// nothing; one object is used by one thread at a time.
class PdfSource {
public:
    // Opens the PDF at `path`, with `password` when it needs one. Throws
    // SplitError: FileNotFound, FileSystem, NotPdf, PasswordProtected,
    // WrongPassword or Damaged, each with a message for people.
    PdfSource(const std::string& path, const std::string& password);
    ~PdfSource();
    PdfSource(const PdfSource&) = delete;
    PdfSource& operator=(const PdfSource&) = delete;

    int page_count() const;

    // How the pages of a damaged file were found, one sentence each for
    // "Warning: "; empty for a sound file.
    const std::vector<std::string>& warnings() const;

    // A second reader of the same open file, with its own MuPDF context, for
    // building pages on another thread. It takes over this reader's page
    // index, so this one must not be in use meanwhile. Null when the file's
    // cross-reference tables are too large to hold twice (a file naming
    // objects in the millions): this reader then does the work alone.
    // Throws SplitError as the constructor does, or InputChanged.
    std::unique_ptr<PdfSource> another_reader() const;

    // Returns a complete one-page PDF holding page `index` (from 0). The page
    // keeps its annotations, form fields, links to places on itself and web
    // links, optional content and the document's Info; links to other pages
    // stay, but lead nowhere. A source that needs a password gives encrypted pages
    // unless `options.decrypt`; the embedded fonts keep only the glyphs the
    // page draws when `options.subset_fonts`. Throws SplitError: Damaged, naming the page, or
    // InputChanged when the file changed underneath.
    PageFile page_file(int index, const PageOptions& options);

    // Returns a complete PDF of pages `first` to `last` (from 0), each kept
    // as page_file() keeps it, the objects they share stored once; links and
    // bookmarks to its own pages keep working. With `options.outline` it
    // carries the bookmarks that lead to its pages (call read_outline()
    // first). Throws as page_file() does.
    PageFile part_file(int first, int last, const PageOptions& options);

    // Reads the source's bookmarks, once; readers made later by
    // another_reader() share them. Throws SplitError (Damaged) when MuPDF
    // cannot read them.
    void read_outline();

    // The source's bookmarks in document order, titles in UTF-8, each with
    // the page it leads to (none when it leads nowhere or into another file).
    std::vector<Bookmark> bookmarks();

    // Throws SplitError (InputChanged) when the file changed since it was opened.
    void check_unchanged() const;

private:
    explicit PdfSource(std::unique_ptr<internal::SourceDocument> document);
    std::unique_ptr<internal::SourceDocument> document_;
};

// Returns the page count of the PDF at `path` without preparing it for a
// split, once its first page was loaded as a split loads it. Throws
// SplitError as PdfSource's constructor does, or Damaged (naming page 1)
// when the first page cannot be loaded.
int count_pdf_pages_in(const std::string& path, const std::string& password);

}  // namespace quirewell
