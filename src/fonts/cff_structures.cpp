/*
 * Reads the structures of a CFF program (INDEXes, DICTs, charset, Encoding, FDSelect) and writes
 * INDEXes and DICTs back. The readers take absolute offsets into the program and give back decoded
 * values, most with the structure's extent, so a caller can step to what follows or copy the bytes
 * unchanged. A DICT entry carries both its operands and its raw bytes, which lets a rewrite touch
 * only the chosen operators. Input a reader rejects ends in Malformed.
 */
#include "fonts/cff_structures.h"

#include <algorithm>
#include <cstdint>

namespace quirewell::fonts::cff {

namespace {

// Always five bytes, big-endian after the 29, so a DICT's size is known before its offsets are:
// 1000 becomes 29 0 0 3 232. read_dict takes the four bytes as signed, so values must stay within
// INT32_MAX.
void put_int5(Bytes& out, size_t value) {
    out.push_back(29);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

}  // namespace

Index read_index(const Reader& r, size_t at) {
    Index index;
    index.whole.begin = at;
    // An empty INDEX is the count alone, with no offset size or offsets.
    const unsigned count = r.number(at, 2);
    if (count == 0) {
        index.whole.end = at + 2;
        return index;
    }
    const unsigned off_size = r.byte(at + 2);
    if (off_size < 1 || off_size > 4) throw Malformed();
    const size_t offsets = at + 3;
    // Offsets count from 1, so this is the byte before the first item. With at = 10, two items and
    // one-byte offsets, the offsets fill 13 to 15, data is 15 and offset 1 points to 16.
    const size_t data = offsets + size_t(count + 1) * off_size - 1;
    size_t previous = r.number(offsets, off_size);
    if (previous != 1) throw Malformed();
    for (unsigned i = 1; i <= count; ++i) {
        const size_t next = r.number(offsets + size_t(i) * off_size, off_size);
        // Equal offsets are allowed and give an empty item.
        if (next < previous || data + next > r.size()) throw Malformed();
        index.items.push_back({data + previous, data + next});
        previous = next;
    }
    index.whole.end = data + previous;
    return index;
}

// The count takes two bytes, so there can be at most 65535 items.
void append_index(Bytes& out, const std::vector<Bytes>& items) {
    out.push_back(uint8_t(items.size() >> 8));
    out.push_back(uint8_t(items.size()));
    if (items.empty()) return;
    // Starts at 1 to equal the last offset, the largest to be stored: 255 bytes of items already
    // need two-byte offsets.
    size_t total = 1;
    for (const Bytes& item : items) total += item.size();
    const unsigned off_size = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    out.push_back(uint8_t(off_size));
    size_t offset = 1;
    auto put = [&](size_t value) {
        for (int shift = int(off_size - 1) * 8; shift >= 0; shift -= 8)
            out.push_back(uint8_t(value >> shift));
    };
    put(offset);
    // Each offset written here is the end of its item and the start of the next, which makes one
    // more offset than items.
    for (const Bytes& item : items) put(offset += item.size());
    for (const Bytes& item : items) out.insert(out.end(), item.begin(), item.end());
}

std::vector<DictEntry> read_dict(const Reader& r, Span span) {
    std::vector<DictEntry> entries;
    DictEntry entry;
    size_t at = span.begin;
    size_t start = at;
    while (at < span.end) {
        const unsigned b0 = r.byte(at);
        // Operands come before their operator, so an operator closes the entry.
        if (b0 <= 21) {
            entry.op = b0;
            ++at;
            // Two-byte operators are numbered from 1200, clear of the one-byte ones: 12 7 becomes
            // 1207.
            if (b0 == 12) entry.op = 1200 + r.byte(at++);
            entry.raw.assign(r.data().data() + start, r.data().data() + at);
            entries.push_back(entry);
            entry = DictEntry();
            start = at;
        } else if (b0 == 28) {
            entry.operands.push_back(int16_t(r.number(at + 1, 2)));
            at += 3;
        } else if (b0 == 29) {
            entry.operands.push_back(int32_t(r.number(at + 1, 4)));
            at += 5;
        } else if (b0 == 30) {
            // A real number: kept as its bytes; its value never matters here.
            ++at;
            for (;;) {
                const unsigned b = r.byte(at++);
                // A nibble of 15 in either half ends the number.
                if ((b & 0x0f) == 0x0f || (b >> 4) == 0x0f) break;
            }
            // Holds the real's place so that later operands keep their positions.
            entry.operands.push_back(0);
        } else if (b0 >= 32 && b0 <= 246) {
            entry.operands.push_back(int(b0) - 139);
            ++at;
        } else if (b0 >= 247 && b0 <= 250) {
            // 247 0 gives 108 and 250 255 gives 1131; the next branch mirrors this for -108 to
            // -1131.
            entry.operands.push_back((int(b0) - 247) * 256 + int(r.byte(at + 1)) + 108);
            at += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            entry.operands.push_back(-(int(b0) - 251) * 256 - int(r.byte(at + 1)) - 108);
            at += 2;
        } else {
            throw Malformed();
        }
    }
    // The last token ran past the end of the DICT.
    if (at != span.end) throw Malformed();
    return entries;
}

const DictEntry* find(const std::vector<DictEntry>& dict, unsigned op) {
    for (const DictEntry& e : dict)
        if (e.op == op) return &e;
    return nullptr;
}

// Accepts the null that find returns, so a missing operator, a missing operand and a negative one
// all end in Malformed.
size_t operand(const DictEntry* e, size_t i) {
    if (!e || e->operands.size() <= i || e->operands[i] < 0) throw Malformed();
    return size_t(e->operands[i]);
}

// Replaces all operands of an operator but adds none: an operator in `replaced` that the DICT
// lacks is ignored.
Bytes write_dict(const std::vector<DictEntry>& dict,
                 const std::map<unsigned, std::vector<size_t>>& replaced) {
    Bytes out;
    for (const DictEntry& e : dict) {
        const auto it = replaced.find(e.op);
        if (it == replaced.end()) {
            out.insert(out.end(), e.raw.begin(), e.raw.end());
            continue;
        }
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

std::vector<unsigned> read_charset(const Reader& r, size_t at, size_t glyphs, Span* extent) {
    // Glyph 0 is not stored in a charset, so its id is put in first and the data starts at glyph
    // 1.
    std::vector<unsigned> ids{0};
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
            // `left` counts the ids after the first: first 10 and left 2 give 10, 11 and 12.
            for (unsigned i = 0; i <= left && ids.size() < glyphs; ++i) ids.push_back(first + i);
        } else {
            throw Malformed();
        }
    }
    *extent = {at, p};
    return ids;
}

std::map<unsigned, unsigned> read_encoding(const Reader& r, size_t at, const std::vector<unsigned>& sids,
                                           Span* extent) {
    std::map<unsigned, unsigned> code_to_gid;
    const unsigned format = r.byte(at);
    size_t p = at + 1;
    if ((format & 0x7f) == 0) {
        const unsigned n = r.byte(p++);
        // Codes are listed from glyph 1 on; emplace keeps the first glyph given for a code.
        for (unsigned i = 0; i < n; ++i) code_to_gid.emplace(r.byte(p++), i + 1);
    } else if ((format & 0x7f) == 1) {
        const unsigned ranges = r.byte(p++);
        unsigned gid = 1;
        for (unsigned i = 0; i < ranges; ++i, p += 2)
            for (unsigned c = 0; c <= r.byte(p + 1); ++c) code_to_gid.emplace(r.byte(p) + c, gid++);
    } else {
        throw Malformed();
    }
    if (format & 0x80) {
        const unsigned n = r.byte(p++);
        for (unsigned i = 0; i < n; ++i, p += 3) {
            // A supplement names its glyph by SID; one the charset lacks is skipped, and a code
            // mapped above keeps its glyph.
            const auto it = std::find(sids.begin(), sids.end(), r.number(p + 1, 2));
            if (it != sids.end()) code_to_gid.emplace(r.byte(p), unsigned(it - sids.begin()));
        }
    }
    *extent = {at, p};
    return code_to_gid;
}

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
        // A range ends where the next begins; after the last range these two bytes are the closing
        // sentinel, which the returned extent includes.
        const unsigned next = r.number(p + 3, 2);
        for (unsigned g = first; g < next && g < glyphs; ++g) (*fd_of_glyph)[g] = r.byte(p + 2);
    }
    return {at, p + 2};
}

Bytes copy_of(const Reader& r, Span s) { return {r.data().data() + s.begin, r.data().data() + s.end}; }

}  // namespace quirewell::fonts::cff
