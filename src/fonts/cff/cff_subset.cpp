// Subsetting of bare CFF programs (and of the CFF table of OpenType fonts).
//
// The subset keeps the font's layout of glyphs: the CharStrings INDEX keeps
// its count, and a glyph that is not kept becomes a bare endchar. Subroutines
// no kept glyph calls become a bare return, so the indexes of the others do
// not move. Everything else (name, strings, charset, Encoding, FDSelect, the
// DICTs) is copied byte for byte; only the offsets in the DICTs change. This
// keeps every code, name and CID mapped as before, which a renderer-side
// rebuild of the Encoding would not.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "fonts/cff/cff_structures.h"
#include "fonts/charstrings.h"
#include "fonts/font_subset.h"
#include "fonts/standard_encoding.h"
#include "fonts/subsetters.h"

namespace quirewell::fonts {
namespace {

using namespace cff;

// Type 2 charstring operators.
namespace cs_op {
using charstring::op::CallSubr;
using charstring::op::EndChar;
using charstring::op::Escape;
using charstring::op::Return;
constexpr unsigned HStem = 1;
constexpr unsigned VStem = 3;
constexpr unsigned HStemHm = 18;
constexpr unsigned HintMask = 19;
constexpr unsigned CntrMask = 20;
constexpr unsigned VStemHm = 23;
constexpr unsigned ShortInt = 28;
constexpr unsigned CallGSubr = 29;
constexpr unsigned Fixed = 255;
}  // namespace cs_op

using charstring::kMaxCallDepth;
// The largest argument stack the Type 2 format allows.
constexpr size_t kMaxStack = 48;

long subr_bias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// A seac operand: a StandardEncoding code.
unsigned seac_code(double operand) { return unsigned(checked_integer(operand, 0, 255, Reason::BadSeac)); }

// Walks the Type 2 charstrings of the kept glyphs and records the
// subroutines they call and the glyphs their seac operators name. Every
// charstring is read through a reader that ends where it ends. All glyphs of
// a font share one budget of work.
class CallWalker {
public:
    CallWalker(const Reader& r, const Index& global, Work& work) : r_(r), global_(global), work_(work) {
        global_used_.assign(global.items.size(), false);
    }

    // Walks one glyph. Throws KeptWhole on charstrings it cannot follow.
    void walk_glyph(Span charstring, const Index* local, std::vector<bool>* local_used) {
        local_ = local;
        local_used_ = local_used;
        stack_.clear();
        stems_ = 0;
        seac_.reset();
        run(charstring, 0);
    }

