#include "pdf_splitter.h"

#include <cctype>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "output_naming.h"
#include "page_pipeline.h"
#include "pdf_source.h"
#include "pending_file.h"
#include "split_error.h"

namespace fs = std::filesystem;

namespace quirewell {

namespace {

// Throws FileNotFound when nothing is at `path`, and says why when the path
// cannot even be looked at (a folder on the way that may not be searched).
void check_exists(const std::string& path) {
    std::error_code ec;
    const bool exists = !path.empty() && fs::exists(path, ec);
    if (exists) return;
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw SplitError(SplitError::Kind::FileSystem, "Cannot open " + path + ": " + ec.message());
    throw SplitError(SplitError::Kind::FileNotFound, "File not found: " + path);
}

// Documents shorter than this are split by one reader.
constexpr int kPagesForTwoReaders = 16;

// The failure `e`, after `written` of `total` pages were saved, with a
// sentence saying so when there were any, and the `warnings` of how the pages
// were found, which tell what else is wrong with the file.
SplitError after_pages(const SplitError& e, int written, int total,
                       const std::vector<std::string>& warnings) {
    std::string message = e.what();
    if (e.kind() == SplitError::Kind::Stopped) return {e.kind(), message, written, total};
    if (written == 1)
        message += ". Page 1 of " + std::to_string(total) + " was written before the error.";
    else if (written > 1)
        message += ". Pages 1 to " + std::to_string(written) + " of " + std::to_string(total) +
                   " were written before the error.";
    for (const std::string& warning : warnings) {
        if (warning.empty()) continue;
        message += message.back() == '.' ? " " : ". ";
        message += static_cast<char>(std::toupper(static_cast<unsigned char>(warning[0])));
        message += warning.substr(1) + ".";
    }
    return {e.kind(), message, written, total};
}

}  // namespace

SplitResult split_pdf_file(const std::string& input_path, const std::string& output_dir,
                           const ProgressCallback& progress_callback, const SplitOptions& options) {
    check_exists(input_path);

    const std::string base = base_name(input_path);
    SplitResult result;
    result.input_path = input_path;
    result.output_dir = output_dir.empty() ? default_output_dir(input_path) : output_dir;

    std::error_code ec;
    fs::create_directories(result.output_dir, ec);
    if (ec)
        throw SplitError(SplitError::Kind::FileSystem,
                         "Cannot create folder " + result.output_dir + ": " + ec.message());

    PdfSource source(input_path, options.password);
    const int total = result.total_pages = source.page_count();
    result.warnings = source.warnings();
    // A name too long for the file system would fail at the first page.
    result.page_base = page_file_base(base, total);

    int written = 0;
    try {
        std::mt19937_64 random(std::random_device{}());
        PageOptions page_options;
        page_options.decrypt = options.decrypt;
        page_options.subset_fonts = options.subset_fonts;
        // Pages are built by two readers of the file when the machine has
        // the cores for it and the document is long enough to repay opening
        // it twice.
        std::unique_ptr<PdfSource> second;
        if (total >= kPagesForTwoReaders && std::thread::hardware_concurrency() >= 2) {
            try {
                second = source.another_reader();
            } catch (const SplitError& e) {
                // One reader does the work alone, unless the file changed.
                if (e.kind() == SplitError::Kind::InputChanged) throw;
            }
        }
        std::vector<PagePipeline::BuildPage> builders;
        for (PdfSource* reader : {&source, second.get()})
            if (reader)
                builders.emplace_back(
                    [reader, page_options](int index) { return reader->page_file(index, page_options); });
        PagePipeline pipeline(total, std::move(builders));
        for (int i = 0; i < total; ++i) {
            if (options.stop_requested && options.stop_requested())
                throw SplitError(SplitError::Kind::Stopped, "Stopped after " + std::to_string(i) + " of " +
                                                                std::to_string(total) + " pages.");
            const PageFile file = pipeline.next();
            std::string path = page_file_path(result.output_dir, result.page_base, i);
            // A file that changes underneath (overwritten, or still being
            // downloaded) gives pages of two versions. Checked after the page
            // was built and before it is written, so every page written was
            // built from the file as it was opened.
            source.check_unchanged();
            const bool replacing = fs::exists(fs::symlink_status(path, ec));
            PendingFile(result.output_dir, random).commit(file, path);
            if (replacing) ++result.replaced_files;
            result.created_files.push_back(std::move(path));
            written = i + 1;
            if (progress_callback) progress_callback(progress_percent(i, total));
        }
    } catch (const SplitError& e) {
        throw after_pages(e, written, total, result.warnings);
    }
    return result;
}

int count_pdf_pages(const std::string& path, const std::string& password) {
    check_exists(path);
    return count_pdf_pages_in(path, password);
}

}  // namespace quirewell
