/*
 * Joins a document reader and a page writer into one object and passes calls on to whichever does
 * the work. The writer is built on the document, and further readers are made from the same
 * document rather than from its path. Counting pages goes round this object and uses a document
 * opened for that purpose alone.
 */
#include "run/pdf_source.h"

#include <utility>

#include "copy/part_writer.h"
#include "source/source_document.h"

namespace quirewell {

PdfSource::PdfSource(const std::string& path, const std::string& password)
    : PdfSource(std::make_unique<internal::SourceDocument>(path, password)) {}

// Members are initialised in the order they are declared, so document_ must stay declared before
// writer_, which is built from it; destruction then takes the writer first.
PdfSource::PdfSource(std::unique_ptr<internal::SourceDocument> document)
    : document_(std::move(document)), writer_(std::make_unique<internal::PartWriter>(*document_)) {}

// Defined here, where both held types are complete, as unique_ptr needs in order to delete them.
PdfSource::~PdfSource() = default;

std::unique_ptr<PdfSource> PdfSource::another_reader() const {
    if (!document_->may_open_twice()) return nullptr;
    // Uses new because make_unique cannot reach the private constructor.
    return std::unique_ptr<PdfSource>(new PdfSource(
        std::make_unique<internal::SourceDocument>(*document_, internal::SourceDocument::SameFile{})));
}

int PdfSource::page_count() const { return document_->page_count(); }

const std::vector<std::string>& PdfSource::warnings() const { return document_->warnings(); }

PageFile PdfSource::page_file(int index, const PageOptions& options) { return writer_->page_file(index, options); }

PageFile PdfSource::part_file(int first, int last, const PageOptions& options) {
    return writer_->part_file(first, last, options);
}

void PdfSource::read_outline() { document_->read_outline(); }

std::vector<Bookmark> PdfSource::bookmarks() { return document_->bookmarks(); }

void PdfSource::check_unchanged() const { document_->check_unchanged(); }

internal::PageInk PdfSource::page_ink(int index) { return internal::page_ink(*document_, index); }

internal::PageText PdfSource::page_text(int index) { return internal::page_text(*document_, index); }

std::unique_ptr<internal::TextReader> PdfSource::text_reader() const {
    if (!document_->may_open_twice()) return nullptr;
    return std::make_unique<internal::TextReader>(*document_);
}

int count_pdf_pages_in(const std::string& path, const std::string& password) {
    internal::SourceDocument document(path, password, internal::SourceDocument::Use::CountPages);
    // A file whose first page cannot be loaded (the start of a download)
    // would fail its split at once: it fails here instead.
    internal::PartWriter(document).check_first_page();
    return document.page_count();
}

}  // namespace quirewell
