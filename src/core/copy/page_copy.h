#pragma once

#include <mupdf/pdf.h>

#include "copy/copy_job.h"

namespace quirewell::internal {

// A page file, or a part file of several pages, is built in five steps, all
// with one job (one stamp), so what the pages share is copied once:
// create_pages(), mark_page_fields() for every page, copy_page_body() for
// every page in order, insert_pages(), then copy_document_entries(). Each may longjmp; call
// only inside guarded().

// Creates the new document's page objects for `count` source pages, empty,
// so that references to any of them (links, annotations' /P, bookmarks) lead
// to the new pages. Fills `page_nums` with their object numbers.
void create_pages(CopyJob* job, pdf_obj* const* src_pages, int count, int* page_nums);

// Marks the form fields that lead to widgets on `src_page` and adds the top
// fields of their chains to `roots`, an array of the source document.
void mark_page_fields(CopyJob* job, pdf_obj* src_page, pdf_obj* roots);

// Fills the new page `page_num` from `src_page`: the page dictionary with what it inherits, its resources
// (trimmed to job->used_names when set), its annotations with the links that
// lead to pages of the new file; the others lose their destination.
void copy_page_body(CopyJob* job, pdf_obj* src_page, int page_num);

// Makes the `count` new pages `page_nums` the new document's pages, in order.
void insert_pages(CopyJob* job, const int* page_nums, int count);

// Adds the catalog entries that apply to the pages copied: the form with
// the fields in `roots`, optional content, the page labels of the source
// pages job->first_index onwards, the language and the document's Info.
void copy_document_entries(CopyJob* job, pdf_obj* roots);

// True when an entry of the page's resources refers to an object that is
// missing or unreadable. May longjmp; call only inside guarded().
int has_lost_resource(CopyJob* job, pdf_obj* src_page);

// What of the page's own objects is missing or unreadable, in words: its
// content streams, its resource dictionary, or a resource its content names
// (job->used_names; when that is not set, any lost resource counts). NULL
// when the page is whole. May longjmp; call only inside guarded().
const char* missing_page_part(CopyJob* job, pdf_obj* src_page);

}  // namespace quirewell::internal
