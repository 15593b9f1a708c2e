#pragma once

// The PostScript tokens of a Type 1 program's text, read as FreeType's Type 1
// parser reads them: white space and comments skipped, a string, hex string
// or procedure one token, each token charged to the font's work.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "fonts/untrusted.h"

namespace quirewell::fonts::type1 {

// PostScript white space, as FreeType's Type 1 parser takes it.
inline bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}
inline bool is_delimiter(unsigned char c) { return is_space(c) || std::strchr("()<>[]{}/%", c) != nullptr; }

// PostScript tokens of a Type 1 program's text, one at a time, each charged
// to the font's work. A token is a name (with its slash), a number or other
// word, a string, a hex string, a procedure, or one of [ ] << >>.
class Tokens {
public:
    // `text` must outlive the tokens.
    Tokens(ByteView text, size_t from, Work& work) : pos(from), text_(text), work_(work) {}

    size_t pos;  // where the next token is looked for

    // Steps over white space and comments.
    void skip_space() {
        while (pos < text_.size()) {
            if (is_space(text_[pos])) {
                ++pos;
            } else if (text_[pos] == '%') {
                while (pos < text_.size() && text_[pos] != '\r' && text_[pos] != '\n') ++pos;
            } else {
                break;
            }
        }
    }
    bool at_end() {
        skip_space();
        return pos >= text_.size();
    }
    // The next token's extent, after white space; the cursor moves past it.
    Span next() {
        work_.spend(1);
        skip_space();
        const size_t begin = pos;
        if (pos >= text_.size()) return {begin, begin};
        const unsigned char c = text_[pos];
        if (c == '(') {
            skip_string();
        } else if (c == '{') {
            skip_procedure();
        } else if (c == '<') {
            if (pos + 1 < text_.size() && text_[pos + 1] == '<') {
                pos += 2;
            } else {
                ++pos;
                while (pos < text_.size() && text_[pos] != '>') ++pos;
                if (pos >= text_.size()) throw KeptWhole(Reason::BadType1);
                ++pos;
            }
        } else if (c == '>') {
            if (pos + 1 >= text_.size() || text_[pos + 1] != '>') throw KeptWhole(Reason::BadType1);
            pos += 2;
        } else if (c == '[' || c == ']') {
            ++pos;
        } else {
            if (c == '/') ++pos;
            while (pos < text_.size() && !is_delimiter(text_[pos])) ++pos;
            // A stray ) or }: FreeType stops reading there.
            if (pos == begin) throw KeptWhole(Reason::BadType1);
        }
        return {begin, pos};
    }
    std::string text(Span s) const { return {text_.begin() + long(s.begin), text_.begin() + long(s.end)}; }
    std::string next_text() { return text(next()); }
    // Whether the text at the cursor (after white space) starts with `word`.
    bool looking_at(const char* word) {
        skip_space();
        const size_t n = std::strlen(word);
        return text_.size() - pos >= n && std::memcmp(text_.data() + pos, word, n) == 0;
    }

private:
    void skip_string() {
        int depth = 0;
        while (pos < text_.size()) {
            const unsigned char c = text_[pos++];
            if (c == '\\') {
                ++pos;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return;
            }
        }
        throw KeptWhole(Reason::BadType1);
    }
    void skip_procedure() {
        int depth = 0;
        while (pos < text_.size()) {
            work_.spend(1);
            const unsigned char c = text_[pos];
            if (c == '(') {
                skip_string();
                continue;
            }
            if (c == '%') {
                skip_space();
                continue;
            }
            ++pos;
            if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                return;
            }
        }
        throw KeptWhole(Reason::BadType1);
    }

    ByteView text_;
    Work& work_;
};

// A whole number token ("4", "-1"), or nothing.
inline std::optional<long> integer_of(const std::string& token) {
    size_t i = token.size() > 1 && (token[0] == '-' || token[0] == '+') ? 1 : 0;
    if (token.size() - i == 0 || token.size() - i > 9) return std::nullopt;
    for (; i < token.size(); ++i)
        if (token[i] < '0' || token[i] > '9') return std::nullopt;
    return std::stol(token);
}

}  // namespace quirewell::fonts::type1
