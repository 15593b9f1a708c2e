/*
 * Reduces a PDF content stream to a flat list of font, show, draw, state, paint, save and restore
 * operations, and refuses the whole stream at the first doubt. The scanner reads one token at a
 * time: operands collect until an operator arrives, which checks their kinds, emits what matters
 * and drops them. Operand names and strings sit in a scratch buffer and are referred to by offset,
 * so its growth cannot leave them dangling. Emitted text is copied into the result's own buffer,
 * which the operations index in the same way.
 */
#include "fonts/content_text.h"

#include <algorithm>
#include <cstring>

#include "fonts/hex_digit.h"

namespace quirewell::fonts {

namespace {

// Reaching this depth makes open() refuse the next bracket, so a 33rd level fails the scan.
constexpr size_t kMaxNesting = 32;   // arrays and dictionaries within each other
constexpr size_t kMaxOperands = 32;  // MuPDF's operand stack holds no more
constexpr size_t kMaxName = 127;
constexpr size_t kMaxKeyword = 8;

// NUL counts as space too, so no word handed to operator_of() can contain a zero byte.
bool is_space(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_delimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// Defined by exclusion, so bytes from 0x80 up are regular and become part of a name or keyword.
bool is_regular(unsigned char c) { return !is_space(c) && !is_delimiter(c); }

// The operators of content streams; anything else is a doubt.
enum class Op { Other, Save, Restore, Tf, Tj, Quote, DoubleQuote, TJ, Do, gs, Colour, InlineImage };

// The operators of content streams, by their one to three bytes; anything
// else is a doubt (as an inline image is).
Op operator_of(std::string_view word) {
    // InlineImage doubles as the answer for unknown words, because op() refuses it; Other means a
    // known operator that has no bearing on the result.
    if (word.empty() || word.size() > 3) return Op::InlineImage;
    // Packs the bytes lowest first, so "Tj" becomes 0x54 | 0x6A << 8 = 0x6A54. The uint8_t casts
    // keep bytes from 0x80 up from sign-extending into the other positions. Absent bytes are zero,
    // which cannot clash with a real byte since NUL ends a word.
    const auto key = [](char a, char b = 0, char c = 0) {
        return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16;
    };
    const uint32_t k = key(word[0], word.size() > 1 ? word[1] : 0, word.size() > 2 ? word[2] : 0);
    switch (k) {
        case key('q'): return Op::Save;
        case key('Q'): return Op::Restore;
        case key('T', 'f'): return Op::Tf;
        case key('T', 'j'): return Op::Tj;
        case key('\''): return Op::Quote;
        case key('"'): return Op::DoubleQuote;
        case key('T', 'J'): return Op::TJ;
        case key('D', 'o'): return Op::Do;
        case key('g', 's'): return Op::gs;
        // These can take a pattern name as their last operand, so op() has to look at their
        // operands.
        case key('s', 'c'):
        case key('S', 'C'):
        case key('s', 'c', 'n'):
        case key('S', 'C', 'N'): return Op::Colour;
        case key('B', 'I'):
        case key('I', 'D'):
        case key('E', 'I'): return Op::InlineImage;
        // Known operators whose operands are dropped unchecked. One missing from this list falls
        // to the default and fails the whole stream.
        case key('b'): case key('B'): case key('b', '*'): case key('B', '*'): case key('B', 'D', 'C'):
        case key('B', 'M', 'C'): case key('B', 'T'): case key('B', 'X'): case key('c'): case key('c', 'm'):
        case key('C', 'S'): case key('c', 's'): case key('d'): case key('d', '0'): case key('d', '1'):
        case key('D', 'P'): case key('E', 'M', 'C'): case key('E', 'T'): case key('E', 'X'): case key('f'):
        case key('F'): case key('f', '*'): case key('G'): case key('g'): case key('h'): case key('i'):
        case key('j'): case key('J'): case key('K'): case key('k'): case key('l'): case key('m'):
        case key('M'): case key('M', 'P'): case key('n'): case key('r', 'e'): case key('R', 'G'):
        case key('r', 'g'): case key('r', 'i'): case key('s'): case key('S'): case key('s', 'h'):
        case key('T', '*'): case key('T', 'c'): case key('T', 'd'): case key('T', 'D'): case key('T', 'L'):
        case key('T', 'm'): case key('T', 'r'): case key('T', 's'): case key('T', 'w'): case key('T', 'z'):
        case key('v'): case key('w'): case key('W'): case key('W', '*'): case key('y'):
            return Op::Other;
        default:
            return Op::InlineImage;
    }
}

// Keeps a reference to the breaks and a pointer to the result, so both must outlive the scanner.
class Scanner {
public:
    Scanner(const unsigned char* data, size_t size, const std::vector<size_t>& breaks, ContentText* out)
        : at_(data), begin_(data), end_(data + size), breaks_(breaks), out_(out) {}

    bool run() {
        for (;;) {
            skip_space();
            // An array or dictionary still open at the end is a doubt; operands with no operator
            // after them are ignored.
            if (at_ == end_) return nest_.empty();
            if (!token()) return false;
        }
    }

private:
    enum class Kind : unsigned char { Number, Name, String, Array, Dict, Other };
    struct Operand {
        Kind kind;
        uint32_t offset;  // Name, String: in scratch_; Array: first of array_strings_
        uint32_t size;    // Name, String: bytes; Array: strings
    };

    void skip_space() {
        while (at_ < end_) {
            if (is_space(*at_)) {
                ++at_;
            } else if (*at_ == '%') {
                while (at_ < end_ && *at_ != '\n' && *at_ != '\r') ++at_;
            } else {
                break;
            }
        }
    }

    // Reads one token at at_ and acts on it; false on a doubt.
    bool token() {
        // Needs at_ < end_, which run() has just checked.
        const unsigned char c = *at_;
        if (c == '(') {
            // Taken before the string is read, so that value() can tell its length by how much
            // scratch_ has grown.
            const size_t start = scratch_.size();
            if (!literal_string()) return false;
            return value(Kind::String, start);
        }
        if (c == '<') {
            // Has to come before the hex string case, which starts with the same byte.
            if (at_ + 1 < end_ && at_[1] == '<') {
                at_ += 2;
                return open('<');
            }
            const size_t start = scratch_.size();
            if (!hex_string()) return false;
            return value(Kind::String, start);
        }
        if (c == '>') {
            if (at_ + 1 < end_ && at_[1] == '>') {
                at_ += 2;
                return close('<');
            }
            return false;
        }
        if (c == '[') {
            ++at_;
            return open('[');
        }
        if (c == ']') {
            ++at_;
            return close('[');
        }
        if (c == '/') {
            ++at_;
            const size_t start = scratch_.size();
            const unsigned char* from = at_;
            while (at_ < end_ && is_regular(*at_)) {
                // Escapes in names are refused rather than decoded, so an emitted name is exactly
                // the bytes of the stream.
                if (*at_ == '#') return false;
                ++at_;
            }
            const size_t len = size_t(at_ - from);
            if (len == 0 || len > kMaxName) return false;
            scratch_.append(reinterpret_cast<const char*>(from), len);
            return value(Kind::Name, start);
        }
        if (!is_regular(c)) return false;  // { } )
        const unsigned char* from = at_;
        while (at_ < end_ && is_regular(*at_)) ++at_;
        const std::string_view word(reinterpret_cast<const char*>(from), size_t(at_ - from));
        // The first byte decides: a word that starts like a number must be one, so "1e5" or "--5"
        // fails instead of being tried as an operator.
        if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            if (!is_number(word)) return false;
            // Starting at the current end gives a size of zero; the number's value is not kept,
            // just its kind.
            return value(Kind::Number, scratch_.size());
        }
        if (word == "true" || word == "false" || word == "null") return value(Kind::Other, scratch_.size());
        if (!nest_.empty()) {
            // Only references (in marked-content properties, say).
            if (word != "R") return false;
            // The numbers of "12 0 R" have already passed as plain array items, so the R must mark
            // the array as not plain.
            if (nest_.size() == 1 && nest_.back() == '[') plain_array_ = false;
            return true;
        }
        if (word.size() > kMaxKeyword) return false;
        return op(operator_of(word));
    }

    // Wants at least one digit and at most one dot: "-.5" and "5." pass, "." and "+" do not. The
    // word must not be empty.
    static bool is_number(std::string_view word) {
        size_t i = 0;
        if (word[0] == '+' || word[0] == '-') i = 1;
        bool digit = false;
        bool dot = false;
        for (; i < word.size(); ++i) {
            if (word[i] == '.') {
                if (dot) return false;
                dot = true;
            } else if (word[i] >= '0' && word[i] <= '9') {
                digit = true;
            } else {
                return false;
            }
        }
        return digit;
    }

    // A string, name or number read into scratch_ from `start`.
    bool value(Kind kind, size_t start) {
        // Outside brackets the token becomes an operand. Directly inside a top-level array a
        // string is recorded for TJ, a number is passed over, and anything else makes the array
        // unfit for TJ. Deeper down, or in a dictionary, it is dropped.
        const size_t size = scratch_.size() - start;
        if (nest_.empty()) return push({kind, uint32_t(start), uint32_t(size)});
        if (nest_.size() == 1 && nest_.back() == '[') {
            if (kind == Kind::String) {
                array_strings_.emplace_back(uint32_t(start), uint32_t(size));
            } else if (kind != Kind::Number) {
                plain_array_ = false;
            }
        }
        return true;
    }

    bool open(char kind) {
        if (nest_.size() == kMaxNesting) return false;
        if (nest_.empty()) {
            // Several arrays may precede one operator and share array_strings_, so each remembers
            // where its own strings begin.
            array_start_ = array_strings_.size();
            plain_array_ = kind == '[';
        } else if (nest_.size() == 1 && nest_.back() == '[') {
            // Anything nested directly in a top-level array makes it more than strings and
            // numbers.
            plain_array_ = false;
        }
        nest_.push_back(kind);
        return true;
    }

    // Brackets must match in kind, so "[ >>" fails. Inner ones yield nothing; closing the
    // outermost pushes a single operand for the whole structure.
    bool close(char kind) {
        if (nest_.empty() || nest_.back() != kind) return false;
        nest_.pop_back();
        if (!nest_.empty()) return true;
        if (kind == '<') return push({Kind::Dict, 0, 0});
        // As Other it still serves operators that ignore their operands, but fails the shape TJ
        // asks for.
        if (!plain_array_) return push({Kind::Other, 0, 0});
        return push({Kind::Array, uint32_t(array_start_), uint32_t(array_strings_.size() - array_start_)});
    }

    bool push(const Operand& operand) {
        if (operands_.size() == kMaxOperands) return false;
        operands_.push_back(operand);
        return true;
    }

    // Unescaped parentheses nest and the inner ones are kept, so "(a(b)c)" gives a(b)c. Escaped
    // ones are appended without touching the depth.
    bool literal_string() {
        const size_t start = size_t(at_ - begin_);
        ++at_;
        int depth = 1;
        while (at_ < end_) {
            unsigned char c = *at_++;
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) return !spans_break(start, size_t(at_ - begin_));
            } else if (c == '\r') {
                return false;  // readers differ on a bare end of line
            } else if (c == '\\') {
                if (at_ == end_) return false;
                c = *at_++;
                switch (c) {
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    // A backslash before an end of line joins the lines, so neither is appended;
                    // CR LF counts as one end of line.
                    case '\n': continue;
                    case '\r':
                        if (at_ < end_ && *at_ == '\n') ++at_;
                        continue;
                    default:
                        if (c >= '0' && c <= '7') {
                            unsigned v = c - '0';
                            // Up to two more octal digits: "\101" goes 1, 8, 65, the letter A.
                            // Three digits can exceed a byte, so "\777" (511) is cut to 255.
                            for (int i = 0; i < 2 && at_ < end_ && *at_ >= '0' && *at_ <= '7'; ++i)
                                v = v * 8 + (*at_++ - '0');
                            c = static_cast<unsigned char>(v & 0xff);
                        }
                        break;  // any other byte stands for itself
                }
            }
            scratch_ += static_cast<char>(c);
        }
        return false;  // no end
    }

