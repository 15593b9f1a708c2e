// Reading a Type 1 program's page-independent part: the clear-text part
// checked, the encrypted part decoded and decrypted, and its keywords read
// as FreeType reads them: one PostScript token after another, strings,
// procedures and comments as single tokens, and the binary data after
// "<size> RD" (or "-|") stepped over whole, so that nothing inside a string,
// a comment or another charstring is ever taken for an entry. Where
// FreeType's reading and ours could still differ (a keyword given twice,
// entries out of order, a glyph name twice), the font is kept whole.
#include "fonts/type1/type1_parse.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "fonts/hex_digit.h"
#include "fonts/type1/type1_tokens.h"

namespace quirewell::fonts {
namespace type1 {

Bytes decrypt(const unsigned char* data, size_t size, uint16_t r) {
    Bytes plain(size);
    for (size_t i = 0; i < size; ++i) {
        plain[i] = data[i] ^ (r >> 8);
        r = uint16_t((data[i] + r) * 52845U + 22719U);
    }
    return plain;
}

namespace {

// The random bytes that start the encrypted part.
constexpr size_t kEexecSeed = 4;

// The binary data of "<size> RD <bytes>" at the cursor, as FreeType reads
// it: a size, one token, exactly one byte, then the data.
void read_binary(Tokens& t, const Bytes& text, Entry* e) {
    t.skip_space();
    if (t.pos >= text.size() || text[t.pos] < '0' || text[t.pos] > '9') throw KeptWhole(Reason::BadType1);
    const std::optional<long> size = integer_of(t.next_text());
    const Span rd = t.next();
    if (!size || *size < 0 || rd.end >= text.size() || size_t(*size) > text.size() - rd.end - 1)
        throw KeptWhole(Reason::BadType1);
    e->rd_begin = rd.begin;
    e->rd_end = rd.end;
    e->data = rd.end + 1;
    e->length = size_t(*size);
    t.pos = e->data + e->length;
}

// The Subrs array after "/Subrs", as FreeType reads it: a count, "array",
// then "dup" entries for as long as they come. They must be numbered 0, 1,
// ... and be as many as the count says.
std::vector<Entry> read_subrs(Tokens& t, const Bytes& text, Span* count_text) {
    std::vector<Entry> subrs;
    t.skip_space();
    if (t.looking_at("[")) throw KeptWhole(Reason::Unsupported);  // an empty array, written [ ]
    *count_text = t.next();
    const std::optional<long> count = integer_of(t.text(*count_text));
    if (!count || *count < 0 || size_t(*count) > text.size() / 8) throw KeptWhole(Reason::BadType1);
    t.next();  // array
    while (t.looking_at("dup")) {
        Entry e;
        e.begin = t.pos;
        t.next();
        const std::optional<long> index = integer_of(t.next_text());
        if (!index || size_t(*index) != subrs.size()) throw KeptWhole(Reason::BadType1);
        read_binary(t, text, &e);
        e.tail = t.pos;
        t.next();  // NP, | or noaccess
        if (t.looking_at("put")) t.next();
        e.end = t.pos;
        subrs.push_back(std::move(e));
    }
    if (subrs.size() != size_t(*count)) throw KeptWhole(Reason::BadType1);
    return subrs;
}

bool is_word(const Bytes& text, size_t at, const char* word) {
    const size_t n = std::strlen(word);
    return text.size() - at > n && std::memcmp(text.data() + at, word, n) == 0 && is_delimiter(text[at + n]);
}

// The CharStrings dictionary after "/CharStrings", as FreeType reads it: a
// count, then tokens up to "end" (or "def" after a glyph), of which each name
// starts a glyph. A dropped glyph loses its "ND" (or "|-", "def", "noaccess
// def") with it; another word after a glyph keeps the font whole.
std::vector<Entry> read_charstrings(Tokens& t, const Bytes& text) {
    std::vector<Entry> glyphs;
    const std::optional<long> count = integer_of(t.next_text());
    if (!count || *count < 0) throw KeptWhole(Reason::BadType1);
    for (;;) {
        if (t.at_end()) break;
        if (is_word(text, t.pos, "end") || (!glyphs.empty() && is_word(text, t.pos, "def"))) break;
        const size_t begin = t.pos;
        const Span token = t.next();
        if (text[token.begin] != '/') continue;
        Entry e;
        e.begin = begin;
        e.name_begin = token.begin + 1;
        e.name_end = token.end;
        read_binary(t, text, &e);
        e.tail = t.pos;
        std::string word = t.next_text();
        if (word == "noaccess") word += " " + t.next_text();
        if (word != "ND" && word != "|-" && word != "def" && word != "noaccess def")
            throw KeptWhole(Reason::BadType1);
        e.end = t.pos;
        glyphs.push_back(std::move(e));
    }
    return glyphs;
}

// Reads the keywords of the decrypted private part as FreeType's dictionary
// parser does: tokens in order, binary data after "<size> RD" stepped over,
// "closefile" ending it. A keyword given twice keeps the font whole.
PrivatePart read_private_part(const Bytes& text, Work& work) {
    PrivatePart part;
    bool has_len_iv = false;
    bool has_subrs = false;
    bool has_charstrings = false;
    Tokens t(text, kEexecSeed, work);
    size_t integer_at = SIZE_MAX;  // the last token, when it was an integer
    while (!t.at_end()) {
        const size_t at = t.pos;
        const unsigned char c = text[at];
        if (is_word(text, at, "closefile")) break;
        if ((c == 'R' && at + 1 < text.size() && text[at + 1] == 'D') ||
            (c == '-' && at + 1 < text.size() && text[at + 1] == '|')) {
            if (integer_at != SIZE_MAX) {
                t.pos = integer_at;
                Entry skipped;
                read_binary(t, text, &skipped);
                integer_at = SIZE_MAX;
                continue;
            }
        }
        const Span token = t.next();
        integer_at = c >= '0' && c <= '9' ? at : SIZE_MAX;
        if (c != '/') continue;
        const std::string name = t.text(token);
        if (name == "/lenIV") {
            if (has_len_iv) throw KeptWhole(Reason::DuplicateOperator);
            has_len_iv = true;
            const std::optional<long> value = integer_of(t.next_text());
            if (!value || *value < -1 || *value > 255) throw KeptWhole(Reason::BadLenIV);
            part.len_iv = int(*value);
        } else if (name == "/Subrs") {
            if (has_subrs) throw KeptWhole(Reason::DuplicateOperator);
            has_subrs = true;
            part.subrs = read_subrs(t, text, &part.subr_count);
        } else if (name == "/CharStrings") {
            if (has_charstrings) throw KeptWhole(Reason::DuplicateOperator);
            has_charstrings = true;
            part.glyphs = read_charstrings(t, text);
        }
    }
    if (!has_charstrings) throw KeptWhole(Reason::BadType1);
    return part;
}

// The clear-text part must end with its one "eexec", where FreeType starts
// the encrypted part, and the encrypted part must not start with white space,
// which FreeType would step over.
void check_clear_part(ByteView program, size_t length1, Work& work) {
    if (program[0] == 0x80) throw KeptWhole(Reason::Unsupported);  // PFB segments
    Tokens t(program.first(length1), 0, work);
    bool eexec = false;
    while (!t.at_end()) {
        const std::string token = t.next_text();
        if (eexec) throw KeptWhole(Reason::BadType1);
        if (token == "eexec") eexec = true;
        if (token == "/Subrs" || token == "/CharStrings" || token == "/lenIV")
            throw KeptWhole(Reason::BadType1);
    }
    const unsigned char first = program[length1];
    if (!eexec || first == ' ' || first == '\t' || first == '\r' || first == '\n')
        throw KeptWhole(Reason::BadType1);
}

// The encrypted part, in binary or in hexadecimal (FreeType's test: the
// first four bytes are hex digits), decrypted.
Bytes decrypt_private_part(const unsigned char* encrypted, size_t length2) {
    bool hex = length2 >= 4;
    for (size_t i = 0; i < 4 && hex; ++i) hex = hex_value(encrypted[i]) >= 0;
    if (!hex) return decrypt(encrypted, length2, kEexecKey);
    Bytes binary;
    int high = -1;
    for (size_t i = 0; i < length2; ++i) {
        const int v = hex_value(encrypted[i]);
        if (v < 0) {
            if (!is_space(encrypted[i])) break;
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            binary.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return decrypt(binary.data(), binary.size(), kEexecKey);
}

// Parses `source` into `parse`, charging `work`.
void parse_into(const Type1Source& source, Work& work, Type1Parse* parse) {
    const ByteView program = source.data;
    const size_t length1 = source.length1;
    if (program.size() > kMaxProgramSize) throw KeptWhole(Reason::TooLarge);
    if (length1 == 0 || length1 >= program.size()) throw KeptWhole(Reason::BadHeader);
    parse->length2 = std::min(source.length2, program.size() - length1);
    work.spend_bytes(program.size());
    check_clear_part(program, length1, work);
    parse->text = decrypt_private_part(program.data() + length1, parse->length2);
    parse->part = read_private_part(parse->text, work);
    parse->part.subrs.shrink_to_fit();
    parse->part.glyphs.shrink_to_fit();
    const std::vector<Entry>& glyphs = parse->part.glyphs;
    std::vector<uint32_t>& by_name = parse->by_name;
    by_name.resize(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) by_name[i] = uint32_t(i);
    const auto name = [&](uint32_t g) { return parse->name(glyphs[g]); };
    std::sort(by_name.begin(), by_name.end(), [&](uint32_t a, uint32_t b) { return name(a) < name(b); });
    for (size_t i = 1; i < by_name.size(); ++i)
        if (name(by_name[i - 1]) == name(by_name[i])) throw KeptWhole(Reason::BadType1);
}

}  // namespace
}  // namespace type1

std::optional<size_t> Type1Parse::find(std::string_view glyph) const {
    const auto it = std::lower_bound(
        by_name.begin(), by_name.end(), glyph,
        [&](uint32_t g, std::string_view n) { return name(part.glyphs[g]) < n; });
    if (it == by_name.end() || name(part.glyphs[*it]) != glyph) return std::nullopt;
    return *it;
}

size_t Type1Parse::footprint() const {
    return sizeof(Type1Parse) + text.capacity() + by_name.capacity() * sizeof(uint32_t) +
           (part.subrs.capacity() + part.glyphs.capacity()) * sizeof(type1::Entry);
}

void Type1Parses::keep(std::shared_ptr<const Type1Parse> parse, size_t bytes) {
    if (bytes > max_bytes_ / 4) return;
    while (bytes_ + bytes > max_bytes_ && !kept_.empty()) {
        bytes_ -= kept_.front().second;
        kept_.pop_front();
    }
    kept_.emplace_back(std::move(parse), bytes);
    bytes_ += bytes;
}

std::shared_ptr<const Type1Parse> type1_parse(const Type1Source& source, OriginalCount* memo) {
    if (memo)
        if (std::shared_ptr<const Type1Parse> kept = memo->type1.lock()) return kept;
    auto parse = std::make_shared<Type1Parse>();
    // The parse is charged to a font budget of its own, and the units it
    // spent are counted on a budget that cannot run out before that one
    // (the font's is charged first): the caller charges them to its own.
    WorkBudget spent(kFontWork);
    Work work(&spent);
    try {
        type1::parse_into(source, work, parse.get());
    } catch (const KeptWhole& e) {
        *parse = Type1Parse();
        parse->failure = e.reason();
    }
    parse->work = kFontWork - spent.left();
    if (memo && memo->parses) {
        memo->type1 = parse;
        memo->parses->keep(parse, parse->footprint());
    }
    return parse;
}

}  // namespace quirewell::fonts
