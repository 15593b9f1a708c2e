#pragma once

#include <chrono>

// What makes a page blank, in numbers, each with its reason. The pages are
// judged as a person looking at the page would: the measures of drawn pages
// hold at the small size they are drawn at (kDrawWidth).
namespace quirewell::internal::blank_limits {

// Pages whose only marks are images are drawn this many pixels wide, in
// grey. A letter page is then 240 x 311: a signature stroke of 1.5 points
// still darkens its pixels by half, and MuPDF decodes a scan of 2,500
// pixels at a subsampled size (an eighth), so a page costs a few
// milliseconds and a small pixmap whatever its images' size.
constexpr int kDrawWidth = 240;

// Drawn pages are never taller than this (a long receipt strip), so a page
// of any shape keeps the pixmap small.
constexpr int kDrawMaxHeight = 1200;

// A pixel is ink when its grey level differs from the page's background by
// more than this (of 255). Scanner noise on paper, averaged over the 8 x 8
// pixels of a scan each drawn pixel takes, stays within a few levels; a
// line of ink that covers a third of a pixel still darkens it by 80.
constexpr int kInkContrast = 48;

// Ink in a patch of this many pixels or fewer, touching no other ink, is a
// speck of dust or a hole punch's shadow on a scan (a mark of 3 x 3 pixels
// at 240 pixels a page is about 3 mm across), not something written.
constexpr int kSpeckPixels = 6;

// A drawn page is blank when its ink, specks left out, covers less than
// this share of its pixels: 1 in 5,000, or 15 pixels of a letter page. A
// small stamp (2 cm across) takes over 100, a signature's stroke 40 or
// more; a few specks that touch each other stay under it.
constexpr double kInkShare = 1.0 / 5000;

// The page's background is the grey level most of its pixels have, counted
// in bins of this many levels, so that noisy paper still has one level.
constexpr int kBackgroundBin = 8;

// A fill or stroke whose grey level is this close to the background (0 to
// 1) paints nothing visible: a white rectangle over white paper.
constexpr float kPaintContrast = 0.04f;

// A fill that covers this share of the page or more, before anything
// visible was drawn, is the page's background colour.
constexpr double kBackgroundCover = 0.9;

// Paint fainter than this opacity cannot be seen.
constexpr float kMinAlpha = 0.02f;

// Deciding one page may take this long: a page whose content takes longer
// (a content stream of millions of operators that draw nothing, an image
// that decodes slowly) is not called blank, and the split goes on.
constexpr std::chrono::milliseconds kPageTime{3000};

}  // namespace quirewell::internal::blank_limits
