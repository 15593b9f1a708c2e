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
#include <stdexcept>

#include "fonts/cff_structures.h"
#include "fonts/font_subset.h"
#include "fonts/standard_encoding.h"

namespace quirewell::fonts {
namespace {

using namespace cff;

unsigned subr_bias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Walks the Type 2 charstrings of the kept glyphs and records the
// subroutines they call and the glyphs their seac operators name.
class CallWalker {
public:
    CallWalker(const Reader& r, const Index& global) : r_(r), global_(global) {
        global_used_.assign(global.items.size(), false);
    }

    // Walks one glyph. Throws Malformed on charstrings it cannot follow.
    void walk_glyph(Span charstring, const Index* local, std::vector<bool>* local_used) {
        local_ = local;
        local_used_ = local_used;
        stack_.clear();
        stems_ = 0;
        steps_ = 0;
        seac_.reset();
        run(charstring, 0);
    }

    const std::vector<bool>& global_used() const { return global_used_; }
    // The StandardEncoding codes of the last glyph's seac, if it had one.
    std::optional<std::pair<unsigned, unsigned>> seac() const { return seac_; }

private:
    // Returns true when the charstring ended the glyph (endchar).
    bool run(Span cs, int depth) {
        if (depth > 10) throw Malformed();
        size_t at = cs.begin;
        while (at < cs.end) {
            if (++steps_ > 200000) throw Malformed();
            const unsigned b0 = r_.byte(at++);
            if (b0 >= 32 || b0 == 28) {
                if (b0 == 28) {
                    stack_.push_back(int16_t(r_.number(at, 2)));
                    at += 2;
                } else if (b0 <= 246) {
                    stack_.push_back(int(b0) - 139);
                } else if (b0 <= 250) {
                    stack_.push_back((int(b0) - 247) * 256 + int(r_.byte(at++)) + 108);
                } else if (b0 <= 254) {
                    stack_.push_back(-(int(b0) - 251) * 256 - int(r_.byte(at++)) - 108);
                } else {
                    stack_.push_back(double(int32_t(r_.number(at, 4))) / 65536.0);
                    at += 4;
                }
                if (stack_.size() > 48) throw Malformed();
                continue;
            }
            switch (b0) {
                case 1:
                case 3:
                case 18:
                case 23:  // hstem vstem hstemhm vstemhm
                    stems_ += stack_.size() / 2;
                    stack_.clear();
                    break;
                case 19:
                case 20:  // hintmask cntrmask: their stack is an implicit vstem
                    stems_ += stack_.size() / 2;
                    stack_.clear();
                    at += (stems_ + 7) / 8;
                    break;
                case 10:
                case 29: {  // callsubr callgsubr
                    if (stack_.empty()) throw Malformed();
                    const Index* subrs = b0 == 10 ? local_ : &global_;
                    std::vector<bool>* used = b0 == 10 ? local_used_ : &global_used_;
                    if (!subrs) throw Malformed();
                    const double raw = stack_.back();
                    stack_.pop_back();
                    const long n = long(raw) + long(subr_bias(subrs->items.size()));
                    if (double(long(raw)) != raw || n < 0 || size_t(n) >= subrs->items.size())
                        throw Malformed();
                    (*used)[size_t(n)] = true;
                    if (run(subrs->items[size_t(n)], depth + 1)) return true;
                    break;
                }
                case 11:  // return
                    return false;
                case 14:  // endchar, with four (or five, width first) operands a seac
                    if (stack_.size() >= 4) {
                        const size_t n = stack_.size();
                        seac_ = std::make_pair(unsigned(stack_[n - 2]), unsigned(stack_[n - 1]));
                    }
                    return true;
                case 12: {
                    const unsigned op = r_.byte(at++);
                    // The arithmetic and storage operators could compute a
                    // subroutine number; such fonts are not followed.
                    if (op <= 30 && op != 0) throw Malformed();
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
    const Index* local_ = nullptr;
    std::vector<bool>* local_used_ = nullptr;
    std::vector<bool> global_used_;
    std::vector<double> stack_;
    size_t stems_ = 0;
    size_t steps_ = 0;
    std::optional<std::pair<unsigned, unsigned>> seac_;
};

struct PrivateDict {
    std::vector<DictEntry> dict;
    Index subrs;
    bool has_subrs = false;
    std::vector<bool> used;
};

PrivateDict read_private(const Reader& r, const DictEntry* entry) {
    PrivateDict p;
    const size_t size = operand(entry, 0);
    const size_t offset = operand(entry, 1);
    if (offset + size > r.size()) throw Malformed();
    p.dict = read_dict(r, {offset, offset + size});
    if (const DictEntry* subrs = find(p.dict, 19)) {
        p.subrs = read_index(r, offset + operand(subrs, 0));
        p.has_subrs = true;
        p.used.assign(p.subrs.items.size(), false);
    }
    return p;
}

// Unused items become `filler`, the others stay.
std::vector<Bytes> pruned(const Reader& r, const Index& index, const std::vector<bool>& used,
                          unsigned char filler) {
    std::vector<Bytes> items;
    for (size_t i = 0; i < index.items.size(); ++i)
        items.push_back(used[i] ? copy_of(r, index.items[i]) : Bytes{filler});
    return items;
}

// Appends a Private DICT with its Subrs after it, and returns its extent.
std::pair<size_t, size_t> append_private(Bytes& out, const Reader& r, const PrivateDict& p) {
    const size_t start = out.size();
    std::map<unsigned, std::vector<size_t>> replaced;
    if (p.has_subrs) replaced[19] = {0};
    Bytes dict = write_dict(p.dict, replaced);
    if (p.has_subrs) dict = write_dict(p.dict, {{19, {dict.size()}}});
    out.insert(out.end(), dict.begin(), dict.end());
    if (p.has_subrs) append_index(out, pruned(r, p.subrs, p.used, 11));
    return {dict.size(), start};
}

Bytes subset_cff_program(const Bytes& data, const std::set<unsigned>& glyph_ids, bool ids_are_cids) {
    const Reader r(data);
    if (r.byte(0) != 1) throw Malformed();
    const size_t header_size = r.byte(2);
    const Index names = read_index(r, header_size);
    const Index top = read_index(r, names.whole.end);
    const Index strings = read_index(r, top.whole.end);
    const Index global = read_index(r, strings.whole.end);
    if (top.items.size() != 1) throw Malformed();
    const std::vector<DictEntry> top_dict = read_dict(r, top.items[0]);
    if (const DictEntry* type = find(top_dict, 1206); type && operand(type, 0) != 2) throw Malformed();

    const Index charstrings = read_index(r, operand(find(top_dict, 17), 0));
    const size_t glyphs = charstrings.items.size();
    if (glyphs == 0) throw Malformed();
    const bool cid_keyed = find(top_dict, 1230) != nullptr;

    const size_t charset_offset = find(top_dict, 15) ? operand(find(top_dict, 15), 0) : 0;
    Span charset_span;
    std::vector<unsigned> sids;
    if (charset_offset > 2)
        sids = read_charset(r, charset_offset, glyphs, &charset_span);
    else if (cid_keyed)
        throw Malformed();

    Span encoding_span;
    std::map<unsigned, unsigned> code_to_gid;
    const size_t encoding_offset = find(top_dict, 16) ? operand(find(top_dict, 16), 0) : 0;
    if (!cid_keyed && encoding_offset > 1)
        code_to_gid = read_encoding(r, encoding_offset, sids, &encoding_span);

    std::vector<PrivateDict> privates;
    std::vector<unsigned> fd_of_glyph(glyphs, 0);
    Span fdselect_span;
    Index fdarray;
    std::vector<std::vector<DictEntry>> font_dicts;
    if (cid_keyed) {
        fdarray = read_index(r, operand(find(top_dict, 1236), 0));
        fdselect_span = read_fdselect(r, operand(find(top_dict, 1237), 0), glyphs, &fd_of_glyph);
        for (const Span& fd : fdarray.items) {
            font_dicts.push_back(read_dict(r, fd));
            privates.push_back(read_private(r, find(font_dicts.back(), 18)));
        }
        for (unsigned fd : fd_of_glyph)
            if (fd >= privates.size()) throw Malformed();
    } else {
        privates.push_back(read_private(r, find(top_dict, 18)));
    }

    // The glyphs to keep: those asked for (CIDs through the charset in a
    // CID-keyed font), .notdef, the glyph of code 0, and seac components.
    std::vector<bool> keep(glyphs, false);
    keep[0] = true;
    for (unsigned id : glyph_ids) {
        if (cid_keyed && ids_are_cids) {
            const auto it = std::find(sids.begin(), sids.end(), id);
            if (it != sids.end()) keep[size_t(it - sids.begin())] = true;
        } else if (id < glyphs) {
            keep[id] = true;
        }
    }
    if (const auto it = code_to_gid.find(0); it != code_to_gid.end() && it->second < glyphs)
        keep[it->second] = true;

    CallWalker walker(r, global);
    std::vector<size_t> pending;
    for (size_t g = 0; g < glyphs; ++g)
        if (keep[g]) pending.push_back(g);
    while (!pending.empty()) {
        const size_t g = pending.back();
        pending.pop_back();
        PrivateDict& p = privates[fd_of_glyph[g]];
        walker.walk_glyph(charstrings.items[g], p.has_subrs ? &p.subrs : nullptr, &p.used);
        if (const auto seac = walker.seac()) {
            for (unsigned code : {seac->first, seac->second}) {
                const unsigned sid = standard_encoding_sid(code);
                const auto it = std::find(sids.begin(), sids.end(), sid);
                if (sid == 0 || it == sids.end()) throw Malformed();
                const size_t component = size_t(it - sids.begin());
                if (!keep[component]) {
                    keep[component] = true;
                    pending.push_back(component);
                }
            }
        }
    }

    // Writes the subset: everything up to the global subrs as it was (but
    // the Top DICT), then the copied tables, then the rebuilt ones.
    const std::vector<bool>& global_used = walker.global_used();
    Bytes out(data.data(), data.data() + header_size);
    out.insert(out.end(), data.data() + names.whole.begin, data.data() + names.whole.end);

    std::map<unsigned, std::vector<size_t>> offsets;
    for (unsigned op : {15U, 16U, 17U, 1236U, 1237U})
        if (const DictEntry* e = find(top_dict, op);
            e && !(op == 15 && charset_offset <= 2) && !(op == 16 && (cid_keyed || encoding_offset <= 1)))
            offsets[op] = {0};
    if (!cid_keyed) offsets[18] = {0, 0};
    const size_t top_size = write_dict(top_dict, offsets).size();
    Bytes top_index_placeholder;
    append_index(top_index_placeholder, {Bytes(top_size)});

    Bytes body;  // everything after the Top DICT INDEX, offsets from `base`
    const size_t base = out.size() + top_index_placeholder.size();
    body.insert(body.end(), data.data() + strings.whole.begin, data.data() + strings.whole.end);
    append_index(body, pruned(r, global, global_used, 11));
    auto place = [&](Span s) {
        const size_t at = base + body.size();
        body.insert(body.end(), data.data() + s.begin, data.data() + s.end);
        return at;
    };
    if (offsets.count(15)) offsets[15] = {place(charset_span)};
    if (offsets.count(16)) offsets[16] = {place(encoding_span)};
    if (offsets.count(1237)) offsets[1237] = {place(fdselect_span)};
    offsets[17] = {base + body.size()};
    append_index(body, pruned(r, charstrings, keep, 14));
    if (cid_keyed) {
        std::vector<std::pair<size_t, size_t>> placed;
        placed.reserve(privates.size());
        Bytes privates_bytes;
        for (const PrivateDict& p : privates) placed.push_back(append_private(privates_bytes, r, p));
        std::vector<Bytes> fds;
        fds.reserve(font_dicts.size());
        for (const auto& fd : font_dicts) fds.push_back(write_dict(fd, {{18, {0, 0}}}));
        Bytes fd_index;
        append_index(fd_index, fds);
        const size_t privates_at = base + body.size() + fd_index.size();
        for (size_t i = 0; i < fds.size(); ++i)
            fds[i] = write_dict(font_dicts[i], {{18, {placed[i].first, privates_at + placed[i].second}}});
        offsets[1236] = {base + body.size()};
        append_index(body, fds);
        body.insert(body.end(), privates_bytes.begin(), privates_bytes.end());
    } else {
        Bytes private_bytes;
        const auto placed = append_private(private_bytes, r, privates[0]);
        offsets[18] = {placed.first, base + body.size()};
        body.insert(body.end(), private_bytes.begin(), private_bytes.end());
    }
    const Bytes new_top = write_dict(top_dict, offsets);
    if (new_top.size() != top_size) throw Malformed();
    append_index(out, {new_top});
    if (out.size() != base) throw Malformed();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

std::optional<Bytes> subset_cff_table(const Bytes& cff, const std::set<unsigned>& glyph_ids) {
    try {
        return subset_cff_program(cff, glyph_ids, false);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Bytes> subset_cff(const Bytes& cff, const std::set<unsigned>& glyph_ids) {
    try {
        Bytes subset = subset_cff_program(cff, glyph_ids, true);
        if (subset.size() >= cff.size()) return std::nullopt;
        return subset;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quirewell::fonts
