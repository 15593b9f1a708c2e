#include "size_parts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "output_naming.h"
#include "page_pipeline.h"

namespace quirewell {

namespace {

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

}  // namespace

std::vector<PageSpan> measure_parts(PdfSource& source, PdfSource* second, const PageOptions& options, int total,
                                    std::uint64_t limit, std::vector<PageFile>* kept,
                                    const ProgressCallback& progress_callback) {
    CandidateBuilder builder(source, second, options);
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


}  // namespace quirewell
