#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads a page's (or a form's) content stream only as far as the glyphs it
// shows go: the fonts it selects, the strings it shows, the graphics states
// it saves and restores, and the forms, patterns and graphics-state
// dictionaries that may show more. Plain bytes in, no MuPDF: the content is
// untrusted, so the reader is small enough to be fuzzed on its own.

namespace quirewell::fonts {

// One operator that matters for glyphs, in content order.
struct TextOp {
    enum Kind : unsigned char {
        Save,     // q
        Restore,  // Q
        Font,     // Tf: `text` is the font resource's name
        Show,     // Tj, ', ", or one string of TJ: `text` is the string's bytes
        Draw,     // Do: `text` is the XObject resource's name
        Paint,    // sc, scn, SC or SCN with a name: `text` is the Pattern resource's name
        State,    // gs: `text` is the ExtGState resource's name
    };
    Kind kind;
    uint32_t offset = 0;  // of `text` in ContentText::text
    uint32_t size = 0;
};

struct ContentText {
    std::string text;  // the names and strings of `ops`, one after another
    std::vector<TextOp> ops;

    std::string_view text_of(const TextOp& op) const { return std::string_view(text).substr(op.offset, op.size); }
    // Bytes held, for bounding a cache of scans.
    size_t footprint() const { return text.capacity() + ops.capacity() * sizeof(TextOp) + sizeof *this; }
};

// Reads the decoded content `data`. `breaks` lists the offsets at which one
// content stream of a page ends and the next begins (readers join them with
// white space); a string, array, dictionary or name that runs across one is
// a doubt. Returns false when the content holds anything the reader cannot be
// sure renderers read as it does: a syntax error, an unknown operator, an
// inline image, text operators with unexpected operands, a name with #
// escapes, a string with a bare carriage return, nesting deeper than 32,
// more than 32 operands, or more than 2^31 bytes. `out` is then incomplete.
// Throws only std::bad_alloc.
bool scan_content_text(const unsigned char* data, size_t size, const std::vector<size_t>& breaks,
                       ContentText* out);

}  // namespace quirewell::fonts
