#pragma once

#include <memory>
#include <string>
#include <vector>

#include "content/page_ink.h"
#include "content/page_text.h"
#include "copy/page_file.h"
#include "quirewell/split_plan.h"

namespace quirewell {

namespace internal {
class SourceDocument;
class PartWriter;
}  // namespace internal

// What a split sees of one source: its reader (source/source_document.h)
// and a writer of its pages (copy/part_writer.h), which state what each call
// does and throws; MuPDF stays behind them. Each object has its own MuPDF
// context, so objects on different threads share nothing; one object is
// used by one thread at a time.
class PdfSource {
public:
    // Opens the PDF at `path`, with `password` when it needs one, as
    // SourceDocument does.
    PdfSource(const std::string& path, const std::string& password);
    ~PdfSource();
    PdfSource(const PdfSource&) = delete;
    PdfSource& operator=(const PdfSource&) = delete;

    int page_count() const;
    const std::vector<std::string>& warnings() const;

    // A second reader of the same open file, with its own MuPDF context, for
    // building pages on another thread. It takes over this reader's page
    // index, so this one must not be in use meanwhile. Null when the file's
    // cross-reference tables are too large to hold twice (a file naming
    // objects in the millions): this reader then does the work alone.
    // Throws SplitError as the constructor does, or InputChanged.
    std::unique_ptr<PdfSource> another_reader() const;

    PageFile page_file(int index, const PageOptions& options);
    PageFile part_file(int first, int last, const PageOptions& options);
    void read_outline();
    std::vector<Bookmark> bookmarks();
    void check_unchanged() const;
    // Whether page `index` (from 0) shows anything (content/page_ink.h).
    internal::PageInk page_ink(int index);
    // Page `index`'s text (content/page_text.h), read by this reader.
    internal::PageText page_text(int index);
    // A reader of the text of the same file (content/page_text.h), which
    // takes over this reader's page index as another_reader() does. Null
    // when the file's tables are too large to hold twice. Throws SplitError.
    std::unique_ptr<internal::TextReader> text_reader() const;

private:
    explicit PdfSource(std::unique_ptr<internal::SourceDocument> document);
    std::unique_ptr<internal::SourceDocument> document_;
    std::unique_ptr<internal::PartWriter> writer_;
};

// Returns the page count of the PDF at `path` without preparing it for a
// split, once its first page was loaded as a split loads it. Throws
// SplitError as PdfSource's constructor does, or Damaged (naming page 1)
// when the first page cannot be loaded.
int count_pdf_pages_in(const std::string& path, const std::string& password);

}  // namespace quirewell
