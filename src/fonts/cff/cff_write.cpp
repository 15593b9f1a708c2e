// Subsetting of bare CFF programs (and of the CFF table of OpenType fonts).
//
// The subset keeps the font's layout of glyphs: the CharStrings INDEX keeps
// its count, and a glyph that is not kept becomes a bare endchar. Subroutines
// no kept glyph calls become a bare return, so the indexes of the others do
// not move. Everything else (name, strings, charset, Encoding, FDSelect, the
// DICTs) is copied byte for byte; only the offsets in the DICTs change. This
// keeps every code, name and CID mapped as before, which a renderer-side
// rebuild of the Encoding would not.
//
// The program is read (cff_font.h), what it keeps is planned (cff_plan.h),
// and here the subset is written from the plan.
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "fonts/cff/cff_font.h"
#include "fonts/cff/cff_plan.h"
#include "fonts/cff/cff_structures.h"
#include "fonts/charstrings.h"
#include "fonts/font_subset.h"
#include "fonts/subsetters.h"

namespace quirewell::fonts {
namespace {

using namespace cff;

// The bare charstrings that stand in for those the subset drops.
namespace cs_op {
using charstring::op::EndChar;
using charstring::op::Return;
}  // namespace cs_op

// Unused items become `filler`, the others stay.
std::vector<Bytes> pruned(const Reader& r, const Index& index, const std::vector<bool>& used,
                          unsigned char filler) {
    std::vector<Bytes> items;
    items.reserve(index.items.size());
    for (size_t i = 0; i < index.items.size(); ++i)
        items.push_back(used[i] ? r.copy(index.items[i]) : Bytes{filler});
    return items;
}

// Appends a Private DICT with its Subrs after it (those not `used` as a bare
// return), and returns its extent.
std::pair<size_t, size_t> append_private(Bytes& out, const Reader& r, const PrivateDict& p,
                                         const std::vector<bool>& used) {
    const size_t start = out.size();
    std::map<unsigned, std::vector<size_t>> replaced;
    if (p.has_subrs) replaced[dict_op::Subrs] = {0};
    Bytes dict = write_dict(p.dict, replaced);
    if (p.has_subrs) dict = write_dict(p.dict, {{dict_op::Subrs, {dict.size()}}});
    out.insert(out.end(), dict.begin(), dict.end());
    if (p.has_subrs) append_index(out, pruned(r, p.subrs, used, cs_op::Return));
    return {dict.size(), start};
}

// The Top DICT operators whose offsets the subset rewrites, each with
// placeholder offsets (the DICT's size does not depend on their values).
std::map<unsigned, std::vector<size_t>> moved_offsets(const CffFont& font) {
    std::map<unsigned, std::vector<size_t>> offsets;
    for (unsigned op :
         {dict_op::Charset, dict_op::Encoding, dict_op::CharStrings, dict_op::FDArray, dict_op::FDSelect})
        if (const DictEntry* e = find(font.top_dict, op);
            e && !(op == dict_op::Charset && font.charset_offset <= 2) &&
            !(op == dict_op::Encoding && (font.cid_keyed || font.encoding_offset <= 1)))
            offsets[op] = {0};
    if (!font.cid_keyed) offsets[dict_op::Private] = {0, 0};
    return offsets;
}

// Appends the Font DICT INDEX of a CID-keyed font to `body` (which starts at
// `base` in the subset), then the Private DICTs it points to; returns where
// the INDEX starts.
size_t append_font_dicts(Bytes& body, size_t base, const Reader& r, const CffFont& font,
                         const GlyphPlan& plan) {
    std::vector<std::pair<size_t, size_t>> placed;
    placed.reserve(font.privates.size());
    Bytes privates_bytes;
    for (size_t i = 0; i < font.privates.size(); ++i)
        placed.push_back(append_private(privates_bytes, r, font.privates[i], plan.local_used[i]));
    std::vector<Bytes> fds;
    fds.reserve(font.font_dicts.size());
    for (const auto& fd : font.font_dicts) fds.push_back(write_dict(fd, {{dict_op::Private, {0, 0}}}));
    Bytes fd_index;
    append_index(fd_index, fds);
    const size_t privates_at = base + body.size() + fd_index.size();
    for (size_t i = 0; i < fds.size(); ++i)
        fds[i] = write_dict(font.font_dicts[i],
                            {{dict_op::Private, {placed[i].first, privates_at + placed[i].second}}});
    const size_t fdarray_at = base + body.size();
    append_index(body, fds);
    body.insert(body.end(), privates_bytes.begin(), privates_bytes.end());
    return fdarray_at;
}

// Writes the subset `plan` chose: everything up to the global subrs as it
// was (but the Top DICT), then the copied tables, then the rebuilt ones.
Bytes write_subset(const Reader& r, const CffFont& font, const GlyphPlan& plan) {
    Bytes out;
    r.append(out, {0, font.header_size});
    r.append(out, font.names.whole);

    std::map<unsigned, std::vector<size_t>> offsets = moved_offsets(font);
    const size_t top_size = write_dict(font.top_dict, offsets).size();
    Bytes top_index_placeholder;
    append_index(top_index_placeholder, {Bytes(top_size)});

    Bytes body;  // everything after the Top DICT INDEX, offsets from `base`
    const size_t base = out.size() + top_index_placeholder.size();
    r.append(body, font.strings.whole);
    append_index(body, pruned(r, font.global, plan.global_used, cs_op::Return));
    auto place = [&](Span s) {
        const size_t at = base + body.size();
        r.append(body, s);
        return at;
    };
    if (offsets.count(dict_op::Charset)) offsets[dict_op::Charset] = {place(font.charset_span)};
    if (offsets.count(dict_op::Encoding)) offsets[dict_op::Encoding] = {place(font.encoding_span)};
    if (offsets.count(dict_op::FDSelect)) offsets[dict_op::FDSelect] = {place(font.fdselect_span)};
    offsets[dict_op::CharStrings] = {base + body.size()};
    append_index(body, pruned(r, font.charstrings, plan.keep, cs_op::EndChar));
    if (font.cid_keyed) {
        offsets[dict_op::FDArray] = {append_font_dicts(body, base, r, font, plan)};
    } else {
        Bytes private_bytes;
        const auto placed = append_private(private_bytes, r, font.privates[0], plan.local_used[0]);
        offsets[dict_op::Private] = {placed.first, base + body.size()};
        body.insert(body.end(), private_bytes.begin(), private_bytes.end());
    }
    const Bytes new_top = write_dict(font.top_dict, offsets);
    if (new_top.size() != top_size) throw KeptWhole(Reason::BadDict);
    append_index(out, {new_top});
    if (out.size() != base) throw KeptWhole(Reason::BadDict);
    out.insert(out.end(), body.begin(), body.end());
    // Offsets are written as 32-bit integers.
    if (out.size() > size_t(INT32_MAX)) throw KeptWhole(Reason::TooLarge);
    return out;
}

// The subset of a CFF program: its structures read and checked, the glyphs
// and subroutines to keep planned, then the subset written from the plan.
Bytes subset_cff_program(ByteView data, const std::set<unsigned>& glyph_ids, bool ids_are_cids,
                         WorkBudget* page) {
    if (data.size() > kMaxProgramSize) throw KeptWhole(Reason::TooLarge);
    Work work(page);
    work.spend_bytes(data.size());
    const Reader r(data);
    const CffFont font = read_cff_font(r);
    const GlyphPlan plan = plan_glyphs(r, font, glyph_ids, ids_are_cids, work);
    Bytes out = write_subset(r, font, plan);
    work.spend_bytes(out.size());
    return out;
}

}  // namespace

Bytes subset_cff_table(ByteView cff, const std::set<unsigned>& glyph_ids, WorkBudget* page) {
    return subset_cff_program(cff, glyph_ids, false, page);
}

Bytes subset_bare_cff(ByteView cff, const std::set<unsigned>& glyph_ids, WorkBudget* page) {
    Bytes subset = subset_cff_program(cff, glyph_ids, true, page);
    if (subset.size() >= cff.size()) throw KeptWhole(Reason::NotSmaller);
    return subset;
}

}  // namespace quirewell::fonts
