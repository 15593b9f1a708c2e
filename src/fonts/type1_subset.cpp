// Subsetting of Type 1 programs (/FontFile). The clear-text part and the
// trailer are kept as they are; in the encrypted part, the CharStrings of
// glyphs not kept are removed and Subrs no kept glyph calls become a bare
// return, keeping their numbers (those after the last one called go).
//
// The encrypted part is read as FreeType reads it: one PostScript token after
// another, strings, procedures and comments as single tokens, and the binary
// data after "<size> RD" (or "-|") stepped over whole, so that nothing inside
// a string, a comment or another charstring is ever taken for an entry. Where
// FreeType's reading and ours could still differ (a keyword given twice,
// entries out of order, a glyph name twice), the font is kept whole.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fonts/font_subset.h"
#include "fonts/standard_encoding.h"
#include "fonts/subsetters.h"
#include "fonts/type1_tokens.h"

namespace quirewell::fonts {
namespace {

using type1::integer_of;
using type1::is_delimiter;
using type1::is_space;
using type1::Tokens;

constexpr uint16_t eexec_key = 55665;
constexpr uint16_t charstring_key = 4330;

// The random bytes that start the encrypted part.
constexpr size_t kEexecSeed = 4;

// Type 1 charstring operators.
namespace cs_op {
constexpr unsigned CallSubr = 10;
constexpr unsigned Return = 11;
constexpr unsigned Escape = 12;
constexpr unsigned EndChar = 14;
// after Escape
constexpr unsigned Seac = 6;
constexpr unsigned Div = 12;
constexpr unsigned CallOtherSubr = 16;
constexpr unsigned Pop = 17;
}  // namespace cs_op

constexpr int kMaxCallDepth = 10;
constexpr size_t kMaxStack = 64;

Bytes decrypt(const unsigned char* data, size_t size, uint16_t r) {
    Bytes plain(size);
    for (size_t i = 0; i < size; ++i) {
        plain[i] = data[i] ^ (r >> 8);
        r = uint16_t((data[i] + r) * 52845U + 22719U);
    }
    return plain;
}

Bytes encrypt(const Bytes& plain, uint16_t r) {
    Bytes cipher(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        cipher[i] = plain[i] ^ (r >> 8);
        r = uint16_t((cipher[i] + r) * 52845U + 22719U);
    }
    return cipher;
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One "dup i n RD <bytes> NP" Subr or "/name n RD <bytes> ND" glyph.
struct Entry {
    size_t begin = 0, end = 0;    // the whole entry
    size_t data = 0, length = 0;  // the binary charstring
    std::string key;              // the glyph name, or the Subr number
    std::string rd;               // "RD", "-|" or whatever the font calls it
    std::string tail;             // the bytes from the charstring's end to the entry's
};

// The binary data of "<size> RD <bytes>" at the cursor, as FreeType reads
// it: a size, one token, exactly one byte, then the data.
void read_binary(Tokens& t, const Bytes& text, Entry* e) {
    t.skip_space();
    if (t.pos >= text.size() || text[t.pos] < '0' || text[t.pos] > '9') throw KeptWhole(Reason::BadType1);
    const std::optional<long> size = integer_of(t.next_text());
    const Span rd = t.next();
    if (!size || *size < 0 || rd.end >= text.size() || size_t(*size) > text.size() - rd.end - 1)
        throw KeptWhole(Reason::BadType1);
    e->rd = t.text(rd);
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
        e.key = std::to_string(*index);
        read_binary(t, text, &e);
        const size_t tail = t.pos;
        t.next();  // NP, | or noaccess
        if (t.looking_at("put")) t.next();
        e.end = t.pos;
        e.tail.assign(text.begin() + long(tail), text.begin() + long(e.end));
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
        e.key = t.text({token.begin + 1, token.end});
        read_binary(t, text, &e);
        const size_t tail = t.pos;
        std::string word = t.next_text();
        if (word == "noaccess") word += " " + t.next_text();
        if (word != "ND" && word != "|-" && word != "def" && word != "noaccess def")
            throw KeptWhole(Reason::BadType1);
        e.end = t.pos;
        e.tail.assign(text.begin() + long(tail), text.begin() + long(e.end));
        glyphs.push_back(std::move(e));
    }
    return glyphs;
}

// What the encrypted part says: /lenIV, the Subrs and the CharStrings.
struct PrivatePart {
    int len_iv = 4;
    std::vector<Entry> subrs;
    Span subr_count;  // the Subrs array's size, as text
    std::vector<Entry> glyphs;
    bool has_charstrings = false;
};

// Reads the keywords of the decrypted private part as FreeType's dictionary
// parser does: tokens in order, binary data after "<size> RD" stepped over,
// "closefile" ending it. A keyword given twice keeps the font whole.
PrivatePart read_private_part(const Bytes& text, Work& work) {
    PrivatePart part;
    bool has_len_iv = false;
    bool has_subrs = false;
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
            if (part.has_charstrings) throw KeptWhole(Reason::DuplicateOperator);
            part.has_charstrings = true;
            part.glyphs = read_charstrings(t, text);
        }
    }
    if (!part.has_charstrings) throw KeptWhole(Reason::BadType1);
    return part;
}

