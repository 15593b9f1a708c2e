#pragma once

#include <functional>
#include <string>

#include "quirewell/split_plan.h"
#include "quirewell/split_result.h"

namespace quirewell {

using ProgressCallback = std::function<void(int percent)>;

// What a caller may ask of a split beyond the input and the folder.
struct SplitOptions {
    // The password for a source that needs one (UTF-8). Empty: none is tried.
    // It is never logged, shown or written anywhere.
    std::string password;
    // Write the pages of a password-protected source without encryption. By
    // default they are encrypted with AES-256 so that the same password opens
    // them, with the source's permission flags.
    bool decrypt = false;
    // Keep in each page file only the glyphs of its embedded fonts that the
    // page draws. Off: every font program is copied whole.
    bool subset_fonts = true;
    // Asked before each page is written, and under a size limit before each
    // part is built to measure it; true ends the split there with
    // SplitError::Kind::Stopped. Called on the splitting thread.
    std::function<bool()> stop_requested;
    // The parts to write. The default, PlanKind::Pages, is one file per
    // page named "<base>_page_<n>.pdf"; any other kind writes the parts
    // make_split_plan() plans, each file holding its pages in order with
    // the source's bookmarks that lead to them.
    PlanOptions parts;
};

// Splits `input_path` into one single-page PDF per page, written into
// `output_dir` (empty: the default folder beside the input), and returns what
// it did. Calls `progress_callback`, when given, on the calling thread after
// each page is saved, with the percentage from progress_percent().
//
// The pages are those the page tree really holds, whatever its /Count says.
// A damaged file gives the pages that can be found: when the page tree leads
// to no page, or to pages that cannot be read, after MuPDF's cross-reference
// table was rebuilt from the whole file; when the tree holds no page (or is
// gone), the page objects in the file, in the order they stand in it. Such a
// split says how in SplitResult::warnings; so does one that passed over a
// branch of the tree that loops.
//
// Throws SplitError, with a message for people that names the file, before
// any page is written: FileNotFound ("File not found: <input_path>", before
// anything is created); FileSystem when the input cannot be opened or the
// folder cannot be created; NotPdf; PasswordProtected or WrongPassword;
// Damaged when the file cannot be read at all, or holds page objects but no
// document catalog (no reader shows its pages); OverwritesInput when a file
// the split would write is the input itself, under its own name, a hard link
// or a symbolic link (see refuse_to_replace_input()), before the folder is
// made. Later: Damaged naming the first
// page that cannot be read; InputChanged when the file changes underneath;
// FileSystem when a page file cannot be put in place; Stopped when
// options.stop_requested says so. A failure after pages were written says
// which ("Pages 1 to 11 of 40 were written before the error.") and carries
// pages_written(), followed by the warnings the split would have given. Pages
// saved before a failure stay on disk; a page file is only ever replaced by a
// complete one.
//
// A file encrypted with AES-256 whose owner password is empty opens without
// a password, as in qpdf and poppler, and splits into unencrypted pages.
//
// With options.parts, the progress is that of the pages written, the
// failure says which parts were written ("Parts 1 to 3 of 10 were written
// before the error."), and a plan that cannot be made throws PlanError
// before any file or folder is created: its value's syntax is checked before
// the input is opened, the pages it names and the bookmarks once the input
// is open. Under a size limit (PlanKind::MaxSize) the parts are measured by
// building them before any is written: each takes the pages that fit, until
// the next page would take it over the limit or it is within 1/64 of the
// limit; a page that is over the limit alone is a part of its own and is
// listed in SplitResult::oversized. The parts' bytes wait for writing in an
// unnamed temporary file, not in memory. A stop while measuring writes
// nothing.
//
// Each call uses its own MuPDF context, so calls on different threads are
// independent of each other.
SplitResult split_pdf_file(const std::string& input_path, const std::string& output_dir = std::string(),
                           const ProgressCallback& progress_callback = ProgressCallback(),
                           const SplitOptions& options = SplitOptions());

// Returns the plan that split_pdf_file() with `options` would write, without
// creating anything: the source is opened to count its pages and, for
// PlanKind::Bookmarks, to read its bookmarks; for PlanKind::MaxSize the parts
// are built in memory to measure them (PlanPart::size), asking
// options.stop_requested before each; for PlanKind::AtBlank and
// PlanKind::AtText every page is looked at, asking options.stop_requested
// between pages. Calls `progress_callback` as parts are measured or pages
// looked at. Throws PlanError and SplitError as split_pdf_file() does before
// it writes.
SplitPlan plan_pdf_split(const std::string& input_path, const SplitOptions& options = SplitOptions(),
                         const ProgressCallback& progress_callback = ProgressCallback());

// Returns the page count of the PDF at `path`, opened with `password` when it
// needs one: the pages a split would write. Quick enough for the window's
// thread even for very large files, whose page tree's own count is taken when
// it is plausible (the file needed no repair, and has more objects than that
// count); smaller or repaired files are counted page by page, finding the
// pages of a damaged file as split_pdf_file() does. The first page is
// loaded as the split loads it. Throws SplitError as split_pdf_file() does
// when the file cannot be opened (PasswordProtected when a password is
// missing, WrongPassword when it does not open the file), and Damaged when
// the first page cannot be loaded (the start of a download).
int count_pdf_pages(const std::string& path, const std::string& password = std::string());

}  // namespace quirewell
