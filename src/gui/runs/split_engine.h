#pragma once

#include <functional>
#include <string>

#include "quirewell/pdf_bookmarks.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_result.h"

namespace quirewell {

// The engine calls the window makes, as replaceable functions, so a test
// can hold a run at a chosen page or answer for a password-protected file
// without one. All follow the engine's contract: they throw SplitError.
struct SplitEngine {
    // Page count of the file at `path`, opened with `password` (empty: none).
    using CountPages = std::function<int(const std::string& path, const std::string& password)>;
    // One whole split, as split_pdf_file(); called on the worker thread.
    using Split = std::function<SplitResult(const std::string& input_path, const std::string& output_dir,
                                            const ProgressCallback& progress, const SplitOptions& options)>;

    // The bookmarks of the file at `path`, as read_pdf_bookmarks(); called
    // on a thread of its own.
    using ReadBookmarks =
        std::function<std::vector<Bookmark>(const std::string& path, const std::string& password)>;

    // The plan of a split, as plan_pdf_split(): for blank pages and a text,
    // every page looked at (asking options.stop_requested between pages,
    // `progress` the percentage looked at); called on a thread of its own.
    using Plan = std::function<SplitPlan(const std::string& input_path, const SplitOptions& options,
                                         const ProgressCallback& progress)>;

    CountPages count_pages;
    Split split;
    ReadBookmarks read_bookmarks = [](const std::string& path, const std::string& password) {
        return read_pdf_bookmarks(path, password);
    };
    Plan plan = [](const std::string& input_path, const SplitOptions& options,
                   const ProgressCallback& progress) {
        return plan_pdf_split(input_path, options, progress);
    };
};

// The real engine: count_pdf_pages() and split_pdf_file().
inline SplitEngine real_split_engine() {
    return SplitEngine{
        [](const std::string& path, const std::string& password) { return count_pdf_pages(path, password); },
        [](const std::string& input_path, const std::string& output_dir, const ProgressCallback& progress,
           const SplitOptions& options) {
            return split_pdf_file(input_path, output_dir, progress, options);
        }};
}

}  // namespace quirewell
