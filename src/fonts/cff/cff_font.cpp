/*
 * Builds a CffFont by following the program's own chain. The header's size gives the start of the
 * Name INDEX, and the end of each INDEX gives the start of the next, up to the global subroutines;
 * after that, offsets in the Top DICT lead to the rest. The order matters: the number of
 * charstrings is the glyph count that the charset, Encoding and FDSelect are read against, and the
 * charset's map must exist before the Encoding is read. A failed check throws, so no half-filled
 * font is returned.
 */
#include "fonts/cff/cff_font.h"

#include <cstddef>
#include <map>
#include <vector>

namespace quirewell::fonts::cff {
namespace {

PrivateDict read_private(const Reader& r, const DictEntry* entry) {
    PrivateDict p;
    const size_t size = operand(entry, 0);
    const size_t offset = operand(entry, 1);
    p.dict = read_dict(r, r.span(offset, size));
    if (const DictEntry* subrs = find(p.dict, dict_op::Subrs)) {
        // Subrs counts from the start of the Private DICT, not of the program: a Private DICT at
        // 1000 with Subrs 50 has its INDEX at 1050.
        p.subrs = read_index(r, checked_add(offset, operand(subrs, 0)));
        p.has_subrs = true;
    }
    return p;
}

// The first glyph of each SID (or CID) of the charset.
std::map<unsigned, unsigned> glyphs_by_id(const std::vector<unsigned>& ids) {
    std::map<unsigned, unsigned> glyph_of;
    // emplace leaves an existing key alone, so when an id repeats the lowest glyph keeps it.
    for (size_t g = 0; g < ids.size(); ++g) glyph_of.emplace(ids[g], unsigned(g));
    return glyph_of;
}

// The Private DICTs of the font, and with a CID-keyed font its Font DICTs
// and which of them each glyph uses.
void read_private_dicts(const Reader& r, CffFont& font) {
    const size_t glyphs = font.charstrings.items.size();
    // Without FDSelect every glyph stays on entry 0, the single Private DICT pushed below, so
    // plan_glyphs can look up either kind of font the same way.
    font.fd_of_glyph.assign(glyphs, 0);
    if (!font.cid_keyed) {
        font.privates.push_back(read_private(r, find(font.top_dict, dict_op::Private)));
        return;
    }
    const Index fdarray = read_index(r, operand(find(font.top_dict, dict_op::FDArray), 0));
    font.fdselect_span = read_fdselect(r, operand(find(font.top_dict, dict_op::FDSelect), 0), glyphs,
                                       fdarray.items.size(), &font.fd_of_glyph);
    // Both vectors grow together, so one Font DICT number indexes either. A Font DICT without a
    // Private entry throws in operand().
    for (const Span& fd : fdarray.items) {
        font.font_dicts.push_back(read_dict(r, fd));
        font.privates.push_back(read_private(r, find(font.font_dicts.back(), dict_op::Private)));
    }
}

}  // namespace

CffFont read_cff_font(const Reader& r) {
    CffFont font;
    font.header_size = read_header(r);
    font.names = read_index(r, font.header_size);
    const Index top = read_index(r, font.names.whole.end);
    font.strings = read_index(r, top.whole.end);
    font.global = read_index(r, font.strings.whole.end);
    if (top.items.size() != 1) throw KeptWhole(Reason::Unsupported);
    font.top_dict = read_dict(r, top.items[0]);
    const std::vector<DictEntry>& top_dict = font.top_dict;
    if (const DictEntry* type = find(top_dict, dict_op::CharstringType); type && operand(type, 0) != 2)
        throw KeptWhole(Reason::Unsupported);

    font.charstrings = read_index(r, operand(find(top_dict, dict_op::CharStrings), 0));
    const size_t glyphs = font.charstrings.items.size();
    if (glyphs == 0) throw KeptWhole(Reason::BadIndex);
    font.cid_keyed = find(top_dict, dict_op::ROS) != nullptr;

    const DictEntry* charset_entry = find(top_dict, dict_op::Charset);
    font.charset_offset = charset_entry ? operand(charset_entry, 0) : 0;
    std::vector<unsigned> sids;  // empty for the predefined charsets
    // Offsets 0 to 2 name predefined charsets and point at no data. A CID-keyed font needs a
    // charset of its own, as its CIDs are looked up there.
    if (font.charset_offset > 2)
        sids = read_charset(r, font.charset_offset, glyphs, &font.charset_span);
    else if (font.cid_keyed)
        throw KeptWhole(Reason::BadCharset);
    font.glyph_of_sid = glyphs_by_id(sids);

    const DictEntry* encoding_entry = find(top_dict, dict_op::Encoding);
    font.encoding_offset = encoding_entry ? operand(encoding_entry, 0) : 0;
    if (!font.cid_keyed && font.encoding_offset > 1)
        font.code_to_gid = read_encoding(r, font.encoding_offset, glyphs, font.glyph_of_sid,
                                         &font.encoding_span);

    read_private_dicts(r, font);
    return font;
}

}  // namespace quirewell::fonts::cff
