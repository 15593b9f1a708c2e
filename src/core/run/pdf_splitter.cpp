#include "quirewell/pdf_splitter.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "quirewell/input_guard.h"
#include "quirewell/output_naming.h"
#include "quirewell/split_error.h"
#include "run/page_pipeline.h"
#include "run/pages_found.h"
#include "run/pdf_source.h"
#include "run/pending_file.h"
#include "run/size_parts.h"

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


// The failure `e`, after `written` of `total` files were saved (pages, or
// parts when `parts`), with a sentence saying so when there were any, and
// the `warnings` of how the pages were found, which tell what else is wrong
// with the file. `pages_written` of `pages_total` pages were in those files.
SplitError after_files(const SplitError& e, bool parts, int written, int total, int pages_written,
                       int pages_total, const std::vector<std::string>& warnings) {
    std::string message = e.what();
    if (e.kind() == SplitError::Kind::Stopped) return {e.kind(), message, pages_written, pages_total};
    const std::string one = parts ? "Part" : "Page";
    if (written == 1)
        message += ". " + one + " 1 of " + std::to_string(total) + " was written before the error.";
    else if (written > 1)
        message += ". " + one + "s 1 to " + std::to_string(written) + " of " + std::to_string(total) +
                   " were written before the error.";
    for (const std::string& warning : warnings) {
        if (warning.empty()) continue;
        message += message.back() == '.' ? " " : ". ";
        message += static_cast<char>(std::toupper(static_cast<unsigned char>(warning[0])));
        message += warning.substr(1) + ".";
    }
    return {e.kind(), message, pages_written, pages_total};
}

// One file a split writes: source pages first to last (from 0).
struct FileToWrite {
    int first = 0;
    int last = 0;
    std::string path;
    // The file's bytes when they were kept while measuring; empty when the
    // file was not measured, or gives an empty PageFile when its bytes were not kept.
    std::function<PageFile()> measured;
};

// A second reader of `source` for sharing out the building of `pages` pages,
// when the machine has the cores for it and the pages are enough to repay
// opening the file twice; none otherwise, or when it cannot be opened.
// Throws SplitError (InputChanged) when the file changed.
std::unique_ptr<PdfSource> second_reader(PdfSource& source, int pages) {
    if (pages < kPagesForTwoReaders || std::thread::hardware_concurrency() < 2) return nullptr;
    try {
        return source.another_reader();
    } catch (const SplitError& e) {
        // One reader does the work alone, unless the file changed.
        if (e.kind() == SplitError::Kind::InputChanged) throw;
    }
    return nullptr;
}

// Writes `files` in order, built by `source` and `second`, a second reader
// of the same file, when given (otherwise one is opened as second_reader()
// decides); appends each path to result.created_files once the file is in
// place, and counts its pages into result.pages_written. `parts`:
// progress, stop and failure speak of parts rather than pages. Throws
// SplitError as split_pdf_file() documents.
void write_files(PdfSource& source, PdfSource* second, std::vector<FileToWrite>& files, bool parts,
                 const PageOptions& page_options, const ProgressCallback& progress_callback,
                 const SplitOptions& options, SplitResult& result) {
    const int count = static_cast<int>(files.size());
    int total_pages = 0;
    for (const FileToWrite& file : files) total_pages += file.last - file.first + 1;
    int written = 0;
    int pages_written = 0;
    std::vector<bool> in_a_file(static_cast<size_t>(source.page_count()));  // for result.pages_written
    try {
        std::mt19937_64 random(std::random_device{}());
        std::unique_ptr<PdfSource> own_second;
        if (!second && count >= 2) {
            own_second = second_reader(source, total_pages);
            second = own_second.get();
        }
        std::vector<PagePipeline::BuildPage> builders;
        for (PdfSource* reader : {&source, second})
            if (reader)
                builders.emplace_back([reader, page_options, &files](int index) {
                    FileToWrite& file = files[static_cast<size_t>(index)];
                    if (file.measured)
                        if (PageFile kept = file.measured(); kept.bytes) return kept;
                    return reader->part_file(file.first, file.last, page_options);
                });
        PagePipeline pipeline(count, std::move(builders));
        for (int i = 0; i < count; ++i) {
            if (options.stop_requested && options.stop_requested())
                throw SplitError(SplitError::Kind::Stopped, "Stopped after " + std::to_string(i) + " of " +
                                                                std::to_string(count) +
                                                                (parts ? " parts." : " pages."));
            const PageFile file = pipeline.next();
            // A file that changes underneath (overwritten, or still being
            // downloaded) gives pages of two versions. Checked after the page
            // was built and before it is written, so every page written was
            // built from the file as it was opened.
            source.check_unchanged();
            const FileToWrite& target = files[static_cast<size_t>(i)];
            std::error_code ec;
            const bool replacing = fs::exists(fs::symlink_status(target.path, ec));
            PendingFile(result.output_dir, random).commit(file, target.path);
            if (replacing) ++result.replaced_files;
            result.created_files.push_back(target.path);
            written = i + 1;
            pages_written += target.last - target.first + 1;
            for (int page = target.first; page <= target.last; ++page)
                if (!in_a_file[static_cast<size_t>(page)]) {
                    in_a_file[static_cast<size_t>(page)] = true;
                    ++result.pages_written;
                }
            if (progress_callback) progress_callback(progress_percent(pages_written - 1, total_pages));
        }
    } catch (const SplitError& e) {
        throw after_files(e, parts, written, count, pages_written, total_pages, result.warnings);
    }
}

