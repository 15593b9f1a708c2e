#include "run/size_parts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/budgets.h"
#include "quirewell/output_naming.h"
#include "run/page_pipeline.h"
#include "quirewell/split_error.h"

namespace fs = std::filesystem;

namespace quirewell {

namespace {

// A part within this fraction of the limit is full enough: the next page is
// not tried. It saves building a part once more for a page or two that
// would rarely fit.
constexpr std::uint64_t kFullEnoughDivisor = 64;

// Builds the candidate parts of a size-limited split, two at a time when
// given a second reader, each on a thread with the stack a page copy needs.
// `stop` is asked on the calling thread before each round and while a
// round is built; a yes ends the builds in hand between two pages.
class CandidateBuilder {
public:
    CandidateBuilder(PdfSource& source, PdfSource* second, const PageOptions& options,
                     const std::function<bool()>& stop)
        : source_(source), second_(second), options_(options), stop_(stop) {
        options_.cancel = &cancel_;
    }

    // How many parts build() builds in the time of one.
    size_t width() const { return second_ ? 2 : 1; }

    // The parts from page `first` to each of `lasts` (from 1), in that order.
    // Throws SplitError::Stopped when stopped.
    std::vector<PageFile> build(int first, const std::vector<int>& lasts) {
        if (asked_to_stop()) throw_stopped();
        std::vector<PagePipeline::BuildPage> builders;
        for (PdfSource* reader : {&source_, second_})
            if (reader && builders.size() < lasts.size())
                builders.emplace_back([this, reader, first, &lasts](int index) {
                    return reader->part_file(first - 1, lasts[static_cast<size_t>(index)] - 1, options_);
                });
        PagePipeline pipeline(static_cast<int>(lasts.size()), std::move(builders));
        std::vector<PageFile> files;
        const auto waiting = [this] {
            if (asked_to_stop()) cancel_ = true;
        };
        try {
            for (size_t i = 0; i < lasts.size(); ++i) files.push_back(pipeline.next(waiting));
        } catch (const SplitError& e) {
            if (e.kind() == SplitError::Kind::Stopped) throw_stopped();
            throw;
        }
        if (cancel_) throw_stopped();
        return files;
    }

private:
    bool asked_to_stop() const { return stop_ && stop_(); }
    [[noreturn]] static void throw_stopped() {
        throw SplitError(SplitError::Kind::Stopped, "Stopped before any part was written.");
    }

