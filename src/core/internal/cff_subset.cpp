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

#include "internal/font_subset.h"
#include "internal/standard_encoding.h"

namespace quirewell::fonts {
namespace {

// Thrown on malformed data; subset_cff turns it into std::nullopt.
struct Malformed : std::runtime_error {
    Malformed() : std::runtime_error("malformed CFF") {}
};

// A half-open byte range of the source program: `begin` is the first byte and `end` is one past
// the last, so an empty item has both equal.
struct Span {
    size_t begin = 0;
    size_t end = 0;
    size_t size() const { return end - begin; }
};

// Bounds-checked access to the source program. The parsers read through it, so truncated data ends
// in Malformed instead of a read past the end. It holds a reference, so the bytes must outlive it.
class Reader {
public:
    explicit Reader(const Bytes& data) : data_(data) {}
    unsigned byte(size_t at) const {
        if (at >= data_.size()) throw Malformed();
        return data_[at];
    }
    // Reads `size` bytes, highest first: 01 F4 with size 2 gives 500. The result holds 32 bits, so
    // `size` must not exceed 4.
    unsigned number(size_t at, unsigned size) const {
        unsigned value = 0;
        for (unsigned i = 0; i < size; ++i) value = value << 8 | byte(at + i);
        return value;
    }
    size_t size() const { return data_.size(); }
    const Bytes& data() const { return data_; }

private:
    const Bytes& data_;
};

// An INDEX: its extent in the file and the extent of each item.
struct Index {
    // Runs from the count field to the end of the last item, so `whole.end` is where the next
    // structure begins when INDEXes follow one another.
    Span whole;
    std::vector<Span> items;
};

// Parses the INDEX at `at` and checks that each item lies inside the file, which lets copy_of()
// and the byte copies in subset_cff_program() use the spans without checking again.
Index read_index(const Reader& r, size_t at) {
    Index index;
    index.whole.begin = at;
    const unsigned count = r.number(at, 2);
    // An empty INDEX is only its two count bytes; no offset size or offset array follows.
    if (count == 0) {
        index.whole.end = at + 2;
        return index;
    }
    const unsigned off_size = r.byte(at + 2);
    if (off_size < 1 || off_size > 4) throw Malformed();
    const size_t offsets = at + 3;
    // Offsets count from the byte before the item data, hence the -1. With at = 100, two items and
    // one-byte offsets, the array fills 103 to 105, `data` is 105 and the first item, at offset 1,
    // starts at 106.
    const size_t data = offsets + size_t(count + 1) * off_size - 1;
    size_t previous = r.number(offsets, off_size);
    if (previous != 1) throw Malformed();
    for (unsigned i = 1; i <= count; ++i) {
        const size_t next = r.number(offsets + size_t(i) * off_size, off_size);
        // Offsets may repeat, which gives an empty item, but may not go backwards, or a span would
        // end before it begins.
        if (next < previous || data + next > r.size()) throw Malformed();
        index.items.push_back({data + previous, data + next});
        previous = next;
    }
    index.whole.end = data + previous;
    return index;
}

// Writes the items as an INDEX. The output size depends only on the number and lengths of the
// items, which is what lets subset_cff_program() measure with zeroed offsets and write the real
// ones later.
void append_index(Bytes& out, const std::vector<Bytes>& items) {
    out.push_back(uint8_t(items.size() >> 8));
    out.push_back(uint8_t(items.size()));
    if (items.empty()) return;
    size_t total = 1;
    for (const Bytes& item : items) total += item.size();
    // `total` starts at 1 because offsets are one-based, so it equals the last offset. 254 bytes
    // of data give 255 and one-byte offsets; 255 bytes give 256 and need two.
    const unsigned off_size = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    out.push_back(uint8_t(off_size));
    size_t offset = 1;
    auto put = [&](size_t value) {
        for (int shift = int(off_size - 1) * 8; shift >= 0; shift -= 8)
            out.push_back(uint8_t(value >> shift));
    };
    put(offset);
    // Writes the end of each item, which is also the start of the next, so n items get n + 1
    // offsets counting the initial 1.
    for (const Bytes& item : items) put(offset += item.size());
    for (const Bytes& item : items) out.insert(out.end(), item.begin(), item.end());
}

// One DICT entry: the operator (escaped ones as 1200 + second byte), its
// operands as numbers, and its bytes as they were.
struct DictEntry {
    unsigned op = 0;
    std::vector<double> operands;
    // Covers operands and operator together, so write_dict() can copy an untouched entry without
    // encoding its numbers again.
    Bytes raw;
};

// Splits a DICT into entries. Operands come before their operator, so numbers gather in `entry`
// until an operator byte closes it.
std::vector<DictEntry> read_dict(const Reader& r, Span span) {
    std::vector<DictEntry> entries;
    DictEntry entry;
    size_t at = span.begin;
    size_t start = at;
    while (at < span.end) {
        const unsigned b0 = r.byte(at);
        if (b0 <= 21) {
            entry.op = b0;
            ++at;
            // The escape byte 12 takes its second byte along: 12 30 becomes 1230, which cannot
            // collide with the one-byte operators 0 to 21.
            if (b0 == 12) entry.op = 1200 + r.byte(at++);
            entry.raw.assign(r.data().begin() + start, r.data().begin() + at);
            entries.push_back(entry);
            entry = DictEntry();
            start = at;
        } else if (b0 == 28) {
            // The cast restores the sign: FF FF is -1, not 65535.
            entry.operands.push_back(int16_t(r.number(at + 1, 2)));
            at += 3;
        } else if (b0 == 29) {
            entry.operands.push_back(int32_t(r.number(at + 1, 4)));
            at += 5;
        } else if (b0 == 30) {
            // A real number: kept as its bytes; its value never matters here.
            ++at;
            for (;;) {
                // Each byte holds two four-bit digits, and a digit of 15 in either half ends the
                // number.
                const unsigned b = r.byte(at++);
                if ((b & 0x0f) == 0x0f || (b >> 4) == 0x0f) break;
            }
            // The zero holds the place, so operands after a real number keep their positions for
            // operand().
            entry.operands.push_back(0);
        } else if (b0 >= 32 && b0 <= 246) {
            entry.operands.push_back(int(b0) - 139);
            ++at;
        } else if (b0 >= 247 && b0 <= 250) {
            // Two-byte positive numbers run from 108 (247 0) to 1131 (250 255); the next branch
            // mirrors them from -108 to -1131.
            entry.operands.push_back((int(b0) - 247) * 256 + int(r.byte(at + 1)) + 108);
            at += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            entry.operands.push_back(-(int(b0) - 251) * 256 - int(r.byte(at + 1)) - 108);
            at += 2;
        } else {
            throw Malformed();
        }
    }
    // A last number or escaped operator that runs past the span leaves `at` beyond the end, which
    // means the DICT's stated size is wrong.
    if (at != span.end) throw Malformed();
    return entries;
}

// Returns the first entry with this operator, or null. The pointer refers into `dict` and lasts
// only while that vector is unchanged.
const DictEntry* find(const std::vector<DictEntry>& dict, unsigned op) {
    for (const DictEntry& e : dict)
        if (e.op == op) return &e;
    return nullptr;
}

// Reads a required offset or size. A null entry is accepted and reported as Malformed, so callers
// can pass the result of find() straight in; a missing or negative operand fails the same way.
size_t operand(const DictEntry* e, size_t i) {
    if (!e || e->operands.size() <= i || e->operands[i] < 0) throw Malformed();
    return size_t(e->operands[i]);
}

// Uses the five-byte form even for small values: 5 becomes 29 0 0 0 5.
void put_int5(Bytes& out, size_t value) {
    out.push_back(29);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// A DICT written back with the operands of `replaced` operators set to the
// given offsets (as fixed five-byte integers, so the size does not depend on
// their values).
Bytes write_dict(const std::vector<DictEntry>& dict,
                 const std::map<unsigned, std::vector<size_t>>& replaced) {
    Bytes out;
    for (const DictEntry& e : dict) {
        // An operator in `replaced` that the DICT does not contain is not added; only existing
        // entries are rewritten, in their old order.
        const auto it = replaced.find(e.op);
        if (it == replaced.end()) {
            out.insert(out.end(), e.raw.begin(), e.raw.end());
            continue;
        }
        // The new values take the place of the whole operand list, so the map must hold as many as
        // the operator needs: two for Private (18), one for the other offsets.
        for (size_t v : it->second) put_int5(out, v);
        if (e.op >= 1200) {
            out.push_back(12);
            out.push_back(uint8_t(e.op - 1200));
        } else {
            out.push_back(uint8_t(e.op));
        }
    }
    return out;
}

// The amount added to the operand of a subroutine call to get the item number. It depends on the
// INDEX count, so with 200 subroutines operand -100 calls item 7. This is why pruned() must not
// change the count.
unsigned subr_bias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Walks the Type 2 charstrings of the kept glyphs and records the
// subroutines they call and the glyphs their seac operators name.
class CallWalker {
public:
    CallWalker(const Reader& r, const Index& global) : r_(r), global_(global) {
        // Unlike the state reset in walk_glyph(), these marks build up over all the glyphs walked.
        global_used_.assign(global.items.size(), false);
    }

    // Walks one glyph. Throws Malformed on charstrings it cannot follow.
    void walk_glyph(Span charstring, const Index* local, std::vector<bool>* local_used) {
        // `local` is null when the glyph's Private DICT has no Subrs; otherwise `local_used` must
        // have one entry per item of it.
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
        // Limits recursion, which also stops a subroutine that calls itself.
        if (depth > 10) throw Malformed();
        size_t at = cs.begin;
        while (at < cs.end) {
            // The count is shared by all nested calls of one glyph. The depth limit alone would
            // not bound the work, since subroutines that each call the next many times multiply
            // it.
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
                    // 255 starts a 16.16 fixed-point number here, although it is invalid in a
                    // DICT: 00 01 80 00 is 1.5.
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
                    // Each stem takes two operands. A leading glyph width makes the number odd and
                    // drops out in the division: five operands are two stems.
                    stems_ += stack_.size() / 2;
                    stack_.clear();
                    break;
                case 19:
                case 20:  // hintmask cntrmask: their stack is an implicit vstem
                    stems_ += stack_.size() / 2;
                    stack_.clear();
                    // The mask has one bit per stem declared so far, rounded up to bytes, so nine
                    // stems take two. A wrong count would make mask bytes be read as operators and
                    // lose track of the calls that follow.
                    at += (stems_ + 7) / 8;
                    break;
                case 10:
                case 29: {  // callsubr callgsubr
                    if (stack_.empty()) throw Malformed();
                    const Index* subrs = b0 == 10 ? local_ : &global_;
                    std::vector<bool>* used = b0 == 10 ? local_used_ : &global_used_;
                    if (!subrs) throw Malformed();
                    // Only the subroutine number is popped. The operands below it stay for the
                    // callee, which is why the stack and stem count are members and not locals of
                    // run().
                    const double raw = stack_.back();
                    stack_.pop_back();
                    const long n = long(raw) + long(subr_bias(subrs->items.size()));
                    // A fractional number cannot name a subroutine, and the biased number must
                    // fall inside the INDEX before it is used as a subscript.
                    if (double(long(raw)) != raw || n < 0 || size_t(n) >= subrs->items.size())
                        throw Malformed();
                    (*used)[size_t(n)] = true;
                    // An endchar inside a subroutine ends the whole glyph, so the callers stop as
                    // well; after a plain return they carry on behind the call.
                    if (run(subrs->items[size_t(n)], depth + 1)) return true;
                    break;
                }
                case 11:  // return
                    return false;
                case 14:  // endchar, with four (or five, width first) operands a seac
                    if (stack_.size() >= 4) {
                        const size_t n = stack_.size();
                        // Counting from the top of the stack finds the two character codes whether
                        // or not a width comes first.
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
        // A charstring that runs out without return or endchar is treated like a return.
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

// The SID (or CID) of every glyph, from the charset; empty for the predefined
// charsets, which only name the first glyphs of standard sets.
std::vector<unsigned> read_charset(const Reader& r, size_t at, size_t glyphs, Span* extent) {
    // The charset leaves out glyph 0, so its entry is supplied here and position in `ids` equals
    // glyph index.
    std::vector<unsigned> ids{0};
    const unsigned format = r.byte(at);
    size_t p = at + 1;
    // The charset does not state its length; it ends once each glyph has an id, so `glyphs` must
    // be the CharStrings count.
    while (ids.size() < glyphs) {
        if (format == 0) {
            ids.push_back(r.number(p, 2));
            p += 2;
        } else if (format == 1 || format == 2) {
            const unsigned first = r.number(p, 2);
            const unsigned left = format == 1 ? r.byte(p + 2) : r.number(p + 2, 2);
            p += format == 1 ? 3 : 4;
            // `left` counts the ids after the first: first 10 with left 3 gives 10, 11, 12 and 13.
            // A range reaching past the last glyph is cut off.
            for (unsigned i = 0; i <= left && ids.size() < glyphs; ++i) ids.push_back(first + i);
        } else {
            throw Malformed();
        }
    }
    *extent = {at, p};
    return ids;
}

// The glyph of each code of a custom Encoding, and the Encoding's extent.
std::map<unsigned, unsigned> read_encoding(const Reader& r, size_t at, const std::vector<unsigned>& sids,
                                           Span* extent) {
    // Entries are added with emplace, so when a code occurs twice the first mapping stays.
    std::map<unsigned, unsigned> code_to_gid;
    const unsigned format = r.byte(at);
    size_t p = at + 1;
    // The low seven bits are the format; the top bit says that supplementary codes follow the main
    // table.
    if ((format & 0x7f) == 0) {
        const unsigned n = r.byte(p++);
        // Glyph 0 has no code in the table, so the first code belongs to glyph 1.
        for (unsigned i = 0; i < n; ++i) code_to_gid.emplace(r.byte(p++), i + 1);
    } else if ((format & 0x7f) == 1) {
        const unsigned ranges = r.byte(p++);
        // Glyph numbers run on from one range to the next: ranges 65 with 2 more and 97 with 0
        // more map 65 to 67 to glyphs 1 to 3, and 97 to glyph 4.
        unsigned gid = 1;
        for (unsigned i = 0; i < ranges; ++i, p += 2)
            for (unsigned c = 0; c <= r.byte(p + 1); ++c) code_to_gid.emplace(r.byte(p) + c, gid++);
    } else {
        throw Malformed();
    }
    if (format & 0x80) {
        const unsigned n = r.byte(p++);
        for (unsigned i = 0; i < n; ++i, p += 3) {
            // A supplement names its glyph by SID, so it is looked up in the charset; a SID that
            // is not there is skipped.
            const auto it = std::find(sids.begin(), sids.end(), r.number(p + 1, 2));
            if (it != sids.end()) code_to_gid.emplace(r.byte(p), unsigned(it - sids.begin()));
        }
    }
    *extent = {at, p};
    return code_to_gid;
}

// Fills in the font DICT number of each glyph and returns the table's extent, so that it can be
// copied unchanged.
Span read_fdselect(const Reader& r, size_t at, size_t glyphs, std::vector<unsigned>* fd_of_glyph) {
    const unsigned format = r.byte(at);
    fd_of_glyph->assign(glyphs, 0);
    if (format == 0) {
        for (size_t g = 0; g < glyphs; ++g) (*fd_of_glyph)[g] = r.byte(at + 1 + g);
        return {at, at + 1 + glyphs};
    }
    if (format != 3) throw Malformed();
    const unsigned ranges = r.number(at + 1, 2);
    size_t p = at + 3;
    for (unsigned i = 0; i < ranges; ++i, p += 3) {
        const unsigned first = r.number(p, 2);
        // A range ends where the next begins. For the last range this reads the closing glyph
        // number after the array, whose two bytes the returned extent includes.
        const unsigned next = r.number(p + 3, 2);
        for (unsigned g = first; g < next && g < glyphs; ++g) (*fd_of_glyph)[g] = r.byte(p + 2);
    }
    return {at, p + 2};
}

// A Private DICT with its local subroutines. `used` runs parallel to `subrs.items` and is filled
// by CallWalker before append_private() reads it.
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
        // The Subrs offset counts from the start of the Private DICT, not of the file.
        p.subrs = read_index(r, offset + operand(subrs, 0));
        p.has_subrs = true;
        p.used.assign(p.subrs.items.size(), false);
    }
    return p;
}

Bytes copy_of(const Reader& r, Span s) { return Bytes(r.data().begin() + s.begin, r.data().begin() + s.end); }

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
    // The first pass writes a zero offset just to learn the DICT's size. The Subrs follow
    // directly, so that size is their offset, and the second pass has the same length because the
    // integer width is fixed.
    if (p.has_subrs) replaced[19] = {0};
    Bytes dict = write_dict(p.dict, replaced);
    if (p.has_subrs) dict = write_dict(p.dict, {{19, {dict.size()}}});
    out.insert(out.end(), dict.begin(), dict.end());
    if (p.has_subrs) append_index(out, pruned(r, p.subrs, p.used, 11));
    // Size comes before start, the order of the Private operator's operands. The start counts from
    // the beginning of `out`, so the caller adds where that buffer lands in the file.
    return {dict.size(), start};
}

// Parses the program, marks the glyphs and subroutines still needed, then lays out the new file.
// Marking must be finished before writing, since one seac can bring in further glyphs and their
// subroutines.
Bytes subset_cff_program(const Bytes& data, const std::set<unsigned>& glyph_ids, bool ids_are_cids) {
    const Reader r(data);
    if (r.byte(0) != 1) throw Malformed();
    const size_t header_size = r.byte(2);
    // These four INDEXes follow each other without offsets pointing at them, so each is found only
    // by the end of the one before.
    const Index names = read_index(r, header_size);
    const Index top = read_index(r, names.whole.end);
    const Index strings = read_index(r, top.whole.end);
    const Index global = read_index(r, strings.whole.end);
    if (top.items.size() != 1) throw Malformed();
    const std::vector<DictEntry> top_dict = read_dict(r, top.items[0]);
    // Without this operator the charstrings are Type 2, the only kind CallWalker can read.
    if (const DictEntry* type = find(top_dict, 1206); type && operand(type, 0) != 2) throw Malformed();

    const Index charstrings = read_index(r, operand(find(top_dict, 17), 0));
    const size_t glyphs = charstrings.items.size();
    if (glyphs == 0) throw Malformed();
    // ROS (1230) marks a CID-keyed font, whose charset holds CIDs and whose Private DICTs hang off
    // the FDArray.
    const bool cid_keyed = find(top_dict, 1230) != nullptr;

    // Values 0 to 2 name predefined charsets and are not offsets. `sids` then stays empty, and a
    // seac in a kept glyph makes the subset fail because its parts cannot be looked up.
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
    // In a font that is not CID-keyed these stay zero and select the single Private DICT, so the
    // walk below needs no separate case.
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
            // A CID the charset does not contain is skipped without an error.
            const auto it = std::find(sids.begin(), sids.end(), id);
            if (it != sids.end()) keep[size_t(it - sids.begin())] = true;
        } else if (id < glyphs) {
            keep[id] = true;
        }
    }
    if (const auto it = code_to_gid.find(0); it != code_to_gid.end() && it->second < glyphs)
        keep[it->second] = true;

    CallWalker walker(r, global);
    // A glyph is marked in `keep` before it is queued, so it is walked once even if several seacs
    // name it or two name each other.
    std::vector<size_t> pending;
    for (size_t g = 0; g < glyphs; ++g)
        if (keep[g]) pending.push_back(g);
    while (!pending.empty()) {
        const size_t g = pending.back();
        pending.pop_back();
        // Taken by reference, because the walk writes its marks into `p.used`.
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
                    // The component is walked in turn, as it may call subroutines of its own.
                    pending.push_back(component);
                }
            }
        }
    }

    // Writes the subset: everything up to the global subrs as it was (but
    // the Top DICT), then the copied tables, then the rebuilt ones.
    const std::vector<bool>& global_used = walker.global_used();
    Bytes out(data.begin(), data.begin() + header_size);
    out.insert(out.end(), data.begin() + names.whole.begin, data.begin() + names.whole.end);

    std::map<unsigned, std::vector<size_t>> offsets;
    for (unsigned op : {15u, 16u, 17u, 1236u, 1237u})
        if (const DictEntry* e = find(top_dict, op);
            e && !(op == 15 && charset_offset <= 2) && !(op == 16 && (cid_keyed || encoding_offset <= 1)))
            offsets[op] = {0};
    if (!cid_keyed) offsets[18] = {0, 0};
    // The Top DICT comes before everything it points to, so its size must be known before any
    // offset can be worked out.
    const size_t top_size = write_dict(top_dict, offsets).size();
    Bytes top_index_placeholder;
    append_index(top_index_placeholder, {Bytes(top_size)});

    Bytes body;  // everything after the Top DICT INDEX, offsets from `base`
    // File position of the first byte of `body`. An offset taken as base + body.size() is right
    // only if read before the table is appended.
    const size_t base = out.size() + top_index_placeholder.size();
    body.insert(body.end(), data.begin() + strings.whole.begin, data.begin() + strings.whole.end);
    append_index(body, pruned(r, global, global_used, 11));
    auto place = [&](Span s) {
        const size_t at = base + body.size();
        body.insert(body.end(), data.begin() + s.begin, data.begin() + s.end);
        return at;
    };
    if (offsets.count(15)) offsets[15] = {place(charset_span)};
    if (offsets.count(16)) offsets[16] = {place(encoding_span)};
    if (offsets.count(1237)) offsets[1237] = {place(fdselect_span)};
    offsets[17] = {base + body.size()};
    append_index(body, pruned(r, charstrings, keep, 14));
    if (cid_keyed) {
        std::vector<std::pair<size_t, size_t>> placed;
        Bytes privates_bytes;
        for (const PrivateDict& p : privates) placed.push_back(append_private(privates_bytes, r, p));
        std::vector<Bytes> fds;
        // Written first with zeros to get the size of the FDArray, because the Private DICTs come
        // after it and their offsets depend on that size.
        for (const auto& fd : font_dicts) fds.push_back(write_dict(fd, {{18, {0, 0}}}));
        Bytes fd_index;
        append_index(fd_index, fds);
        // If the FDArray starts at 5000 and takes 60 bytes, the Private DICTs start at 5060, and
        // one placed 40 bytes into their buffer gets offset 5100.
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
    // The offsets in `body` assume this position, so a difference would make them all wrong.
    if (out.size() != base) throw Malformed();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

// Takes glyph indexes even for a CID-keyed font. Any exception, a failed allocation included,
// gives std::nullopt.
std::optional<Bytes> subset_cff_table(const Bytes& cff, const std::set<unsigned>& glyph_ids) {
    try {
        return subset_cff_program(cff, glyph_ids, false);
    } catch (...) {
        return std::nullopt;
    }
}

// Takes CIDs when the font is CID-keyed and glyph indexes otherwise.
std::optional<Bytes> subset_cff(const Bytes& cff, const std::set<unsigned>& glyph_ids) {
    try {
        Bytes subset = subset_cff_program(cff, glyph_ids, true);
        // A subset that saves nothing is dropped. Fixed five-byte offsets can make the result
        // larger than the source when nearly all glyphs are kept.
        if (subset.size() >= cff.size()) return std::nullopt;
        return subset;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quirewell::fonts
