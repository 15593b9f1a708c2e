// The names of part files: the name template, read once, filled in for each
// part, and made safe and unique.
#include "internal/part_names.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "internal/plan_text.h"

namespace quirewell::internal {

namespace {

[[noreturn]] void bad_template(const std::string& message) {
    throw PlanError(PlanError::Kind::BadTemplate, message);
}

// One piece of a name template: literal text or a field.
struct Token {
    enum class Field { Text, Base, Number, First, Last, Title };
    Field field = Field::Text;
    std::string text;
};

std::vector<Token> parse_template(const std::string& name) {
    if (name.empty()) bad_template("the name template is empty");
    if (name.find('/') != std::string::npos) {
        bad_template("the name template " + quoted(name) +
                     " holds \"/\": a part's name cannot lead into a folder");
    }
    static const std::pair<const char*, Token::Field> kFields[] = {
        {"base", Token::Field::Base}, {"n", Token::Field::Number},    {"first", Token::Field::First},
        {"last", Token::Field::Last}, {"title", Token::Field::Title},
    };
    std::vector<Token> tokens;
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '{') {
            text += name[i];
            continue;
        }
        const auto close = name.find('}', i);
        if (close == std::string::npos) {
            bad_template("the name template " + quoted(name) + " has a \"{\" without its \"}\"");
        }
        const std::string field = name.substr(i + 1, close - i - 1);
        const auto known = std::find_if(std::begin(kFields), std::end(kFields),
                                        [&](const auto& entry) { return field == entry.first; });
        if (known == std::end(kFields)) {
            bad_template("{" + field + "} is not a field of the name template: use {base}, {n}, {first}, " +
                         "{last} or {title}");
        }
        if (!text.empty()) tokens.push_back(Token{Token::Field::Text, text});
        text.clear();
        tokens.push_back(Token{known->second, std::string()});
        i = close;
    }
    if (!text.empty()) tokens.push_back(Token{Token::Field::Text, text});
    return tokens;
}

// The length of the well-formed UTF-8 sequence at text[i], with its code
// point in `code`; 0 when the bytes there are not one.
std::size_t utf8_sequence(const std::string& text, std::size_t i, char32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    return length;
}

// Characters that must not reach a file name: control characters, the
// separators and wildcards of the usual file systems, and the Unicode marks
// that turn text around on screen (a name could then show a false ending).
bool unsafe_in_name(char32_t code) {
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) return true;
    switch (code) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
    }
    return code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x2028 || code == 0x2029;
}

// `text` with each unsafe character, and each byte that is not UTF-8, as '_'.
std::string safe_text(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = utf8_sequence(text, i, code);
        if (length == 0 || unsafe_in_name(code)) {
            safe += '_';
            i += length == 0 ? 1 : length;
        } else {
            safe.append(text, i, length);
            i += length;
        }
    }
    return safe;
}

// `text` cut to at most `limit` bytes without splitting a UTF-8 character.
std::string cut_utf8(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back) {
        --end;
    }
    return text.substr(0, end);
}

bool is_trimmed(char c) { return c == ' ' || c == '.'; }

// A part's name before it is cut to length and made unique.
std::string name_stem(const std::vector<Token>& tokens, const PlanPart& part, int number, std::size_t width,
                      const std::string& base) {
    std::string stem;
    // The bytes of {base}: the source's own file name, a valid name already,
    // kept byte for byte (trimming stops at it), so that "{base}_page_{first}"
    // stays the plain split's name for any input.
    std::size_t keep_begin = std::string::npos;
    std::size_t keep_end = 0;
    for (const Token& token : tokens) {
        switch (token.field) {
            case Token::Field::Text:
                stem += safe_text(token.text);
                break;
            case Token::Field::Base:
                keep_begin = std::min(keep_begin, stem.size());
                stem += base;
                keep_end = stem.size();
                break;
            case Token::Field::Number: {
                const std::string digits = std::to_string(number);
                if (digits.size() < width) stem.append(width - digits.size(), '0');
                stem += digits;
                break;
            }
            case Token::Field::First:
                stem += std::to_string(part.first);
                break;
            case Token::Field::Last:
                stem += std::to_string(part.last);
                break;
            case Token::Field::Title:
                stem += safe_text(trim(part.title, kWhiteSpace));
                break;
        }
    }
    std::size_t begin = 0;
    while (begin < std::min(keep_begin, stem.size()) && is_trimmed(stem[begin])) ++begin;
    std::size_t end = stem.size();
    while (end > std::max(keep_end, begin) && is_trimmed(stem[end - 1])) --end;
    stem = stem.substr(begin, end - begin);
    if (stem.empty()) {
        stem = part.first == part.last
                   ? "page_" + std::to_string(part.first)
                   : "pages_" + std::to_string(part.first) + "-" + std::to_string(part.last);
    }
    return stem;
}

std::string file_name_of(const std::string& stem, const std::string& suffix) {
    return cut_utf8(stem, kMaxNameBytes - kExtension.size() - suffix.size()) + suffix + kExtension;
}

// Names every part of `plan` from its template or the kind's defaults, and
// makes the names unique: in page order, the first part keeps a name and the
// others get " (2)", " (3)", ..., never taking a name another part has.
}  // namespace

void name_parts(SplitPlan& plan) {
    std::vector<Token> chosen;
    if (plan.name_template) chosen = parse_template(*plan.name_template);
    static const std::vector<Token> kOnePage = parse_template("{base}_page_{first}");
    static const std::vector<Token> kSeveralPages = parse_template("{base}_pages_{first}-{last}");
    static const std::vector<Token> kBookmark = parse_template("{base}_{n}_{title}");
    static const std::vector<Token> kUntitled = parse_template("{base}_{n}");

    auto& parts = plan.parts;
    const std::size_t width = std::to_string(parts.size()).size();
    std::vector<std::string> stems(parts.size());
    std::vector<std::string> names(parts.size());
    std::unordered_set<std::string> natural;
    natural.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PlanPart& part = parts[i];
        const std::vector<Token>* tokens = &chosen;
        if (!plan.name_template) {
            if (plan.kind == PlanKind::Bookmarks) {
                tokens = trim(part.title, kWhiteSpace).empty() ? &kUntitled : &kBookmark;
            } else {
                tokens = part.first == part.last ? &kOnePage : &kSeveralPages;
            }
        }
        stems[i] = name_stem(*tokens, part, static_cast<int>(i) + 1, width, plan.base);
        names[i] = file_name_of(stems[i], std::string());
        natural.insert(fold_case(names[i]));
    }

    std::vector<std::size_t> order(parts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return parts[a].first < parts[b].first; });
    std::unordered_set<std::string> given;
    given.reserve(parts.size());
    std::unordered_map<std::string, int> next_copy;  // by the name the copies share
    for (const std::size_t i : order) {
        const std::string key = fold_case(names[i]);
        if (given.insert(key).second) {
            parts[i].file_name = names[i];
            continue;
        }
        int& copy = next_copy.emplace(key, 2).first->second;
        for (;; ++copy) {
            const std::string name = file_name_of(stems[i], " (" + std::to_string(copy) + ")");
            const std::string name_key = fold_case(name);
            if (natural.count(name_key) == 0 && given.insert(name_key).second) {
                parts[i].file_name = name;
                ++copy;
                break;
            }
        }
    }
}

void check_name_template(const std::string& name) { parse_template(name); }

std::string fold_case(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace quirewell::internal