PageOptions page_options_of(const SplitOptions& options) {
    PageOptions page_options;
    page_options.decrypt = options.decrypt;
    page_options.subset_fonts = options.subset_fonts;
    return page_options;
}

// Whether `plan` writes one file per page as the plain split does: `--every
// 1` is the plain split.
bool is_plain(const SplitPlan& plan) {
    return plan.kind == PlanKind::Pages || (plan.kind == PlanKind::Every && plan.total_pages > 0 &&
                                            static_cast<int>(plan.parts.size()) == plan.total_pages);
}

// Opens the source and plans the split `options.parts` asks for; a MaxSize
// plan comes back without parts. At blank pages or a text, every page is
// looked at first, with `second` when given, reporting to `progress`.
// Throws PlanError, SplitError.
SplitPlan open_and_plan(PdfSource& source, PdfSource* second, const std::string& input_path,
                        const SplitOptions& options, const ProgressCallback& progress) {
    std::vector<Bookmark> bookmarks;
    if (options.parts.kind == PlanKind::Bookmarks) bookmarks = source.bookmarks();
    PagesFound found;
    if (options.parts.kind == PlanKind::AtBlank)
        found = find_blank_pages(source, second, file_name(input_path), options.stop_requested, progress);
    if (options.parts.kind == PlanKind::AtText)
        found = find_text_pages(source, file_name(input_path), options.parts.value, options.stop_requested,
                                progress);
    SplitPlan plan = make_split_plan(options.parts, source.page_count(), base_name(input_path), bookmarks,
                                     found.blank, found.matches);
    plan.warnings = std::move(found.warnings);
    return plan;
}

// Makes the folder `dir` and any above it that are missing; true when it
// was not there. Throws SplitError (FileSystem) when it cannot be made.
bool make_folder(const std::string& dir) {
    std::error_code ec;
    const bool made = fs::create_directories(dir, ec);
    if (ec)
        throw SplitError(SplitError::Kind::FileSystem, "Cannot create folder " + dir + ": " + ec.message());
    return made;
}

std::vector<std::string> paths_of(const std::vector<FileToWrite>& files) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const FileToWrite& file : files) paths.push_back(file.path);
    return paths;
}

// Makes the folder `output_dir` for `files`, once sure that none of them is
// the input itself, under any name or link: a split would otherwise replace
// the file it is reading. Throws SplitError (OverwritesInput, or FileSystem
// when the folder cannot be made).
void make_output_dir(const std::string& input_path, const std::vector<FileToWrite>& files, bool parts,
                     const std::string& output_dir) {
    const std::vector<std::string> paths = paths_of(files);
    refuse_to_replace_input(input_path, paths, parts);
    // A folder just made can give a name through it a new meaning
    // ("new/../a.pdf" is a.pdf only once "new" exists).
    if (make_folder(output_dir)) refuse_to_replace_input(input_path, paths, parts);
}

