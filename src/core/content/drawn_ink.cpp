// Measuring a page drawn small in grey: the paper's level, and whether the
// ink on it, dust discounted, is more than a negligible share.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "content/page_ink.h"

namespace quirewell::internal {

namespace {

// The grey level most pixels have: the paper.
int background_level(const std::uint8_t* grey, int width, int height, int stride) {
    // With bins of 8 levels there are 32, and level 250 falls in bin 31.
    constexpr int bins = 256 / blank_limits::kBackgroundBin;
    std::vector<long> count(bins);
    std::vector<long> sum(bins);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int level = grey[static_cast<std::ptrdiff_t>(y) * stride + x];
            ++count[static_cast<size_t>(level / blank_limits::kBackgroundBin)];
            sum[static_cast<size_t>(level / blank_limits::kBackgroundBin)] += level;
        }
    // On a tie max_element takes the first bin, so the darker level is the paper.
    const auto most = std::max_element(count.begin(), count.end()) - count.begin();
    // The mean of the winning bin, not its edge: levels 250 and 252 in equal number give 251. The
    // count is zero only when there are no pixels.
    return count[static_cast<size_t>(most)]
               ? static_cast<int>(sum[static_cast<size_t>(most)] / count[static_cast<size_t>(most)])
               : 255;
}

}  // namespace

bool drawn_page_is_blank(const std::uint8_t* grey, int width, int height, int stride) {
    if (width <= 0 || height <= 0) return true;
    const int background = background_level(grey, width, height, stride);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // 1: ink not yet counted; 0: paper or counted.
    std::vector<std::uint8_t> ink(pixels);
    // The mask drops the stride's padding, so index = y * width + x. Ink may be darker or lighter
    // than the paper: on 250, level 202 is still paper and 201 is ink.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ink[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                std::abs(grey[static_cast<std::ptrdiff_t>(y) * stride + x] - background) >
                blank_limits::kInkContrast;
    // For 240 x 311 pixels this is 14.93, so 14 counted pixels stay blank and 15 do not.
    const double allowed = blank_limits::kInkShare * static_cast<double>(pixels);
    long counted = 0;  // ink outside specks
    std::vector<size_t> patch;
    for (size_t start = 0; start < pixels; ++start) {
        if (!ink[start]) continue;
        // The patch of ink that touches this pixel, sides and corners.
        patch.assign(1, start);
        // Cleared on joining the patch, not on being visited, so no pixel is queued or counted
        // twice.
        ink[start] = 0;
        // The patch is its own queue: it grows inside the loop, so its size is read again each
        // round and it is walked by index, which survives reallocation.
        for (size_t next = 0; next < patch.size(); ++next) {
            const int px = static_cast<int>(patch[next] % static_cast<size_t>(width));
            const int py = static_cast<int>(patch[next] / static_cast<size_t>(width));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = px + dx;
                    const int ny = py + dy;
                    // Without this, a column of -1 would wrap to the end of the row above.
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const size_t n = static_cast<size_t>(ny) * static_cast<size_t>(width) +
                                     static_cast<size_t>(nx);
                    if (!ink[n]) continue;
                    ink[n] = 0;
                    patch.push_back(n);
                }
        }
        if (static_cast<int>(patch.size()) > blank_limits::kSpeckPixels)
            counted += static_cast<long>(patch.size());
        if (static_cast<double>(counted) >= allowed) return false;
    }
    return true;
}

}  // namespace quirewell::internal