// The decrypted bytes of each charstring, made once and handed out as often
// as glyphs call them.
class Charstrings {
public:
    Charstrings(const Bytes& text, int len_iv, Work& work) : text_(text), len_iv_(len_iv), work_(work) {}

    Bytes plain(const Entry& e) const {
        work_.spend_bytes(e.length);
        const unsigned char* data = text_.data() + e.data;
        if (len_iv_ < 0) return {data, data + e.length};
        // FreeType refuses a charstring shorter than its seed.
        if (e.length < size_t(len_iv_)) throw KeptWhole(Reason::BadCharstring);
        Bytes p = decrypt(data, e.length, charstring_key);
        return {p.begin() + len_iv_, p.end()};
    }

private:
    const Bytes& text_;
    int len_iv_;
    Work& work_;
};

// Walks Type 1 charstrings for the Subrs and seac components they use. Each
// Subr is decrypted the first time it is called, and all glyphs of the font
// share one budget of work.
class Type1Walker {
public:
    Type1Walker(const Charstrings& charstrings, const std::vector<Entry>& subrs, Work& work)
        : charstrings_(charstrings),
          subrs_(subrs),
          work_(work),
          used_(subrs.size(), false),
          decrypted_(subrs.size()) {}

    void walk(const Entry& glyph) {
        stack_.clear();
        ps_stack_.clear();
        seac_.reset();
        const Bytes cs = charstrings_.plain(glyph);
        run(cs, 0);
    }
    const std::vector<bool>& used() const { return used_; }
    std::optional<std::pair<unsigned, unsigned>> seac() const { return seac_; }

private:
    double pop() {
        if (stack_.empty()) throw KeptWhole(Reason::BadCharstring);
        const double v = stack_.back();
        stack_.pop_back();
        return v;
    }
    void push(std::vector<double>& stack, double v) {
        if (stack.size() >= kMaxStack) throw KeptWhole(Reason::BadCharstring);
        stack.push_back(v);
    }

    const Bytes& subr(size_t n) {
        if (!decrypted_[n]) decrypted_[n] = charstrings_.plain(subrs_[n]);
        return *decrypted_[n];
    }