SplitResult split_into_pages(const std::string& input_path, const std::string& output_dir,
                             const ProgressCallback& progress_callback, const SplitOptions& options) {
    const std::string base = base_name(input_path);
    SplitResult result;
    result.input_path = input_path;
    result.output_dir = output_dir.empty() ? default_output_dir(input_path) : output_dir;
    make_folder(result.output_dir);

    PdfSource source(input_path, options.password);
    const int total = result.total_pages = source.page_count();
    result.warnings = source.warnings();
    // A name too long for the file system would fail at the first page: the
    // plan cuts the base as page_file_base() does.
    result.page_base = page_file_base(base, total);
    const SplitPlan plan = make_split_plan(PlanOptions(), total, base);
    std::vector<FileToWrite> files(static_cast<size_t>(total));
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].first = files[i].last = static_cast<int>(i);
        files[i].path = join_path(result.output_dir, plan.parts[i].file_name);
    }
    // A page file can be the input only in a folder that was there before
    // (or through a link to it): the check after the folder is made is as
    // sure as one before, and nothing is written before it.
    refuse_to_replace_input(input_path, paths_of(files), false);
    write_files(source, nullptr, files, false, page_options_of(options), progress_callback, options, result);
    return result;
}

}  // namespace

SplitResult split_pdf_file(const std::string& input_path, const std::string& output_dir,
                           const ProgressCallback& progress_callback, const SplitOptions& options) {
    check_exists(input_path);
    // Page files named by a template are parts of one page each.
    if (options.parts.kind == PlanKind::Pages && !options.parts.name_template)
        return split_into_pages(input_path, output_dir, progress_callback, options);
    check_plan_options(options.parts);
    // `--every 1` is the plain split, byte for byte.
    if (options.parts.kind == PlanKind::Every && !options.parts.name_template &&
        is_plain(make_split_plan(options.parts, 2, "x")))
        return split_into_pages(input_path, output_dir, progress_callback, options);

    SplitResult result;
    result.input_path = input_path;
    result.output_dir = output_dir.empty() ? default_output_dir(input_path) : output_dir;
    result.parts = true;
    PdfSource source(input_path, options.password);
    result.total_pages = source.page_count();
    result.warnings = source.warnings();
    std::unique_ptr<PdfSource> second;
    if (options.parts.kind == PlanKind::AtBlank) second = second_reader(source, result.total_pages);
    SplitPlan plan = open_and_plan(source, second.get(), input_path, options, ProgressCallback());
    result.warnings.insert(result.warnings.end(), plan.warnings.begin(), plan.warnings.end());
    result.blank_pages = plan.blank_pages;
    result.matches = plan.matches;

    PageOptions page_options = page_options_of(options);
    page_options.outline = true;
    source.read_outline();
    MeasuredParts measured;
    if (plan.kind == PlanKind::MaxSize) {
        second = second_reader(source, plan.total_pages);
        measured.keep_in(result.output_dir);
        set_plan_parts(plan,
                       measure_parts(source, second.get(), page_options, plan.total_pages, plan.max_size,
                                     &measured, ProgressCallback(), options.stop_requested));
    }
    std::vector<FileToWrite> files(plan.parts.size());
    for (size_t i = 0; i < plan.parts.size(); ++i) {
        const PlanPart& part = plan.parts[i];
        files[i].first = part.first - 1;
        files[i].last = part.last - 1;
        files[i].path = join_path(result.output_dir, part.file_name);
        if (plan.kind == PlanKind::MaxSize) files[i].measured = [&measured, i] { return measured.take(i); };
        if (plan.kind == PlanKind::MaxSize && part.size > plan.max_size)
            result.oversized.push_back(OversizedPart{files[i].path, part.first, part.size});
    }
    // Under a size limit the names are known once the parts are measured,
    // which writes nothing: the folder is made after that.
    make_output_dir(input_path, files, true, result.output_dir);
    write_files(source, second.get(), files, true, page_options, progress_callback, options, result);
    return result;
}

SplitPlan plan_pdf_split(const std::string& input_path, const SplitOptions& options,
                         const ProgressCallback& progress_callback) {
    check_exists(input_path);
    check_plan_options(options.parts);
    PdfSource source(input_path, options.password);
    std::unique_ptr<PdfSource> second;
    if (options.parts.kind == PlanKind::AtBlank) second = second_reader(source, source.page_count());
    SplitPlan plan = open_and_plan(source, second.get(), input_path, options, progress_callback);
    if (plan.kind == PlanKind::MaxSize) {
        PageOptions page_options = page_options_of(options);
        page_options.outline = true;
        source.read_outline();
        second = second_reader(source, plan.total_pages);
        set_plan_parts(
            plan, measure_parts(source, second.get(), page_options, plan.total_pages, plan.max_size, nullptr,
                                progress_callback, options.stop_requested));
    }
    return plan;
}

int count_pdf_pages(const std::string& path, const std::string& password) {
    check_exists(path);
    return count_pdf_pages_in(path, password);
}

}  // namespace quirewell
