// Content streams through the reader that finds the glyph codes a page
// shows. The first byte, when below the length, places a break between two
// streams; the rest is the content. Every op must point inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fonts/content_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<size_t> breaks;
    if (data[0] < size - 1) breaks.push_back(data[0]);
    quirewell::fonts::ContentText scan;
    const bool sure = quirewell::fonts::scan_content_text(data + 1, size - 1, breaks, &scan);
    for (const quirewell::fonts::TextOp& op : scan.ops) {
        if (size_t(op.offset) + op.size > scan.text.size()) abort();
        if (sure && op.kind == quirewell::fonts::TextOp::Show && op.size == 0) abort();
    }
    return 0;
}