    bool run(const Bytes& cs, int depth) {
        if (depth > kMaxCallDepth) throw KeptWhole(Reason::TooDeep);
        size_t at = 0;
        auto byte = [&]() -> unsigned {
            if (at >= cs.size()) throw KeptWhole(Reason::Truncated);
            return cs[at++];
        };
        while (at < cs.size()) {
            work_.spend(1);
            const unsigned v = byte();
            if (v >= 32) {
                if (v <= 246) {
                    push(stack_, int(v) - 139);
                } else if (v <= 250) {
                    push(stack_, (int(v) - 247) * 256 + int(byte()) + 108);
                } else if (v <= 254) {
                    push(stack_, -(int(v) - 251) * 256 - int(byte()) - 108);
                } else {
                    uint32_t n = 0;
                    for (int i = 0; i < 4; ++i) n = n << 8 | byte();
                    push(stack_, int32_t(n));
                }
                continue;
            }
            if (v == cs_op::CallSubr) {
                const long n = checked_integer(pop(), 0, long(subrs_.size()) - 1, Reason::BadSubrCall);
                used_[size_t(n)] = true;
                if (run(subr(size_t(n)), depth + 1)) return true;
            } else if (v == cs_op::Return) {
                return false;
            } else if (v == cs_op::EndChar) {
                return true;
            } else if (v == cs_op::Escape) {
                const unsigned op = byte();
                if (op == cs_op::Seac) {  // asb adx ady bchar achar
                    const double achar = pop();
                    const double bchar = pop();
                    seac_ = std::make_pair(unsigned(checked_integer(bchar, 0, 255, Reason::BadSeac)),
                                           unsigned(checked_integer(achar, 0, 255, Reason::BadSeac)));
                    return true;
                }
                if (op == cs_op::Div) {
                    const double b = pop();
                    const double a = pop();
                    push(stack_, b != 0 ? a / b : 0);
                } else if (op == cs_op::CallOtherSubr) {  // its arguments go to the PostScript stack
                    pop();                                // othersubr number
                    const long n = checked_integer(pop(), 0, 32, Reason::BadCharstring);
                    for (long i = 0; i < n; ++i) push(ps_stack_, pop());
                } else if (op == cs_op::Pop) {  // back from the PostScript stack
                    if (ps_stack_.empty()) throw KeptWhole(Reason::BadCharstring);
                    push(stack_, ps_stack_.back());
                    ps_stack_.pop_back();
                } else {
                    stack_.clear();
                }
            } else {
                stack_.clear();
            }
        }
        return false;
    }

    const Charstrings& charstrings_;
    const std::vector<Entry>& subrs_;
    Work& work_;
    std::vector<bool> used_;
    std::vector<std::optional<Bytes>> decrypted_;
    std::vector<double> stack_, ps_stack_;
    std::optional<std::pair<unsigned, unsigned>> seac_;
};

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

void append(Bytes& out, ByteView text, size_t from, size_t to) {
    out.insert(out.end(), text.begin() + long(from), text.begin() + long(to));
}

}  // namespace

