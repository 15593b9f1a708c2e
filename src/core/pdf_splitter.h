#pragma once

#include <functional>
#include <string>

#include "split_result.h"

namespace quirewell {

using ProgressCallback = std::function<void(int percent)>;

// Splits `input_path` into one single-page PDF per page, written into
// `output_dir` (empty: the default folder beside the input), and returns what
// it did. Calls `progress_callback`, when given, on the calling thread after
// each page is saved, with the percentage from progress_percent().
//
// Throws SplitError: FileNotFound ("File not found: <input_path>") before
// anything is created; FileSystem when the folder cannot be created or a page
// file cannot be put in place; PasswordProtected before any page is written;
// Pdf with MuPDF's own message for anything MuPDF fails at. Pages saved before
// a failure stay on disk; a page file is only ever replaced by a complete one.
//
// Each call uses its own MuPDF context, so calls on different threads are
// independent of each other.
SplitResult split_pdf_file(const std::string& input_path,
                           const std::string& output_dir = std::string(),
                           const ProgressCallback& progress_callback = ProgressCallback());

// Returns the page count of the PDF at `path`. Cheap even for very large
// files: it reads the cross-reference table and the page tree's root count.
// Throws SplitError (Pdf or PasswordProtected) when the file cannot be read.
int count_pdf_pages(const std::string& path);

}  // namespace quirewell
