/*
 * Converts between the bytes of CFF structures and plain values. The readers return or fill in the
 * extent a structure occupies next to its decoded content, so that it can be copied as it stands
 * or the next one located. Their results feed each other: operand() turns what read_dict found
 * into the offsets the other readers start from, and the charset, once inverted by the caller,
 * resolves the SIDs in an Encoding's supplement. write_dict depends on the raw bytes read_dict
 * keeps for each entry. The functions share no state.
 */
#include "fonts/cff/cff_structures.h"

#include <cstdint>

namespace quirewell::fonts::cff {

namespace {

// Writes the long integer form, prefix 29 and four bytes with the highest first: 1000 becomes 29 0
// 0 3 232. Small values are not shortened, which is what keeps a rewritten DICT's size fixed.
void put_int5(Bytes& out, size_t value) {
    out.push_back(29);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// DICT operand encodings.
constexpr unsigned kShortInt = 28;
constexpr unsigned kLongInt = 29;
constexpr unsigned kReal = 30;
// Bytes up to this one are operators; 22 to 27, 31 and 255 are neither operator nor operand here
// and end in BadDict.
constexpr unsigned kLastOperator = 21;

}  // namespace

size_t read_header(const Reader& r) {
    const unsigned major = r.byte(0);
    const unsigned header_size = r.byte(2);
    const unsigned offset_size = r.byte(3);
    if (major != 1 || header_size < 4 || offset_size < 1 || offset_size > 4 || header_size > r.end())
        throw KeptWhole(Reason::BadHeader);
    return header_size;
}

Index read_index(const Reader& r, size_t at) {
    Index index;
    index.whole.begin = at;
    const unsigned count = r.number(at, 2);
    // An empty INDEX is its two count bytes alone, with no offset size or offsets after them.
    if (count == 0) {
        index.whole.end = r.span(at, 2).end;
        return index;
    }
    const unsigned off_size = r.byte(at + 2);
    if (off_size < 1 || off_size > 4) throw KeptWhole(Reason::BadIndex);
    // There is one offset more than there are items, the last marking the end of the data. With
    // `at` 10, two items and one-byte offsets, the offsets fill 13 to 15 and `data` is 15, so
    // offset 1 means byte 16.
    const size_t offsets = at + 3;
    // Offsets count from the byte before the data.
    const size_t data = r.span(offsets, size_t(count + 1) * off_size).end - 1;
    size_t previous = r.number(offsets, off_size);
    if (previous != 1) throw KeptWhole(Reason::BadIndex);
    index.items.reserve(count);
    for (unsigned i = 1; i <= count; ++i) {
        const size_t next = r.number(offsets + size_t(i) * off_size, off_size);
        // Equal offsets are an empty item. A falling one must stop here, or the unsigned length
        // below would wrap around.
        if (next < previous) throw KeptWhole(Reason::BadIndex);
        index.items.push_back(r.span(data + previous, next - previous));
        previous = next;
    }
    index.whole.end = data + previous;
    return index;
}

void append_index(Bytes& out, const std::vector<Bytes>& items) {
    // The count has two bytes, so at most 65535 items can be represented.
    out.push_back(uint8_t(items.size() >> 8));
    out.push_back(uint8_t(items.size()));
    if (items.empty()) return;
    // Starts at 1 like the offsets, so the total equals the last and largest offset: 254 bytes of
    // data still fit one-byte offsets, 255 need two.
    size_t total = 1;
    for (const Bytes& item : items) total += item.size();
    const unsigned off_size = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    out.push_back(uint8_t(off_size));
    size_t offset = 1;
    auto put = [&](size_t value) {
        for (int shift = int(off_size - 1) * 8; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
    };
    put(offset);
    // Each item adds the offset of its end, which is the start of the next: items of 3 and 2 bytes
    // give 1, 4, 6.
    for (const Bytes& item : items) put(offset += item.size());
    for (const Bytes& item : items) out.insert(out.end(), item.begin(), item.end());
}

std::vector<DictEntry> read_dict(const Reader& program, Span span) {
    const Reader r = program.within(span);
    std::vector<DictEntry> entries;
    DictEntry entry;
    size_t at = span.begin;
    // First byte of the entry being gathered. Operands come before their operator, so an entry is
    // complete only when the operator is met.
    size_t start = at;
    while (at < span.end) {
        const unsigned b0 = r.byte(at);
        if (b0 <= kLastOperator) {
            entry.op = b0;
            ++at;
            // The second byte selects the operator: 12 30 becomes 1230, dict_op::ROS.
            if (b0 == dict_op::Escape) entry.op = 1200 + r.byte(at++);
            if (find(entries, entry.op)) throw KeptWhole(Reason::DuplicateOperator);
            // Operands and operator together, so that write_dict can repeat an untouched entry
            // byte for byte, reals included.
            entry.raw = r.copy({start, at});
            entries.push_back(std::move(entry));
            // The entry was moved from; a fresh one keeps old operands out of the next operator.
            entry = DictEntry();
            start = at;
        } else if (b0 == kShortInt) {
            // The cast restores the sign: 0xfffe is -2.
            entry.operands.push_back(int16_t(r.number(at + 1, 2)));
            at += 3;
        } else if (b0 == kLongInt) {
            entry.operands.push_back(int32_t(r.number(at + 1, 4)));
            at += 5;
        } else if (b0 == kReal) {
            // Kept as its bytes: no real operand is an offset or a size.
            ++at;
            for (;;) {
                const unsigned b = r.byte(at++);
                // A real is packed as two nibbles to a byte, and a nibble of 15 in either half
                // ends it.
                if ((b & 0x0f) == 0x0f || (b >> 4) == 0x0f) break;
            }
            entry.operands.push_back(0.5);  // never taken for an offset
        } else if (b0 >= 32 && b0 <= 246) {
            entry.operands.push_back(int(b0) - 139);
            ++at;
        } else if (b0 >= 247 && b0 <= 250) {
            // Two bytes cover 108 (247 0) to 1131 (250 255).
            entry.operands.push_back((int(b0) - 247) * 256 + int(r.byte(at + 1)) + 108);
            at += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            // The mirror image, -108 (251 0) to -1131 (254 255).
            entry.operands.push_back(-(int(b0) - 251) * 256 - int(r.byte(at + 1)) - 108);
            at += 2;
        } else {
            throw KeptWhole(Reason::BadDict);
        }
        if (entry.operands.size() > 48) throw KeptWhole(Reason::BadDict);
    }
    // Operands after the last operator, or a number running past the end.
    if (at != span.end || !entry.operands.empty()) throw KeptWhole(Reason::BadDict);
    return entries;
}

const DictEntry* find(const std::vector<DictEntry>& dict, unsigned op) {
    for (const DictEntry& e : dict)
        if (e.op == op) return &e;
    return nullptr;
}

size_t operand(const DictEntry* e, size_t i) {
    if (!e || e->operands.size() <= i) throw KeptWhole(Reason::BadDict);
    // The upper bound also keeps offsets within what a DICT's signed 32-bit integer can hold.
    return size_t(checked_integer(e->operands[i], 0, INT32_MAX, Reason::BadDict));
}

// Entries keep their order. An operator in `replaced` that the DICT lacks is not added, so a
// caller that needs one must make sure it is there.
Bytes write_dict(const std::vector<DictEntry>& dict, const std::map<unsigned, std::vector<size_t>>& replaced) {
    Bytes out;
    for (const DictEntry& e : dict) {
        const auto it = replaced.find(e.op);
        if (it == replaced.end()) {
            out.insert(out.end(), e.raw.begin(), e.raw.end());
            continue;
        }
        for (size_t v : it->second) put_int5(out, v);
        if (e.op >= 1200) {
            out.push_back(dict_op::Escape);
            out.push_back(uint8_t(e.op - 1200));
        } else {
            out.push_back(uint8_t(e.op));
        }
    }
    return out;
}

std::vector<unsigned> read_charset(const Reader& r, size_t at, size_t glyphs, Span* extent) {
    // The charset leaves out glyph 0, whose id is 0, so the data starts with glyph 1.
    std::vector<unsigned> ids{0};
    ids.reserve(glyphs);
    const unsigned format = r.byte(at);
    size_t p = at + 1;
    while (ids.size() < glyphs) {
        if (format == 0) {
            ids.push_back(r.number(p, 2));
            p += 2;
        } else if (format == 1 || format == 2) {
            const unsigned first = r.number(p, 2);
            const unsigned left = format == 1 ? r.byte(p + 2) : r.number(p + 2, 2);
            p += format == 1 ? 3 : 4;
            // A range may not run past the largest SID or CID.
            if (first + left > 0xffff) throw KeptWhole(Reason::BadCharset);
            // `left` counts the ids after the first: 100 with 4 left gives 100 to 104. A range may
            // reach past the last glyph; the surplus is dropped, but `p` has already passed the
            // whole range, so the extent includes it.
            for (unsigned i = 0; i <= left && ids.size() < glyphs; ++i) ids.push_back(first + i);
        } else {
            throw KeptWhole(Reason::BadCharset);
        }
    }
    *extent = r.span(at, p - at);
    return ids;
}

std::map<unsigned, unsigned> read_encoding(const Reader& r, size_t at, size_t glyphs,
                                           const std::map<unsigned, unsigned>& glyph_of_sid, Span* extent) {
    std::map<unsigned, unsigned> code_to_gid;
    const unsigned format = r.byte(at);
    size_t p = at + 1;
    // The high bit only announces a supplement; the low seven bits are the format.
    if ((format & 0x7f) == 0) {
        const unsigned n = r.byte(p++);
        // Codes are listed from glyph 1 on, as .notdef has none. A code listed twice keeps its
        // first glyph.
        for (unsigned i = 0; i < n; ++i) code_to_gid.emplace(r.byte(p++), i + 1);
    } else if ((format & 0x7f) == 1) {
        const unsigned ranges = r.byte(p++);
        unsigned gid = 1;
        for (unsigned i = 0; i < ranges; ++i, p += 2) {
            const unsigned first = r.byte(p);
            const unsigned left = r.byte(p + 1);
            // `gid` advances even when the code is already taken and emplace changes nothing, so
            // later codes still get the right glyphs.
            for (unsigned c = 0; c <= left && first + c <= 0xff; ++c) code_to_gid.emplace(first + c, gid++);
        }
    } else {
        throw KeptWhole(Reason::BadEncoding);
    }
    if (format & 0x80) {
        const unsigned n = r.byte(p++);
        for (unsigned i = 0; i < n; ++i, p += 3) {
            // Each supplement is a code and a SID. SIDs the charset does not name are skipped, and
            // a code mapped above keeps its glyph.
            const auto it = glyph_of_sid.find(r.number(p + 1, 2));
            if (it != glyph_of_sid.end()) code_to_gid.emplace(r.byte(p), it->second);
        }
    }
    // The counts above come from the file and may exceed the glyphs there are, so the finished map
    // is checked before callers index by it.
    for (const auto& entry : code_to_gid)
        if (entry.second >= glyphs) throw KeptWhole(Reason::BadEncoding);
    *extent = r.span(at, p - at);
    return code_to_gid;
}

Span read_fdselect(const Reader& r, size_t at, size_t glyphs, size_t fds, std::vector<unsigned>* fd_of_glyph) {
    const unsigned format = r.byte(at);
    fd_of_glyph->assign(glyphs, 0);
    Span extent;
    if (format == 0) {
        extent = r.span(checked_add(at, 1), glyphs);
        for (size_t g = 0; g < glyphs; ++g) (*fd_of_glyph)[g] = r.byte(extent.begin + g);
        // The span was taken over the glyph bytes alone; the extent must include the format byte
        // too.
        extent.begin = at;
    } else if (format == 3) {
        const unsigned ranges = r.number(at + 1, 2);
        if (ranges == 0) throw KeptWhole(Reason::BadFdSelect);
        // The ranges, then the sentinel: one past the last glyph.
        extent = r.span(at, 3 + size_t(ranges) * 3 + 2);
        size_t p = at + 3;
        if (r.number(p, 2) != 0) throw KeptWhole(Reason::BadFdSelect);
        for (unsigned i = 0; i < ranges; ++i, p += 3) {
            // A range ends where the next begins, and the last at the sentinel. With 10 glyphs,
            // ranges at 0 and 4 and sentinel 10 cover glyphs 0 to 3 and 4 to 9.
            const unsigned first = r.number(p, 2);
            const unsigned next = r.number(p + 3, 2);
            // Checked before the loop below writes, which keeps `g` inside `fd_of_glyph`.
            if (next <= first || next > glyphs) throw KeptWhole(Reason::BadFdSelect);
            for (unsigned g = first; g < next; ++g) (*fd_of_glyph)[g] = r.byte(p + 2);
        }
        // The loop leaves `p` on the sentinel; a smaller value would leave the last glyphs on the
        // default 0 unnoticed.
        if (r.number(p, 2) != glyphs) throw KeptWhole(Reason::BadFdSelect);
    } else {
        throw KeptWhole(Reason::BadFdSelect);
    }
    // Covers both formats. plan_glyphs indexes the Private DICTs with these numbers without
    // checking again.
    for (unsigned fd : *fd_of_glyph)
        if (fd >= fds) throw KeptWhole(Reason::BadFdSelect);
    return extent;
}

}  // namespace quirewell::fonts::cff