Type1Subset subset_type1_program(const Type1Source& source, const std::set<std::string>& glyph_names,
                                 WorkBudget* page) {
    const ByteView program = source.data;
    const size_t length1 = source.length1;
    if (program.size() > kMaxProgramSize) throw KeptWhole(Reason::TooLarge);
    if (length1 == 0 || length1 >= program.size()) throw KeptWhole(Reason::BadHeader);
    const size_t length2 = std::min(source.length2, program.size() - length1);
    Work work(page);
    work.spend_bytes(program.size());
    check_clear_part(program, length1, work);

    // The encrypted part, in binary or in hexadecimal (FreeType's test: the
    // first four bytes are hex digits).
    const unsigned char* encrypted = program.data() + length1;
    Bytes binary;
    bool hex = length2 >= 4;
    for (size_t i = 0; i < 4 && hex; ++i) hex = hex_value(encrypted[i]) >= 0;
    if (hex) {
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
    }
    const Bytes text = hex ? decrypt(binary.data(), binary.size(), eexec_key)
                           : decrypt(encrypted, length2, eexec_key);
    const PrivatePart part = read_private_part(text, work);
    const std::vector<Entry>& subrs = part.subrs;
    const std::vector<Entry>& glyphs = part.glyphs;

    std::map<std::string, size_t> by_name;
    for (size_t i = 0; i < glyphs.size(); ++i)
        if (!by_name.emplace(glyphs[i].key, i).second) throw KeptWhole(Reason::BadType1);
    std::vector<bool> keep(glyphs.size(), false);
    std::vector<size_t> pending;
    auto want = [&](const std::string& name) {
        const auto it = by_name.find(name);
        if (it != by_name.end() && !keep[it->second]) keep[it->second] = true, pending.push_back(it->second);
        return it != by_name.end();
    };
    want(".notdef");
    for (const std::string& name : glyph_names) want(name);
    const Charstrings charstrings(text, part.len_iv, work);
    Type1Walker walker(charstrings, subrs, work);
    while (!pending.empty()) {
        const size_t g = pending.back();
        pending.pop_back();
        walker.walk(glyphs[g]);
        if (const auto seac = walker.seac())
            for (unsigned code : {seac->first, seac->second})
                if (!want(standard_encoding_name(code))) throw KeptWhole(Reason::BadSeac);
    }

    // The new private part: unused Subrs as a bare return, those after the
    // last one used gone (with the array made shorter), dropped glyphs gone.
    // Entries are rewritten in the order they stand in the text.
    size_t subr_count = std::min<size_t>(4, subrs.size());
    for (size_t i = 0; i < subrs.size(); ++i)
        if (walker.used()[i]) subr_count = std::max(subr_count, i + 1);
    Bytes plain_return;
    if (part.len_iv >= 0) {
        Bytes with_iv(size_t(part.len_iv), 0);
        with_iv.push_back(cs_op::Return);
        plain_return = encrypt(with_iv, charstring_key);
    } else {
        plain_return = {cs_op::Return};
    }
    struct Edit {
        size_t begin, end;
        Bytes replacement;
    };
    std::vector<Edit> edits;
    if (subr_count < subrs.size()) {
        const std::string count = std::to_string(subr_count);
        edits.push_back({part.subr_count.begin, part.subr_count.end, Bytes(count.begin(), count.end())});
    }
    for (size_t i = 0; i < subrs.size(); ++i) {
        const Entry& e = subrs[i];
        if (i < 4 || walker.used()[i]) continue;
        if (i >= subr_count) {
            edits.push_back({e.begin, e.end, {}});
            continue;
        }
        const std::string head = "dup " + e.key + " " + std::to_string(plain_return.size()) + " " + e.rd +
                                 " ";
        Bytes entry(head.begin(), head.end());
        entry.insert(entry.end(), plain_return.begin(), plain_return.end());
        entry.insert(entry.end(), e.tail.begin(), e.tail.end());
        edits.push_back({e.begin, e.end, std::move(entry)});
    }
    size_t kept = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (keep[i])
            ++kept;
        else
            edits.push_back({glyphs[i].begin, glyphs[i].end, {}});
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    Bytes out;
    size_t copied = 0;
    for (const Edit& edit : edits) {
        if (edit.begin < copied) throw KeptWhole(Reason::BadType1);  // overlapping entries
        append(out, text, copied, edit.begin);
        out.insert(out.end(), edit.replacement.begin(), edit.replacement.end());
        copied = edit.end;
    }
    append(out, text, copied, text.size());
    if (out.size() >= text.size()) throw KeptWhole(Reason::NotSmaller);
    work.spend_bytes(out.size());

    Type1Subset result;
    const Bytes cipher = encrypt(out, eexec_key);
    append(result.program.data, program, 0, length1);
    result.program.data.insert(result.program.data.end(), cipher.begin(), cipher.end());
    append(result.program.data, program, length1 + length2, program.size());
    result.program.length1 = length1;
    result.program.length2 = cipher.size();
    result.program.length3 = source.length3;
    // FreeType adds a .notdef to a font that has none.
    const size_t notdef = by_name.count(".notdef") ? 0 : 1;
    result.glyphs_before = glyphs.size() + notdef;
    result.glyphs_after = kept + notdef;
    return result;
}

}  // namespace quirewell::fonts
