#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Pictures of pages, for thumbnails: one page at a time, drawn by MuPDF into
// an RGB buffer, within a time limit and stoppable from another thread.
namespace quirewell {

namespace internal {
class DrawingDocument;
}

// A page drawn: `height` rows of `width` pixels, 3 bytes (R, G, B) each, rows
// packed without padding, on white.
struct PageImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Why a page gave no picture. what() says so in words for people.
class RenderError : public std::runtime_error {
public:
    enum class Kind {
        Stopped,     // the caller's stop() said so
        TooSlow,     // drawing took longer than the time limit
        Page,        // the page cannot be drawn (damaged, or not in the document)
        Unreadable,  // the file cannot be opened: missing, not a PDF, damaged, or the password does not open it
    };

    RenderError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// How long a page may take, and how the caller ends one early.
struct RenderLimits {
    // Drawing stops at the first operator after this much time, whether it
    // draws or not. (A single operation, such as decoding one large image,
    // is not cut short.)
    std::chrono::milliseconds time_limit{1000};
    // Asked before each drawing operation on the drawing thread, and every
    // 20 ms on a thread that watches the drawing; true ends the drawing with
    // RenderError Stopped. Must not throw, and must be safe to call from
    // another thread. Empty: never.
    std::function<bool()> stop;
};

// Draws pages of one PDF after another, keeping the file open between calls
// for the same path and password, with a MuPDF context of its own. One
// object belongs to one thread at a time; objects on different threads share
// nothing.
class PageRenderer {
public:
    PageRenderer();
    ~PageRenderer();
    PageRenderer(const PageRenderer&) = delete;
    PageRenderer& operator=(const PageRenderer&) = delete;

    // Draws page `index` (from 0) of the PDF at `path`, opened with
    // `password` when it needs one, as large as fits in `box_width` x
    // `box_height` pixels with its proportions kept (rotation applied,
    // annotations shown). Page `index` is the page a split writes as page
    // `index` + 1: the pages are found as the split finds them, whatever the
    // page tree's /Count says. Opens the file when it is not the one open, or
    // when it changed on disk since it was opened. A file that could not be
    // opened is not tried again for the same path and password until
    // close(). Throws RenderError.
    PageImage render(const std::string& path, const std::string& password, int index, int box_width,
                     int box_height, const RenderLimits& limits = RenderLimits());

    // Prepares the file, opening it as render() does and finding its pages,
    // so that any page is drawn at once: in a large file the page tree is
    // read ahead, in steps, asking `stop` between them (what was read stays
    // read, so a later call goes on from there). Returns false when `stop`
    // ended it, true when the file is ready. Throws RenderError (Unreadable,
    // or Page when its pages cannot be found).
    bool read_ahead(const std::string& path, const std::string& password, const std::function<bool()>& stop);

    // Closes the open file and forgets a failure to open one.
    void close();

private:
    // Opens `path` unless it is open, unchanged. Throws RenderError (Unreadable).
    void open(const std::string& path, const std::string& password);

    std::unique_ptr<internal::DrawingDocument> document_;
    std::string path_;
    std::string password_;
    std::string open_failure_;  // why path_ could not be opened; empty when it was
};

}  // namespace quirewell
