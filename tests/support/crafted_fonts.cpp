/*
 * Builds CFF and Type 1 font programs in memory from layouts a test fills in. For CFF, the tables
 * are laid out in file order and the Top DICT that points at them is built twice, first to learn
 * its size and then with the real offsets. For Type 1, each charstring is encrypted by itself and
 * placed in the private text, which is then encrypted as a whole between the clear text and the
 * trailer. Charstrings and extra bytes from the caller are copied without validation, so a layout
 * can describe a malformed font.
 */
#include "crafted_fonts.h"

#include <cstdint>

namespace quirewell::test {

namespace {

void append(FontBytes& out, const FontBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A DICT integer of five bytes, so offsets can be filled in afterwards.
FontBytes int5(size_t v) { return {29, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Writes a CFF INDEX: a two-byte count, the offset size, one offset more than there are items,
// then the data. Offsets count from the byte before the data, so they start at 1: items of 3 and 2
// bytes give 1, 4, 6, and 20 bytes in all. An empty INDEX is the zero count alone. The count field
// limits it to 65535 items.
FontBytes index_of(const std::vector<FontBytes>& items) {
    FontBytes out{uint8_t(items.size() >> 8), uint8_t(items.size())};
    if (items.empty()) return out;
    out.push_back(4);  // offset size
    size_t offset = 1;
    auto put = [&](size_t v) {
        append(out, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    put(offset);
    for (const FontBytes& item : items) put(offset += item.size());
    for (const FontBytes& item : items) append(out, item);
    return out;
}

// Two-byte operators are passed as 1200 plus their second byte: 1230 becomes 12 30, while 17 stays
// the single byte 17.
FontBytes op(unsigned code) {
    if (code >= 1200) return {12, uint8_t(code - 1200)};
    return {uint8_t(code)};
}

}  // namespace

// 100 becomes the byte 239; 500 becomes 248 136, since 392 is 1 * 256 + 136; -500 becomes 252 136.
// The last form holds 16 bits, so 1200 becomes 28 4 176 and the value must lie between -32768 and
// 32767.
FontBytes cff_int(int v) {
    if (v >= -107 && v <= 107) return {uint8_t(v + 139)};
    if (v >= 108 && v <= 1131) return {uint8_t((v - 108) / 256 + 247), uint8_t((v - 108) % 256)};
    if (v >= -1131 && v <= -108) return {uint8_t((-v - 108) / 256 + 251), uint8_t((-v - 108) % 256)};
    return {28, uint8_t(v >> 8), uint8_t(v)};
}

// Type 2 charstrings have no closepath operator; endchar closes the open path. No width operand is
// given, so the glyph takes the Private DICT's default width.
FontBytes cff_square(int x, int y) {
    FontBytes cs = cff_int(x);
    append(cs, cff_int(y));
    cs.push_back(21);  // rmoveto
    append(cs, cff_int(100));
    append(cs, cff_int(0));
    cs.push_back(5);  // rlineto
    append(cs, cff_int(0));
    append(cs, cff_int(100));
    cs.push_back(5);
    cs.push_back(14);  // endchar
    return cs;
}

FontBytes build_cff(const CffLayout& layout) {
    const size_t glyphs = layout.charstrings.size();
    // Everything after the Top DICT INDEX, with offsets from `base` once known.
    auto body_at = [&](size_t base, size_t* charset, size_t* charstrings, size_t* fdarray, size_t* priv,
                       size_t* priv_size, size_t* fdselect) {
        // The String INDEX. Only a CID-keyed font has strings of its own here, the registry and
        // ordering that its ROS entry names.
        FontBytes body = index_of(
            layout.cid
                ? std::vector<FontBytes>{{'A', 'd', 'o', 'b', 'e'}, {'I', 'd', 'e', 'n', 't', 'i', 't', 'y'}}
                : std::vector<FontBytes>{});
        append(body, index_of(layout.global_subrs));
        *charset = base + body.size();
        body.push_back(0);  // format 0
        // Format 0 leaves out glyph 0, which is .notdef by definition, so the two-byte entries
        // start at glyph 1.
        for (size_t g = 1; g < glyphs; ++g) append(body, {uint8_t(g >> 8), uint8_t(g)});
        *charstrings = base + body.size();
        append(body, index_of(layout.charstrings));
        FontBytes private_dict;
        // The Subrs offset counts from the start of the Private DICT, and five bytes of integer
        // plus one of operator make six. The local subrs must therefore come directly after the
        // DICT. Without them the DICT is empty and its size is 0.
        if (!layout.local_subrs.empty()) {
            append(private_dict, int5(6));  // the Subrs follow this six-byte DICT
            private_dict.push_back(19);
        }
        *priv_size = private_dict.size();
        if (layout.cid) {
            *fdarray = base + body.size();
            // The Font DICT holds the offset of the Private DICT that comes after it, so a draft
            // with offset 0 is measured first. Both versions take 11 bytes, or 22 as an INDEX,
            // because int5 has a fixed width.
            FontBytes font_dict = int5(*priv_size);
            append(font_dict, int5(0));
            font_dict.push_back(18);
            const size_t priv_at = base + body.size() + index_of({font_dict}).size();
            font_dict = int5(*priv_size);
            append(font_dict, int5(priv_at));
            font_dict.push_back(18);
            append(body, index_of({font_dict}));
        }
        *priv = base + body.size();
        append(body, private_dict);
        if (!layout.local_subrs.empty()) append(body, index_of(layout.local_subrs));
        *fdselect = base + body.size();
        if (layout.cid) {
            if (layout.fdselect.empty()) {
                body.push_back(0);
                body.insert(body.end(), glyphs, 0);
            } else {
                append(body, layout.fdselect);
            }
        }
        return body;
    };
    auto top_dict = [&](size_t charset, size_t charstrings, size_t fdarray, size_t priv, size_t priv_size,
                        size_t fdselect) {
        FontBytes top = layout.top_extra;
        if (layout.cid) {
            // The standard strings take SIDs 0 to 390, so 391 and 392 are the first two entries of
            // the String INDEX. The 0 is the supplement.
            append(top, cff_int(391));
            append(top, cff_int(392));
            append(top, cff_int(0));
            append(top, op(1230));  // ROS
        }
        append(top, int5(charset));
        append(top, op(15));
        append(top, int5(charstrings));
        append(top, op(17));
        // A CID-keyed font reaches its Private DICT through the Font DICT; a plain one names its
        // size and offset here, in that order.
        if (layout.cid) {
            append(top, int5(fdarray));
            append(top, op(1236));
            append(top, int5(fdselect));
            append(top, op(1237));
        } else {
            append(top, int5(priv_size));
            append(top, int5(priv));
            append(top, op(18));
        }
        return top;
    };
    FontBytes out{1, 0, uint8_t(layout.header_size), 4};
    append(out, index_of({{'T', 'e', 's', 't'}}));
    size_t charset = 0, charstrings = 0, fdarray = 0, priv = 0, priv_size = 0, fdselect = 0;
    // Zeros stand in for the offsets while the size is measured. The real DICT has the same length
    // only because each offset goes through int5; with cff_int the length would vary with the
    // value and shift everything after it.
    const size_t base = out.size() + index_of({top_dict(0, 0, 0, 0, 0, 0)}).size();
    // Must run before the final Top DICT is built, as it fills in the offsets used there.
    const FontBytes body = body_at(base, &charset, &charstrings, &fdarray, &priv, &priv_size, &fdselect);
    append(out, index_of({top_dict(charset, charstrings, fdarray, priv, priv_size, fdselect)}));
    append(out, body);
    return out;
}

// Differs from cff_int only in its last form, which is 255 and a 32-bit value: 2000 becomes 255 0
// 0 7 208.
FontBytes t1_int(int v) {
    if (v >= -107 && v <= 107) return {uint8_t(v + 139)};
    if (v >= 108 && v <= 1131) return {uint8_t((v - 108) / 256 + 247), uint8_t((v - 108) % 256)};
    if (v >= -1131 && v <= -108) return {uint8_t((-v - 108) / 256 + 251), uint8_t((-v - 108) % 256)};
    return {255, uint8_t(uint32_t(v) >> 24), uint8_t(uint32_t(v) >> 16), uint8_t(uint32_t(v) >> 8),
            uint8_t(v)};
}

// hsbw comes first, setting a side bearing of 0 and a width of 500, so the move starts from the
// origin. Type 1 needs the explicit closepath.
FontBytes t1_square(int x, int y) {
    FontBytes cs = t1_int(0);
    append(cs, t1_int(500));
    cs.push_back(13);  // hsbw
    append(cs, t1_int(x));
    append(cs, t1_int(y));
    cs.push_back(21);  // rmoveto
    append(cs, t1_int(100));
    append(cs, t1_int(0));
    cs.push_back(5);  // rlineto
    append(cs, t1_int(0));
    append(cs, t1_int(100));
    cs.push_back(5);
    cs.push_back(9);   // closepath
    cs.push_back(14);  // endchar
    return cs;
}

namespace {

// Adobe's Type 1 cipher. Each cipher byte feeds the next key, so bytes must be handled in order.
// With key 4330, two zero bytes give 16 and then 191, the key having become 48945. The unsigned
// constants keep the product from overflowing a signed int.
FontBytes encrypt(const FontBytes& plain, uint16_t r) {
    FontBytes cipher(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        cipher[i] = plain[i] ^ (r >> 8);
        r = uint16_t((cipher[i] + r) * 52845U + 22719U);
    }
    return cipher;
}

}  // namespace

// The seed is encrypted together with the charstring, since it advances the key; a reader decrypts
// it all and drops the first len_iv bytes. Three plain bytes with the default seed give seven. A
// negative length means charstrings are stored unencrypted.
FontBytes t1_encrypt_charstring(const FontBytes& plain, int len_iv) {
    if (len_iv < 0) return plain;
    FontBytes seeded(size_t(len_iv), 0);
    append(seeded, plain);
    return encrypt(seeded, 4330);
}

std::string type1_private_text(const Type1Layout& layout) {
    std::string text =
        "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
        "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n";
    // Readers assume 4 when the entry is absent.
    if (layout.len_iv != 4) text += "/lenIV " + std::to_string(layout.len_iv) + " def\n";
    text += layout.before_subrs;
    // The length written is that of the encrypted bytes, seed included, because readstring takes
    // exactly that many after the one separator byte.
    auto binary = [&](const FontBytes& plain) {
        const FontBytes cs = t1_encrypt_charstring(plain, layout.len_iv);
        return std::to_string(cs.size()) + " " + layout.rd + layout.after_rd +
               std::string(cs.begin(), cs.end());
    };
    if (!layout.subrs.empty()) {
        text += "/Subrs " + std::to_string(layout.subrs.size()) + " array\n";
        for (size_t i = 0; i < layout.subrs.size(); ++i)
            text += "dup " + std::to_string(i) + " " + binary(layout.subrs[i]) + " NP\n";
        text += "ND\n";
    }
    // At this point the stack holds the font, the /Private key and its dictionary, so "2 index"
    // fetches the font and /CharStrings goes there, not into the private dictionary. The two puts
    // in the closing text store CharStrings first, then Private.
    text += "2 index /CharStrings " + std::to_string(layout.glyphs.size()) + " dict dup begin\n";
    for (const auto& glyph : layout.glyphs) text += "/" + glyph.first + " " + binary(glyph.second) + " ND\n";
    text +=
        "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile "
        "closefile\n";
    return text;
}

Type1Font build_type1(const std::string& private_text) {
    const std::string clear =
        "%!PS-AdobeFont-1.0: Test 001.000\n12 dict begin\n/FontName /Test def\n/FontType 1 def\n"
        "/PaintType 0 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 1000 1000} "
        "readonly def\n"
        "/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n";
    // Four seed bytes that are not white space, then the private part.
    FontBytes plain{'q', 'w', 'r', 't'};
    plain.insert(plain.end(), private_text.begin(), private_text.end());
    // The first cipher byte is 0xA8 ('q', 0x71, xor 0xD9), which is no hex digit, so readers take
    // the section as binary.
    const FontBytes cipher = encrypt(plain, 55665);
    std::string trailer;
    for (int i = 0; i < 8; ++i) trailer += std::string(64, '0') + "\n";
    trailer += "cleartomark\n";
    Type1Font font;
    font.data.assign(clear.begin(), clear.end());
    append(font.data, cipher);
    font.data.insert(font.data.end(), trailer.begin(), trailer.end());
    // The three lengths must add up to the size of the data, as they mark where each part ends.
    font.length1 = clear.size();
    font.length2 = cipher.size();
    font.length3 = trailer.size();
    return font;
}

Type1Font build_type1(const Type1Layout& layout) { return build_type1(type1_private_text(layout)); }

}  // namespace quirewell::test