    bool hex_string() {
        ++at_;
        // The first digit of a pair while it waits for the second, or -1 when none is waiting.
        int high = -1;
        while (at_ < end_) {
            const unsigned char c = *at_++;
            if (c == '>') {
                // An odd last digit is taken as followed by 0: "<414>" gives the bytes 0x41 and
                // 0x40.
                if (high >= 0) scratch_ += static_cast<char>(high << 4);
                return true;
            }
            if (is_space(c)) continue;
            const int v = hex_value(c);
            if (v < 0) return false;
            if (high < 0) {
                high = v;
            } else {
                scratch_ += static_cast<char>((high << 4) | v);
                high = -1;
            }
        }
        return false;
    }

    // True when a break lies strictly inside [from, to): for 10 and 20, breaks at 11 to 19 count,
    // those at 10 or 20 do not. The binary search needs breaks_ in ascending order.
    bool spans_break(size_t from, size_t to) const {
        const auto it = std::upper_bound(breaks_.begin(), breaks_.end(), from);
        return it != breaks_.end() && *it < to;
    }

    // A view into scratch_, good until that buffer next changes.
    std::string_view text(const Operand& o) const { return std::string_view(scratch_).substr(o.offset, o.size); }

    void emit(TextOp::Kind kind, std::string_view text = {}) {
        TextOp op{kind};
        // Must be read before the append below, as it is where the new text will start.
        op.offset = uint32_t(out_->text.size());
        op.size = uint32_t(text.size());
        out_->text.append(text);
        out_->ops.push_back(op);
    }

