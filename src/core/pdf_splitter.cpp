#include "pdf_splitter.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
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
    PageFile measured;  // the file's bytes when they were built while measuring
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
// place. `parts`:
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
                    if (file.measured.bytes) return std::move(file.measured);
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
            if (progress_callback) progress_callback(progress_percent(pages_written - 1, total_pages));
        }
    } catch (const SplitError& e) {
        throw after_files(e, parts, written, count, pages_written, total_pages, result.warnings);
    }
}

// Under a size limit, parts of consecutive pages grow while they fit;
// measuring one takes building it. Parts whose bytes add up to no more
// than this are kept from the measuring for writing; later ones are built
// again.
constexpr std::uint64_t kMeasuredBytesKept = std::uint64_t{128} << 20;

// Builds the candidate parts of a size-limited split, two at a time when
// there is a second reader, each on a thread with the stack a page copy
// needs.
class CandidateBuilder {
public:
    CandidateBuilder(PdfSource& source, PdfSource* second, const PageOptions& options)
        : source_(source), second_(second), options_(options) {}

    // How many parts build() builds in the time of one.
    size_t width() const { return second_ ? 2 : 1; }

    // The parts from page `first` to each of `lasts` (from 1), in that order.
    std::vector<PageFile> build(int first, const std::vector<int>& lasts) {
        std::vector<PagePipeline::BuildPage> builders;
        for (PdfSource* reader : {&source_, second_})
            if (reader && builders.size() < lasts.size())
                builders.emplace_back([this, reader, first, &lasts](int index) {
                    return reader->part_file(first - 1, lasts[static_cast<size_t>(index)] - 1, options_);
                });
        PagePipeline pipeline(static_cast<int>(lasts.size()), std::move(builders));
        std::vector<PageFile> files;
        for (size_t i = 0; i < lasts.size(); ++i) files.push_back(pipeline.next());
        return files;
    }

private:
    PdfSource& source_;
    PdfSource* second_;
    const PageOptions options_;
};

// What is known while measuring the part that starts at page `first`: the
// part up to `fit` is within the limit, the part up to `over` is not.
struct PartSearch {
    int first = 0;
    int fit = 0;   // first - 1 while no part from `first` is known to fit
    int over = 0;  // the last page + 1 while no part is known to be over
    std::uint64_t fit_size = 0;
    std::uint64_t over_size = 0;
    // Another part measured beside the nearest one on the known side, to
    // see how fast sizes grow: its last page, 0 for none, and its size.
    int other = 0;
    std::uint64_t other_size = 0;
    int step = 1;  // how far the search reaches out while one end is unknown
};

// The next parts to build from `s.first` (their last pages), at most `width`
// of them, all strictly between s.fit and s.over; none when the part is
// known. While one end is unknown, the search reaches out from the other:
// to where the sizes measured so far, taken as growing linearly, reach the
// limit, at least by a step that doubles each round. Then it cuts the pages
// in doubt evenly, which stays quick when sizes grow in jumps (a page with
// a large image).
std::vector<int> next_candidates(PartSearch& s, std::uint64_t limit, int total, size_t width) {
    std::vector<int> lasts;
    const int low = s.fit + 1;
    const int high = s.over - 1;
    if (high < low) return lasts;
    const int in_doubt = high - low + 1;
    const int n = static_cast<int>(width);
    const bool no_fit = s.fit < s.first;
    const bool no_over = s.over > total;
    if (no_over != no_fit || (no_over && no_fit)) {
        const int known = no_over ? s.fit : s.over;
        const std::uint64_t known_size = no_over ? s.fit_size : s.over_size;
        int reach = s.step;  // how far from `known` the part that just fits is guessed to end
        if (s.other > 0 && s.other != known) {
            const double slope = (static_cast<double>(known_size) - static_cast<double>(s.other_size)) /
                                 (known - s.other);
            if (slope > 0) {
                const double pages = std::abs(static_cast<double>(limit) - static_cast<double>(known_size)) /
                                     slope;
                reach = static_cast<int>(std::min(pages, static_cast<double>(total)));
            }
        }
        reach = std::max(reach, s.step);
        s.step *= 2;
        // Around the guess, so that a good guess brackets the part closely.
        const int spread = std::max(1, reach / 8);
        const int centre = no_over ? known + reach : known - reach;
        for (int i = 0; i < n; ++i) {
            const int offset = n == 1 ? 0 : (2 * i - (n - 1)) * spread;
            lasts.push_back(std::clamp(centre + offset, low, high));
        }
    } else if (in_doubt <= n) {
        for (int last = low; last <= high; ++last) lasts.push_back(last);
    } else {
        for (int i = 1; i <= n; ++i) lasts.push_back(low - 1 + (in_doubt + 1) * i / (n + 1));
    }
    std::sort(lasts.begin(), lasts.end());
    lasts.erase(std::unique(lasts.begin(), lasts.end()), lasts.end());
    return lasts;
}

