// Subsetting of Type 1 programs (/FontFile). The clear-text part and the
// trailer are kept as they are; in the encrypted part, the CharStrings of
// glyphs not kept are removed and Subrs no kept glyph calls become a bare
// return, keeping their numbers (those after the last one called go). Bytes the parser does not understand
// are copied through, so a damaged program loses nothing it had.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>

#include "fonts/font_subset.h"
#include "fonts/standard_encoding.h"

namespace quirewell::fonts {
namespace {

struct Malformed : std::runtime_error {
    Malformed() : std::runtime_error("malformed Type 1 program") {}
};

constexpr uint16_t eexec_key = 55665;
constexpr uint16_t charstring_key = 4330;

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
    c = static_cast<unsigned char>(std::tolower(c));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}
bool is_delimiter(unsigned char c) { return is_space(c) || std::strchr("()<>[]{}/%", c) != nullptr; }

// A cursor over the decrypted private part.
class Scanner {
public:
    explicit Scanner(const Bytes& text) : text_(text) {}
    size_t pos = 0;
    void skip_space() {
        while (pos < text_.size() && is_space(text_[pos])) ++pos;
    }
    // The next token (a name keeps its slash), without moving past it.
    std::string peek() {
        skip_space();
        size_t end = pos;
        if (end < text_.size() && text_[end] == '/') ++end;
        while (end < text_.size() && !is_delimiter(text_[end])) ++end;
        return {text_.data() + pos, text_.data() + end};
    }
    std::string next() {
        std::string token = peek();
        pos += token.size();
        return token;
    }
    // An unsigned integer token, or -1.
    long next_number() {
        const std::string token = next();
        if (token.empty() || token.size() > 9) return -1;
        for (char c : token)
            if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        return std::stol(token);
    }
    size_t size() const { return text_.size(); }

private:
    const Bytes& text_;
};

// One "dup i n RD <bytes> NP" or "/name n RD <bytes> ND" entry.
struct Entry {
    size_t begin = 0, end = 0;    // the whole entry
    size_t data = 0, length = 0;  // the binary charstring
    std::string key;              // the glyph name, or the Subr number
    std::string rd, tail;         // "RD"/"-|" and "NP"/"|"/"noaccess put"...
};

// Parses one entry at the scanner (after "dup" for Subrs); false when the
// bytes there are not one.
bool parse_entry(Scanner& s, const Bytes& text, bool subr, Entry* e) {
    const size_t begin = s.pos;
    s.skip_space();
    e->begin = s.pos;
    if (subr) {
        if (s.next() != "dup") return s.pos = begin, false;
        const long index = s.next_number();
        if (index < 0) return s.pos = begin, false;
        e->key = std::to_string(index);
    } else {
        const std::string name = s.next();
        if (name.size() < 2 || name[0] != '/') return s.pos = begin, false;
        e->key = name.substr(1);
    }
    const long length = s.next_number();
    e->rd = s.next();
    if (length < 0 || e->rd.empty() || s.pos >= text.size() || text[s.pos] != ' ' ||
        s.pos + 1 + size_t(length) > text.size())
        return s.pos = begin, false;
    e->data = s.pos + 1;
    e->length = size_t(length);
    s.pos = e->data + e->length;
    const size_t tail_begin = s.pos;
    std::string word = s.next();
    if (word == "noaccess") word += " " + s.next();
    e->tail.assign(text.data() + tail_begin, text.data() + s.pos);
    const bool ok = subr ? (word == "NP" || word == "|" || word == "noaccess put" || word == "put")
                         : (word == "ND" || word == "|-" || word == "noaccess def" || word == "def");
    if (!ok) return s.pos = begin, false;
    e->end = s.pos;
    return true;
}

// Finds the entries of the Subrs array (`count` of them, numbered in order)
// or of the CharStrings dictionary (up to its "end") from the scanner on,
// stepping over junk bytes between entries instead of stopping at them.
std::vector<Entry> parse_entries(Scanner& s, const Bytes& text, bool subr, size_t count = 0) {
    std::vector<Entry> entries;
    while (s.pos < text.size()) {
        if (subr && entries.size() == count) return entries;
        if (!subr && s.peek() == "end") return entries;
        Entry e;
        if (parse_entry(s, text, subr, &e) && (!subr || e.key == std::to_string(entries.size()))) {
            entries.push_back(e);
            continue;
        }
        ++s.pos;
    }
    throw Malformed();
}

// Walks Type 1 charstrings for the Subrs and seac components they use.
class Type1Walker {
public:
    Type1Walker(const Bytes& text, const std::vector<Entry>& subrs, int len_iv)
        : text_(text), subrs_(subrs), len_iv_(len_iv), used_(subrs.size(), false) {}