    // The count must match exactly, so a surplus operand is as much a doubt as a missing one.
    bool shape(std::initializer_list<Kind> kinds) const {
        if (operands_.size() != kinds.size()) return false;
        size_t i = 0;
        for (Kind k : kinds)
            if (operands_[i++].kind != k) return false;
        return true;
    }

    // Acts on the operands gathered since the last operator; a false result ends the whole scan.
    bool op(Op op) {
        bool ok = true;
        switch (op) {
            case Op::Other:
                break;
            // The raw image bytes after ID cannot be read as tokens, so the scan stops here.
            case Op::InlineImage:
                ok = false;
                break;
            case Op::Save:
                emit(TextOp::Save);
                break;
            case Op::Restore:
                emit(TextOp::Restore);
                break;
            case Op::Tf:
                ok = shape({Kind::Name, Kind::Number});
                if (ok) emit(TextOp::Font, text(operands_[0]));
                break;
            case Op::Tj:
            case Op::Quote:
                ok = shape({Kind::String});
                // An empty string is valid but shows nothing, so it leaves no operation.
                if (ok && operands_[0].size > 0) emit(TextOp::Show, text(operands_[0]));
                break;
            case Op::DoubleQuote:
                // The two numbers are the word and character spacing that this operator sets
                // before showing the string.
                ok = shape({Kind::Number, Kind::Number, Kind::String});
                if (ok && operands_[2].size > 0) emit(TextOp::Show, text(operands_[2]));
                break;
            case Op::TJ:
                ok = shape({Kind::Array});
                if (ok) {
                    // For an array, offset and size count entries of array_strings_, not bytes.
                    // "[(AB) -120 (C)] TJ" emits two shows, AB and C; the adjustment is lost.
                    for (uint32_t i = 0; i < operands_[0].size; ++i) {
                        const auto& [offset, size] = array_strings_[operands_[0].offset + i];
                        if (size > 0) emit(TextOp::Show, std::string_view(scratch_).substr(offset, size));
                    }
                }
                break;
            case Op::Do:
                ok = shape({Kind::Name});
                if (ok) emit(TextOp::Draw, text(operands_[0]));
                break;
            case Op::gs:
                ok = shape({Kind::Name});
                if (ok) emit(TextOp::State, text(operands_[0]));
                break;
            case Op::Colour: {
                // Numbers, then at most one name, last: a pattern.
                for (size_t i = 0; ok && i < operands_.size(); ++i) {
                    const Kind k = operands_[i].kind;
                    ok = k == Kind::Number || (k == Kind::Name && i + 1 == operands_.size());
                }
                // "0.5 /P1 scn" emits a paint with P1, while "0 0 1 sc" emits nothing.
                if (ok && !operands_.empty() && operands_.back().kind == Kind::Name)
                    emit(TextOp::Paint, text(operands_.back()));
                break;
            }
        }
        // The three go together, since operands index the other two. It must follow the emits,
        // which read views into scratch_.
        operands_.clear();
        array_strings_.clear();
        scratch_.clear();
        return ok;
    }

    const unsigned char* at_;
    // Kept to turn at_ into stream offsets, which is what breaks_ holds.
    const unsigned char* begin_;
    const unsigned char* end_;
    const std::vector<size_t>& breaks_;
    ContentText* out_;
    std::vector<char> nest_;  // '[' or '<' for each open array or dictionary
    std::vector<Operand> operands_;
    std::vector<std::pair<uint32_t, uint32_t>> array_strings_;  // the strings of the top-level array
    size_t array_start_ = 0;
    bool plain_array_ = true;  // the top-level array holds only strings and numbers
    std::string scratch_;      // the operands' names and strings
};

}  // namespace

// A false result may leave the operations found before the doubt in `out`, so callers must not use
// it then.
bool scan_content_text(const unsigned char* data, size_t size, const std::vector<size_t>& breaks,
                       ContentText* out) {
    out->text.clear();
    out->ops.clear();
    // Each token adds no more bytes than it occupies, so this limit keeps every offset and size
    // within uint32_t.
    if (size > (size_t{1} << 31)) return false;
    return Scanner(data, size, breaks, out).run();
}

}  // namespace quirewell::fonts
