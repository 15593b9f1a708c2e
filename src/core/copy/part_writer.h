#pragma once

#include <cstddef>
#include <vector>

#include "copy/content_names.h"
#include "copy/copy_job.h"
#include "copy/page_file.h"
#include "pdf_fonts/font_programs.h"
#include "source/source_document.h"

namespace quirewell::internal {

// Writes page files and part files of one source, read through its
// SourceDocument, on the reader's MuPDF context. Keeps the copier's tables
// from one file to the next. Not for use by two threads at once, nor beside
// another writer of the same reader.
class PartWriter {
public:
    explicit PartWriter(SourceDocument& source) : source_(source) {}
    ~PartWriter();
    PartWriter(const PartWriter&) = delete;
    PartWriter& operator=(const PartWriter&) = delete;

    // Returns a complete one-page PDF holding page `index` (from 0). The page
    // keeps its annotations, form fields, web links and links to places on
    // itself, optional content and the document's Info; a link to another
    // page keeps its place and look but leads nowhere. The pages of a source
    // that needs a password are encrypted with it (AES-256) unless
    // `options.decrypt`. With `options.subset_fonts` the embedded fonts keep
    // only the glyphs the page draws. Streams are compressed and unused
    // objects left out. Throws SplitError: Damaged (naming the page, with
    // MuPDF's message), InputChanged when the file changed underneath, or
    // Stopped when `options.cancel` was set.
    PageFile page_file(int index, const PageOptions& options);

    // Returns a complete PDF holding pages `first` to `last` (from 0) in
    // order, each as page_file() would keep it; the objects they share are
    // stored once, the fonts keep the glyphs all of them draw, and links and
    // bookmarks that lead to a page of the file keep working. With
    // `options.outline`, the file gets the source's bookmarks that lead to
    // its pages, with the entries above them (the reader's read_outline()
    // must have been called). Throws as page_file() does, naming the first
    // page that cannot be read.
    PageFile part_file(int first, int last, const PageOptions& options);

    // Loads the first page as part_file() would before copying it, when the
    // document has pages. Throws SplitError (Damaged, naming page 1) when
    // its object, its content or a resource its content draws with is
    // missing, as in the start of a download. Quick for a large file
    // counted by its tree's own count; when that page cannot be found
    // through the tree's counts, the pages are found as for a split, and
    // the reader's page_count() may change.
    void check_first_page();

    // What the engine's own tables take: the reader's page index and this
    // writer's.
    size_t table_bytes() const { return source_.index().bytes() + tables_.bytes(); }

private:
    // One attempt at part_file(); false when the copy may be incomplete
    // because MuPDF repaired the file meanwhile.
    bool copy_part_file(int first, int last, const PageOptions& options, PageFile* file);
    // A copy job for pages `first` onwards, `count` of them, with a new stamp.
    CopyJob start_job(int first, int count, const PageOptions& options);
    // Copies the pages into a new document (job->dst), with their fields,
    // the catalog entries that apply and their outline.
    void copy_pages(CopyJob* job, const std::vector<pdf_obj*>& src_pages, const PageOptions& options);
    // Gives each page the resources its content names, checking first that
    // none it draws with is lost. Throws SplitError as part_file() does.
    void copy_page(CopyJob* job, pdf_obj* src_page, int index, int page_num);
    // Subsets the fonts of job->dst to the glyphs its pages draw, then copies
    // the font programs left whole.
    void subset_fonts(CopyJob* job, const std::vector<pdf_obj*>& src_pages);
    // Writes job->dst out, encrypted as the source is unless the options
    // decrypt it.
    void write_file(CopyJob* job, int first, const PageOptions& options, PageFile* file);
    // Throws SplitError (Damaged, naming the page) when page `index`, or
    // the content or a resource it draws with, is missing.
    void check_page(int index);

    SourceDocument& source_;
    CopyTables tables_;
    int stamp_ = 0;
    ContentNames content_names_;
    SourceNumbers copied_from_;     // of the file being built
    SourceNumbers later_programs_;  // of the file being built
    FontPrograms font_programs_;
    std::vector<unsigned> outline_marks_;  // of Outline::for_part()
    unsigned outline_round_ = 0;
};

}  // namespace quirewell::internal