    PdfSource& source_;
    PdfSource* second_;
    PageOptions options_;
    const std::function<bool()>& stop_;
    std::atomic<bool> cancel_{false};
};

// A part from the page the search is at to page `last`, of `size` bytes.
struct Measured {
    int last = 0;
    std::uint64_t size = 0;
};

// The last page where the line through `a` and `b` reaches `limit`, rounded
// down; `far` when the sizes do not grow.
int reach(const Measured& a, const Measured& b, std::uint64_t limit, int far) {
    const double slope = (static_cast<double>(b.size) - static_cast<double>(a.size)) /
                         static_cast<double>(b.last - a.last);
    if (!(slope > 0)) return far;
    const double pages = (static_cast<double>(limit) - static_cast<double>(a.size)) / slope;
    return static_cast<int>(std::clamp(std::floor(a.last + pages), -1.0, static_cast<double>(far)));
}

// What is known while measuring the part that starts at page `first`: the
// part up to `fit` is within the limit, the part up to `over` is not.
struct PartSearch {
    int first = 0;
    Measured fit;   // fit.last is first - 1 while no part from `first` is known to fit
    Measured over;  // over.last is the last page + 1 while no part is known to be over
    // The fitting part measured before `fit`, for the growth of the sizes:
    // the empty part (first - 1, 0 bytes) until there is one.
    Measured fit_before;
    int step = 1;          // how far the search reaches at least while no part is known to be over
    int moved = 0;         // which end the last round moved: 1 fit, -1 over, 0 none yet
    bool stalled = false;  // two rounds in a row moved the same end: the next halves
};

// The next parts to build from `s.first` (their last pages), at most `width`
// of them, all strictly between s.fit and s.over; none when the part is
// known. `rate` is the bytes per page expected from the part before (0:
// none measured yet).
std::vector<int> next_candidates(PartSearch& s, std::uint64_t limit, int total, size_t width, double rate) {
    std::vector<int> lasts;
    const int low = s.fit.last + 1;
    const int high = s.over.last - 1;
    const bool any_fit = s.fit.last >= s.first;
    if (high < low) return lasts;  // the part, or a page alone over the limit, is known
    if (any_fit && limit - s.fit.size <= limit / kFullEnoughDivisor) return lasts;
    const bool any_over = s.over.last <= total;
    int guess;
    if (!any_fit && !any_over) {
        // Nothing measured yet: as many pages as the part before had per byte,
        // or the first page alone to learn how large pages are.
        guess = rate > 0 ? s.first - 1 +
                               static_cast<int>(std::min<double>(static_cast<double>(limit) / rate, total))
                         : s.first;
    } else if (!any_over) {
        guess = std::max(reach(s.fit_before, s.fit, limit, total), s.fit.last + s.step);
        s.step *= 2;
    } else if (s.stalled) {
        guess = low + (high - low) / 2;
    } else {
        guess = reach(s.fit, s.over, limit, total);
    }
    guess = std::clamp(guess, low, high);
    lasts.push_back(guess);
    // With two at once, the guess and the page after it: when the guess fits
    // and is the longest that does, one round shows it.
    if (width > 1 && high > low) lasts.push_back(guess < high ? guess + 1 : guess - 1);
    std::sort(lasts.begin(), lasts.end());
    return lasts;
}

// Notes that the part up to `last` measured `size` bytes; true when it fits.
bool note(PartSearch& s, int last, std::uint64_t size, std::uint64_t limit) {
    if (last <= s.fit.last || last >= s.over.last) return false;
    const bool fits = size <= limit;
    const int side = fits ? 1 : -1;
    s.stalled = s.moved == side;
    s.moved = side;
    if (fits) {
        if (s.fit.last >= s.first) s.fit_before = s.fit;
        s.fit = Measured{last, size};
    } else {
        s.over = Measured{last, size};
    }
    return fits;
}

}  // namespace

void MeasuredParts::keep_in(const std::string& dir) {
    if (fd_ >= 0) return;
    const auto open_in = [](const fs::path& folder) {
        return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    };
    std::error_code ec;
    fs::path folder = fs::absolute(dir.empty() ? "." : dir, ec);
    if (!ec)
        for (;; folder = folder.parent_path()) {
            fd_ = open_in(folder);
            if (fd_ >= 0 || (errno != ENOENT && errno != ENOTDIR) || !folder.has_relative_path()) break;
        }
    if (fd_ < 0) {
        const fs::path temp = fs::temp_directory_path(ec);
        if (!ec) fd_ = open_in(temp);
    }
    failed_ = fd_ < 0;
}

MeasuredParts::~MeasuredParts() {
    if (fd_ >= 0) ::close(fd_);
}

void MeasuredParts::keep(size_t index, const PageFile& file) {
    if (failed_ || index + 1 < parts_.size()) return;
    // A new part goes after the last; a part kept again takes the place of
    // what was kept of it.
    if (index >= parts_.size()) {
        const std::uint64_t end = parts_.empty() ? 0 : parts_.back().first + parts_.back().second;
        parts_.resize(index + 1, {end, 0});
    }
    const std::uint64_t offset = parts_[index].first;
    parts_[index].second = 0;
    for (size_t done = 0; done < file.size;) {
        const ssize_t n = ::pwrite(fd_, file.bytes.get() + done, file.size - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            return;
        }
        done += static_cast<size_t>(n);
    }
    parts_[index].second = file.size;
}

PageFile MeasuredParts::take(size_t index) {
    PageFile file;
    if (fd_ < 0 || index >= parts_.size() || parts_[index].second == 0) return file;
    const auto [offset, size] = parts_[index];
    file.bytes.reset(static_cast<unsigned char*>(std::malloc(size)));
    if (!file.bytes) return file;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd_, file.bytes.get() + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return PageFile();
        done += static_cast<size_t>(n);
    }
    file.size = size;
    // The bytes are read: the file gives their room back (where the file
    // system can), so the parts written and the parts kept do not take the
    // disk twice over.
    ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                static_cast<off_t>(size));
    return file;
}

std::vector<PageSpan> measure_parts(PdfSource& source, PdfSource* second, const PageOptions& options,
                                    int total, std::uint64_t limit, MeasuredParts* kept,
                                    const ProgressCallback& progress_callback,
                                    const std::function<bool()>& stop) {
    CandidateBuilder builder(source, limit <= internal::budgets::kTwoCandidatesUpTo ? second : nullptr,
                             options, stop);
    std::vector<PageSpan> spans;
    double rate = 0;  // bytes per page of the part before
    for (int first = 1; first <= total;) {
        PartSearch s;
        s.first = first;
        s.fit.last = s.fit_before.last = first - 1;
        s.over.last = total + 1;
        for (std::vector<int> lasts = next_candidates(s, limit, total, builder.width(), rate); !lasts.empty();
             lasts = next_candidates(s, limit, total, builder.width(), rate)) {
            std::vector<PageFile> files;
            try {
                files = builder.build(first, lasts);
            } catch (const SplitError& e) {
                if (e.kind() != SplitError::Kind::Stopped) throw;
                throw SplitError(SplitError::Kind::Stopped, e.what(), 0, total);
            }
            // The longest that fits is kept, and the page alone when it is over.
            const PageFile* keep = nullptr;
            for (size_t i = 0; i < lasts.size(); ++i) {
                const bool fits = note(s, lasts[i], files[i].size, limit);
                if (fits || lasts[i] == first) keep = &files[i];
            }
            if (kept && keep) kept->keep(spans.size(), *keep);
        }
        const bool alone = s.fit.last < first;  // a page over the limit alone
        const Measured& part = alone ? s.over : s.fit;
        spans.push_back(PageSpan{first, part.last, part.size});
        if (!alone) rate = static_cast<double>(part.size) / (part.last - first + 1);
        first = part.last + 1;
        if (progress_callback) progress_callback(progress_percent(part.last - 1, total));
    }
    return spans;
}

}  // namespace quirewell