// Measures the parts of a split of `total` pages under `limit` bytes: from
// each part's first page, the part takes as many pages as fit, which is
// known when it fits and one page more does not. The search starts around
// the page count of the part before and is narrowed by next_candidates();
// sizes are taken to grow with the pages. A page that alone is over the
// limit is a part of its own. `kept`, when given, receives the bytes of the
// parts as measured, as far as kMeasuredBytesKept allows.
std::vector<PageSpan> measure_parts(CandidateBuilder& builder, int total, std::uint64_t limit,
                                    std::vector<PageFile>* kept, const ProgressCallback& progress_callback) {
    std::vector<PageSpan> spans;
    std::uint64_t kept_bytes = 0;
    int guess = 1;  // the pages of the part before
    for (int first = 1; first <= total;) {
        PartSearch s;
        s.first = first;
        s.fit = first - 1;
        s.over = total + 1;
        s.step = std::max(1, guess / 16);
        PageFile fit_bytes;    // of the part up to s.fit
        PageFile alone_bytes;  // of page `first` alone, when it is over the limit
        // The first round brackets a part as long as the one before.
        std::vector<int> lasts;
        const int expected = first + guess - 1;
        if (builder.width() > 1) lasts.push_back(std::clamp(expected - s.step, first, total));
        lasts.push_back(std::clamp(expected + (builder.width() > 1 ? s.step : 0), first, total));
        lasts.erase(std::unique(lasts.begin(), lasts.end()), lasts.end());
        while (!lasts.empty()) {
            std::vector<PageFile> files = builder.build(first, lasts);
            for (size_t i = 0; i < lasts.size(); ++i) {
                const int last = lasts[i];
                PageFile& file = files[i];
                if (last <= s.fit || last >= s.over) continue;
                if (file.size <= limit) {
                    if (s.fit >= first) {
                        s.other = s.fit;
                        s.other_size = s.fit_size;
                    }
                    s.fit = last;
                    s.fit_size = file.size;
                    fit_bytes = std::move(file);
                } else {
                    // Walking down, the nearest part over is the shortest.
                    if (s.over <= total) {
                        s.other = s.over;
                        s.other_size = s.over_size;
                    }
                    s.over = last;
                    s.over_size = file.size;
                    if (last == first) alone_bytes = std::move(file);
                }
            }
            lasts = next_candidates(s, limit, total, builder.width());
        }
        const bool alone = s.fit < first;  // a page over the limit alone
        const int last = alone ? first : s.fit;
        PageFile bytes = alone ? std::move(alone_bytes) : std::move(fit_bytes);
        spans.push_back(PageSpan{first, last, alone ? s.over_size : s.fit_size});
        if (kept && kept_bytes + bytes.size <= kMeasuredBytesKept && kept->size() + 1 == spans.size()) {
            kept_bytes += bytes.size;
            kept->push_back(std::move(bytes));
        }
        if (!alone) guess = last - first + 1;
        first = last + 1;
        if (progress_callback) progress_callback(progress_percent(last - 1, total));
    }
    return spans;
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
// plan comes back without parts. Throws PlanError, SplitError.
SplitPlan open_and_plan(PdfSource& source, const std::string& input_path, const SplitOptions& options) {
    std::vector<Bookmark> bookmarks;
    if (options.parts.kind == PlanKind::Bookmarks) bookmarks = source.bookmarks();
    return make_split_plan(options.parts, source.page_count(), base_name(input_path), bookmarks);
}

SplitResult split_into_pages(const std::string& input_path, const std::string& output_dir,
                             const ProgressCallback& progress_callback, const SplitOptions& options) {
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
    std::vector<FileToWrite> files(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) {
        files[static_cast<size_t>(i)].first = files[static_cast<size_t>(i)].last = i;
        files[static_cast<size_t>(i)].path = page_file_path(result.output_dir, result.page_base, i);
    }
    write_files(source, nullptr, files, false, page_options_of(options), progress_callback, options, result);
    return result;
}

}  // namespace

SplitResult split_pdf_file(const std::string& input_path, const std::string& output_dir,
                           const ProgressCallback& progress_callback, const SplitOptions& options) {
    check_exists(input_path);
    if (options.parts.kind == PlanKind::Pages)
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
    SplitPlan plan = open_and_plan(source, input_path, options);

    std::error_code ec;
    fs::create_directories(result.output_dir, ec);
    if (ec)
        throw SplitError(SplitError::Kind::FileSystem,
                         "Cannot create folder " + result.output_dir + ": " + ec.message());

    PageOptions page_options = page_options_of(options);
    page_options.outline = true;
    source.read_outline();
    std::vector<PageFile> measured;
    std::unique_ptr<PdfSource> second;
    if (plan.kind == PlanKind::MaxSize) {
        second = second_reader(source, plan.total_pages);
        CandidateBuilder builder(source, second.get(), page_options);
        set_plan_parts(
            plan, measure_parts(builder, plan.total_pages, plan.max_size, &measured, ProgressCallback()));
    }
    std::vector<FileToWrite> files(plan.parts.size());
    for (size_t i = 0; i < plan.parts.size(); ++i) {
        const PlanPart& part = plan.parts[i];
        files[i].first = part.first - 1;
        files[i].last = part.last - 1;
        files[i].path = join_path(result.output_dir, part.file_name);
        if (i < measured.size()) files[i].measured = std::move(measured[i]);
        if (plan.kind == PlanKind::MaxSize && part.size > plan.max_size)
            result.oversized.push_back(OversizedPart{files[i].path, part.first, part.size});
    }
    write_files(source, second.get(), files, true, page_options, progress_callback, options, result);
    return result;
}

SplitPlan plan_pdf_split(const std::string& input_path, const SplitOptions& options,
                         const ProgressCallback& progress_callback) {
    check_exists(input_path);
    check_plan_options(options.parts);
    PdfSource source(input_path, options.password);
    SplitPlan plan = open_and_plan(source, input_path, options);
    if (plan.kind == PlanKind::MaxSize) {
        PageOptions page_options = page_options_of(options);
        page_options.outline = true;
        source.read_outline();
        std::unique_ptr<PdfSource> second = second_reader(source, plan.total_pages);
        CandidateBuilder builder(source, second.get(), page_options);
        set_plan_parts(plan,
                       measure_parts(builder, plan.total_pages, plan.max_size, nullptr, progress_callback));
    }
    return plan;
}

int count_pdf_pages(const std::string& path, const std::string& password) {
    check_exists(path);
    return count_pdf_pages_in(path, password);
}

}  // namespace quirewell