    const std::vector<bool>& global_used() const { return global_used_; }
    // The StandardEncoding codes of the last glyph's seac, if it had one.
    std::optional<std::pair<unsigned, unsigned>> seac() const { return seac_; }

private:
    // Returns true when the charstring ended the glyph (endchar).
    bool run(Span span, int depth) {
        if (depth > kMaxCallDepth) throw KeptWhole(Reason::TooDeep);
        const Reader cs = r_.within(span);
        size_t at = span.begin;
        while (at < span.end) {
            work_.spend(1);
            const unsigned b0 = cs.byte(at++);
            if (b0 >= 32 || b0 == cs_op::ShortInt) {
                if (b0 == cs_op::ShortInt) {
                    stack_.push_back(int16_t(cs.number(at, 2)));
                    at += 2;
                } else if (b0 == cs_op::Fixed) {  // 16.16
                    stack_.push_back(double(int32_t(cs.number(at, 4))) / 65536.0);
                    at += 4;
                } else {
                    stack_.push_back(charstring::small_operand(b0, [&] { return cs.byte(at++); }));
                }
                if (stack_.size() > kMaxStack) throw KeptWhole(Reason::BadCharstring);
                continue;
            }
            switch (b0) {
                case cs_op::HStem:
                case cs_op::VStem:
                case cs_op::HStemHm:
                case cs_op::VStemHm:
                    stems_ += stack_.size() / 2;
                    stack_.clear();
                    break;
                case cs_op::HintMask:
                case cs_op::CntrMask:  // their stack is an implicit vstem
                    stems_ += stack_.size() / 2;
                    stack_.clear();
                    // The mask's bytes, which must be in the charstring.
                    at = cs.span(at, (stems_ + 7) / 8).end;
                    break;
                case cs_op::CallSubr:
                case cs_op::CallGSubr: {
                    if (stack_.empty()) throw KeptWhole(Reason::BadSubrCall);
                    const Index* subrs = b0 == cs_op::CallSubr ? local_ : &global_;
                    std::vector<bool>* used = b0 == cs_op::CallSubr ? local_used_ : &global_used_;
                    if (!subrs || subrs->items.empty()) throw KeptWhole(Reason::BadSubrCall);
                    const long count = long(subrs->items.size());
                    const long bias = subr_bias(subrs->items.size());
                    const long n = checked_integer(stack_.back(), -bias, count - 1 - bias, Reason::BadSubrCall) +
                                   bias;
                    stack_.pop_back();
                    (*used)[size_t(n)] = true;
                    if (run(subrs->items[size_t(n)], depth + 1)) return true;
                    break;
                }
                case cs_op::Return:
                    return false;
                case cs_op::EndChar:  // with four (or five, width first) operands a seac
                    if (stack_.size() >= 4) {
                        const size_t n = stack_.size();
                        seac_ = std::make_pair(seac_code(stack_[n - 2]), seac_code(stack_[n - 1]));
                    }
                    return true;
                case cs_op::Escape: {
                    const unsigned op = cs.byte(at++);
                    // The arithmetic and storage operators could compute a
                    // subroutine number; such fonts are not followed.
                    if (op <= 30 && op != 0) throw KeptWhole(Reason::Unsupported);
                    stack_.clear();
                    break;
                }
                default:
                    stack_.clear();
                    break;
            }
        }
        return false;
    }

