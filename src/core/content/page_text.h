#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "render/system_fonts.h"
#include "source/source_document.h"

// A page's text as a person reads it: what splitting where a text appears
// searches.
namespace quirewell::internal {

namespace text_limits {
// How long reading one page's text may take: a page of a million glyphs
// reads in about a second.
constexpr std::chrono::milliseconds kPageTime{3000};
// The text kept of one page; a page's text past it is not searched. A dense
// page of print holds 5 KB; a page of several megabytes is made to be
// slow, and its first megabytes are read as any other.
constexpr std::size_t kPageBytes = 4 << 20;
}  // namespace text_limits

struct PageText {
    enum class Verdict {
        Read,        // `text` holds the page's text (empty: the page has none)
        Unreadable,  // its content cannot be read
        TooSlow,     // reading took longer than allowed
    };
    Verdict verdict = Verdict::Read;
    // Read: the characters in Unicode (UTF-8), as the fonts' /ToUnicode maps
    // or encodings give them, ligatures expanded (ﬁ is "fi"), white space as
    // spaces; each line as MuPDF's reading of the page orders and joins its
    // characters, lines ended by '\n'. Invisible text (a scan's OCR layer)
    // counts: a person searching the page finds it.
    std::string text;
    // Unreadable and TooSlow: why, for people.
    std::string detail;

    bool read() const { return verdict == Verdict::Read; }
};

// Reads page `index` (from 0) of `source`, in its reader's context, which
// loads text maps from the first call on (see content/text_maps.h: call
// before anything else loads a font in that context). Never throws for what
// the page holds.
PageText page_text(SourceDocument& source, int index, std::chrono::milliseconds time_limit = text_limits::kPageTime);

// A reader of a document's text as viewers read it: a reader of its own
// with its own context, which loads text maps and finds the system's fonts
// for fonts the file does not embed (a character is placed, and so put
// into its line, by its glyph's width). Not for use by two threads at once.
class TextReader {
public:
    // Opens the file `source` reads, taking over its page index (see
    // SourceDocument's SameFile constructor). Throws SplitError.
    explicit TextReader(const SourceDocument& source);
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    PageText page_text(int index, std::chrono::milliseconds time_limit = text_limits::kPageTime) {
        return internal::page_text(document_, index, time_limit);
    }

private:
    SourceDocument document_;
    SystemFontUse fonts_;  // gone before the document and its context
};

}  // namespace quirewell::internal
