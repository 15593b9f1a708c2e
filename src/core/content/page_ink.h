#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "content/blank_limits.h"
#include "source/source_document.h"

// Whether a page shows anything: what splitting at blank pages asks of
// every page of a scanned batch.
namespace quirewell::internal {

struct PageInk {
    enum class Verdict {
        Blank,       // a person sees nothing on it
        Marked,      // text, paint, an annotation or enough ink in its images
        Unreadable,  // its content or an image cannot be read: not called blank
        TooSlow,     // deciding took longer than allowed: not called blank
    };
    Verdict verdict = Verdict::Marked;
    // Unreadable and TooSlow: why, for people ("an image cannot be decoded").
    std::string detail;
    // Whether the page had to be drawn to be decided (its only marks were images).
    bool drawn = false;

    bool blank() const { return verdict == Verdict::Blank; }
};

// Decides whether page `index` (from 0) of `source` is blank. The page's
// content runs through a device that notes what it draws: visible text
// (any text not drawn invisibly, render mode 3 or 7, whatever its colour;
// fonts are never loaded), a fill or stroke on the page in a colour other
// than the background, a shading, or an annotation that shows (any but a
// link or a pop-up, unless hidden) makes the page marked at once. A page
// whose only marks are images is drawn small in grey and measured (see
// blank_limits.h). Uses the reader's context; never throws for what the
// page holds: a page that cannot be read or takes longer than `time_limit`
// is reported so, and is not blank.
PageInk page_ink(SourceDocument& source, int index,
                 std::chrono::milliseconds time_limit = blank_limits::kPageTime);

// Measures a page drawn in grey (`width` x `height` pixels, rows `stride`
// bytes apart): blank when its ink, specks left out, is under the share
// blank_limits allows. Exposed for tests of the measure itself.
bool drawn_page_is_blank(const std::uint8_t* grey, int width, int height, int stride);

}  // namespace quirewell::internal