    const Reader& r_;
    const Index& global_;
    Work& work_;
    const Index* local_ = nullptr;
    std::vector<bool>* local_used_ = nullptr;
    std::vector<bool> global_used_;
    std::vector<double> stack_;
    size_t stems_ = 0;
    std::optional<std::pair<unsigned, unsigned>> seac_;
};

struct PrivateDict {
    std::vector<DictEntry> dict;
    Index subrs;
    bool has_subrs = false;
};

PrivateDict read_private(const Reader& r, const DictEntry* entry) {
    PrivateDict p;
    const size_t size = operand(entry, 0);
    const size_t offset = operand(entry, 1);
    p.dict = read_dict(r, r.span(offset, size));
    if (const DictEntry* subrs = find(p.dict, dict_op::Subrs)) {
        p.subrs = read_index(r, checked_add(offset, operand(subrs, 0)));
        p.has_subrs = true;
    }
    return p;
}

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

// The first glyph of each SID (or CID) of the charset.
std::map<unsigned, unsigned> glyphs_by_id(const std::vector<unsigned>& ids) {
    std::map<unsigned, unsigned> glyph_of;
    for (size_t g = 0; g < ids.size(); ++g) glyph_of.emplace(ids[g], unsigned(g));
    return glyph_of;
}

// A CFF program as the subsetter reads it: the extents of the structures it
// copies, and the DICTs and subroutines it rewrites.
struct CffFont {
    size_t header_size = 0;
    Index names, strings, global, charstrings;
    std::vector<DictEntry> top_dict;
    bool cid_keyed = false;
    size_t charset_offset = 0;  // 0 to 2 for the predefined charsets
    Span charset_span;
    std::map<unsigned, unsigned> glyph_of_sid;  // empty for the predefined charsets
    size_t encoding_offset = 0;                 // 0 or 1 for the predefined Encodings
    Span encoding_span;
    std::map<unsigned, unsigned> code_to_gid;
    std::vector<PrivateDict> privates;  // one per Font DICT in a CID-keyed font
    std::vector<unsigned> fd_of_glyph;
    Span fdselect_span;
    std::vector<std::vector<DictEntry>> font_dicts;
};

// The Private DICTs of the font, and with a CID-keyed font its Font DICTs
// and which of them each glyph uses.
void read_private_dicts(const Reader& r, CffFont& font) {
    const size_t glyphs = font.charstrings.items.size();
    font.fd_of_glyph.assign(glyphs, 0);
    if (!font.cid_keyed) {
        font.privates.push_back(read_private(r, find(font.top_dict, dict_op::Private)));
        return;
    }
    const Index fdarray = read_index(r, operand(find(font.top_dict, dict_op::FDArray), 0));
    font.fdselect_span = read_fdselect(r, operand(find(font.top_dict, dict_op::FDSelect), 0), glyphs,
                                       fdarray.items.size(), &font.fd_of_glyph);
    for (const Span& fd : fdarray.items) {
        font.font_dicts.push_back(read_dict(r, fd));
        font.privates.push_back(read_private(r, find(font.font_dicts.back(), dict_op::Private)));
    }
}

// Reads and checks every structure the subset copies or rewrites.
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

// What the subset keeps, settled before anything is written: the glyphs
// whose charstrings stay, and the global and local subroutines they call.
// Glyphs keep their numbers, and the charset, Encoding and FDSelect are
// copied whole, so nothing else needs choosing.
struct GlyphPlan {
    std::vector<bool> keep;
    std::vector<bool> global_used;
    std::vector<std::vector<bool>> local_used;  // per Private DICT, empty where it has no Subrs
};

// The glyphs asked for (CIDs through the charset in a CID-keyed font),
// .notdef and the glyph of code 0.
std::vector<bool> asked_glyphs(const CffFont& font, const std::set<unsigned>& glyph_ids, bool ids_are_cids) {
    const size_t glyphs = font.charstrings.items.size();
    std::vector<bool> keep(glyphs, false);
    keep[0] = true;
    for (unsigned id : glyph_ids) {
        if (font.cid_keyed && ids_are_cids) {
            const auto it = font.glyph_of_sid.find(id);
            if (it != font.glyph_of_sid.end()) keep[it->second] = true;
        } else if (id < glyphs) {
            keep[id] = true;
        }
    }
    if (const auto it = font.code_to_gid.find(0); it != font.code_to_gid.end()) keep[it->second] = true;
    return keep;
}

// The glyphs to keep (those asked for and the seac components of kept
// glyphs) and the subroutines their charstrings call.
GlyphPlan plan_glyphs(const Reader& r, const CffFont& font, const std::set<unsigned>& glyph_ids,
                      bool ids_are_cids, Work& work) {
    GlyphPlan plan;
    plan.keep = asked_glyphs(font, glyph_ids, ids_are_cids);
    std::vector<bool>& keep = plan.keep;
    for (const PrivateDict& p : font.privates)
        plan.local_used.emplace_back(p.has_subrs ? p.subrs.items.size() : 0, false);

    CallWalker walker(r, font.global, work);
    std::vector<size_t> pending;
    for (size_t g = 0; g < keep.size(); ++g)
        if (keep[g]) pending.push_back(g);
    while (!pending.empty()) {
        const size_t g = pending.back();
        pending.pop_back();
        const unsigned fd = font.fd_of_glyph[g];
        const PrivateDict& p = font.privates[fd];
        walker.walk_glyph(font.charstrings.items[g], p.has_subrs ? &p.subrs : nullptr, &plan.local_used[fd]);
        if (const auto seac = walker.seac()) {
            for (unsigned code : {seac->first, seac->second}) {
                const unsigned sid = standard_encoding_sid(code);
                const auto it = font.glyph_of_sid.find(sid);
                if (sid == 0 || it == font.glyph_of_sid.end()) throw KeptWhole(Reason::BadSeac);
                const size_t component = it->second;
                if (!keep[component]) {
                    keep[component] = true;
                    pending.push_back(component);
                }
            }
        }
    }
    plan.global_used = walker.global_used();
    return plan;
}

// The Top DICT operators whose offsets the subset rewrites, each with
// placeholder offsets (the DICT's size does not depend on their values).
std::map<unsigned, std::vector<size_t>> moved_offsets(const CffFont& font) {
    std::map<unsigned, std::vector<size_t>> offsets;
    for (unsigned op : {dict_op::Charset, dict_op::Encoding, dict_op::CharStrings, dict_op::FDArray,
                        dict_op::FDSelect})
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