    void walk(const Entry& glyph) {
        stack_.clear();
        ps_stack_.clear();
        steps_ = 0;
        seac_.reset();
        run(glyph, 0);
    }
    const std::vector<bool>& used() const { return used_; }
    std::optional<std::pair<unsigned, unsigned>> seac() const { return seac_; }

private:
    Bytes plain(const Entry& e) const {
        if (len_iv_ < 0) return {text_.data() + e.data, text_.data() + e.data + e.length};
        Bytes p = decrypt(text_.data() + e.data, e.length, charstring_key);
        if (p.size() < size_t(len_iv_)) throw Malformed();
        return {p.data() + len_iv_, p.data() + p.size()};
    }

    double pop() {
        if (stack_.empty()) throw Malformed();
        const double v = stack_.back();
        stack_.pop_back();
        return v;
    }

    bool run(const Entry& e, int depth) {
        if (depth > 10) throw Malformed();
        const Bytes cs = plain(e);
        size_t at = 0;
        auto byte = [&]() -> unsigned {
            if (at >= cs.size()) throw Malformed();
            return cs[at++];
        };
        while (at < cs.size()) {
            if (++steps_ > 200000) throw Malformed();
            const unsigned v = byte();
            if (v >= 32) {
                if (v <= 246)
                    stack_.push_back(int(v) - 139);
                else if (v <= 250)
                    stack_.push_back((int(v) - 247) * 256 + int(byte()) + 108);
                else if (v <= 254)
                    stack_.push_back(-(int(v) - 251) * 256 - int(byte()) - 108);
                else {
                    uint32_t n = 0;
                    for (int i = 0; i < 4; ++i) n = n << 8 | byte();
                    stack_.push_back(int32_t(n));
                }
                if (stack_.size() > 64) throw Malformed();
                continue;
            }
            if (v == 10) {  // callsubr
                const double n = pop();
                if (n < 0 || double(long(n)) != n || size_t(n) >= subrs_.size()) throw Malformed();
                used_[size_t(n)] = true;
                if (run(subrs_[size_t(n)], depth + 1)) return true;
            } else if (v == 11) {  // return
                return false;
            } else if (v == 14) {  // endchar
                return true;
            } else if (v == 12) {
                const unsigned op = byte();
                if (op == 6) {  // seac: asb adx ady bchar achar
                    const double achar = pop();
                    const double bchar = pop();
                    seac_ = std::make_pair(unsigned(bchar), unsigned(achar));
                    return true;
                }
                if (op == 12) {  // div
                    const double b = pop();
                    const double a = pop();
                    stack_.push_back(b != 0 ? a / b : 0);
                } else if (op == 16) {  // callothersubr: its arguments go to the PostScript stack
                    pop();              // othersubr number
                    const double n = pop();
                    if (n < 0 || n > 32) throw Malformed();
                    for (int i = 0; i < int(n); ++i) ps_stack_.push_back(pop());
                } else if (op == 17) {  // pop: back from the PostScript stack
                    if (ps_stack_.empty()) throw Malformed();
                    stack_.push_back(ps_stack_.back());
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

    const Bytes& text_;
    const std::vector<Entry>& subrs_;
    int len_iv_;
    std::vector<bool> used_;
    std::vector<double> stack_, ps_stack_;
    size_t steps_ = 0;
    std::optional<std::pair<unsigned, unsigned>> seac_;
};

// The position just after `word` as a token in `text` from `from`, or npos.
size_t find_token(const Bytes& text, const std::string& word, size_t from = 0) {
    const auto it = std::search(text.begin() + long(from), text.end(), word.begin(), word.end());
    if (it == text.end()) return std::string::npos;
    const size_t at = size_t(it - text.begin());
    const size_t end = at + word.size();
    if ((at > 0 && !is_delimiter(text[at - 1]) && word[0] != '/') ||
        (end < text.size() && !is_delimiter(text[end])))
        return find_token(text, word, at + 1);
    return end;
}

void append(Bytes& out, const Bytes& text, size_t from, size_t to) {
    out.insert(out.end(), text.begin() + long(from), text.begin() + long(to));
}

Type1Program subset(const Bytes& program, size_t length1, size_t length2, size_t length3,
                    const std::set<std::string>& glyph_names) {
    if (length1 == 0 || length1 >= program.size()) throw Malformed();
    length2 = std::min(length2, program.size() - length1);
    // The encrypted part, in binary or in hexadecimal.
    const unsigned char* encrypted = program.data() + length1;
    Bytes binary;
    bool hex = length2 >= 4;
    for (size_t i = 0; i < 4 && hex; ++i) hex = hex_value(encrypted[i]) >= 0;
    if (hex) {
        int high = -1;
        for (size_t i = 0; i < length2; ++i) {
            const int v = hex_value(encrypted[i]);
            if (v < 0) continue;
            if (high < 0)
                high = v;
            else
                binary.push_back(uint8_t(high << 4 | v)), high = -1;
        }
    } else {
        binary.assign(encrypted, encrypted + length2);
    }
    const Bytes text = decrypt(binary.data(), binary.size(), eexec_key);

    int len_iv = 4;
    if (size_t at = find_token(text, "/lenIV"); at != std::string::npos) {
        Scanner s(text);
        s.pos = at;
        const std::string value = s.next();
        len_iv = value == "-1" ? -1 : int(std::stol(value));
    }
    Scanner s(text);
    const size_t subrs_at = find_token(text, "/Subrs");
    std::vector<Entry> subrs;
    size_t count_at = 0;
    size_t count_end = 0;  // the Subrs array's size, as text
    if (subrs_at != std::string::npos) {
        s.pos = subrs_at;
        s.skip_space();
        count_at = s.pos;
        const long count = s.next_number();
        count_end = s.pos;
        if (count < 0 || s.next() != "array") throw Malformed();
        subrs = parse_entries(s, text, true, size_t(count));
    }
    const size_t subrs_end = subrs.empty() ? 0 : subrs.back().end;
    const size_t charstrings_at = find_token(text, "/CharStrings", subrs_end);
    if (charstrings_at == std::string::npos) throw Malformed();
    s.pos = charstrings_at;
    if (s.next_number() < 0 || s.next() != "dict" || s.next() != "dup" || s.next() != "begin")
        throw Malformed();
    const std::vector<Entry> glyphs = parse_entries(s, text, false);

    std::map<std::string, size_t> by_name;
    for (size_t i = 0; i < glyphs.size(); ++i) by_name.emplace(glyphs[i].key, i);
    std::vector<bool> keep(glyphs.size(), false);
    std::vector<size_t> pending;
    auto want = [&](const std::string& name) {
        const auto it = by_name.find(name);
        if (it != by_name.end() && !keep[it->second]) keep[it->second] = true, pending.push_back(it->second);
        return it != by_name.end();
    };
    want(".notdef");
    for (const std::string& name : glyph_names) want(name);
    Type1Walker walker(text, subrs, len_iv);
    while (!pending.empty()) {
        const size_t g = pending.back();
        pending.pop_back();
        walker.walk(glyphs[g]);
        if (const auto seac = walker.seac())
            for (unsigned code : {seac->first, seac->second})
                if (!want(standard_encoding_name(code))) throw Malformed();
    }

    // The new private part: unused Subrs as a bare return, those after the
    // last one used gone (with the array made shorter), dropped glyphs gone.
    size_t subr_count = std::min<size_t>(4, subrs.size());
    for (size_t i = 0; i < subrs.size(); ++i)
        if (walker.used()[i]) subr_count = std::max(subr_count, i + 1);
    Bytes plain_return;
    if (len_iv >= 0) {
        Bytes with_iv(size_t(len_iv), 0);
        with_iv.push_back(11);
        plain_return = encrypt(with_iv, charstring_key);
    } else {
        plain_return = {11};
    }
    Bytes out;
    size_t copied = 0;
    if (subr_count < subrs.size()) {
        append(out, text, 0, count_at);
        const std::string count = std::to_string(subr_count);
        out.insert(out.end(), count.begin(), count.end());
        copied = count_end;
    }
    for (size_t i = 0; i < subrs.size(); ++i) {
        const Entry& e = subrs[i];
        if (i < 4 || walker.used()[i]) continue;
        append(out, text, copied, e.begin);
        if (i >= subr_count) {
            copied = e.end;
            continue;
        }
        const std::string head = "dup " + e.key + " " + std::to_string(plain_return.size()) + " " + e.rd +
                                 " ";
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), plain_return.begin(), plain_return.end());
        out.insert(out.end(), e.tail.begin(), e.tail.end());
        copied = e.end;
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (keep[i]) continue;
        append(out, text, copied, glyphs[i].begin);
        copied = glyphs[i].end;
    }
    append(out, text, copied, text.size());

    Type1Program result;
    result.data.assign(program.begin(), program.begin() + long(length1));
    const Bytes cipher = encrypt(out, eexec_key);
    result.data.insert(result.data.end(), cipher.begin(), cipher.end());
    result.data.insert(result.data.end(), program.begin() + long(length1 + length2), program.end());
    result.length1 = length1;
    result.length2 = cipher.size();
    result.length3 = length3;
    return result;
}

}  // namespace

std::optional<Type1Program> subset_type1(const Bytes& program, size_t length1, size_t length2, size_t length3,
                                         const std::set<std::string>& glyph_names) {
    try {
        Type1Program result = subset(program, length1, length2, length3, glyph_names);
        if (result.data.size() >= program.size()) return std::nullopt;
        return result;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quirewell::fonts
