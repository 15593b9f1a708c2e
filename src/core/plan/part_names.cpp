// The names of part files: the name template, read once, filled in for each
// part, and made safe and unique.
#include "plan/part_names.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "plan/name_case.h"
#include "plan/plan_text.h"
#include "quirewell/output_naming.h"

namespace quirewell::internal {

namespace {

[[noreturn]] void bad_template(const std::string& message) {
    throw PlanError(PlanError::Kind::BadTemplate, message);
}

// One piece of a name template: literal text or a field.
struct Token {
    enum class Field { Text, Base, Number, First, Last, Title, Match };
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
        {"last", Token::Field::Last}, {"title", Token::Field::Title}, {"match", Token::Field::Match},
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
                         "{last}, {title} or {match}");
        }
        if (!text.empty()) tokens.push_back(Token{Token::Field::Text, text});
        text.clear();
        tokens.push_back(Token{known->second, std::string()});
        i = close;
    }
    if (!text.empty()) tokens.push_back(Token{Token::Field::Text, text});
    return tokens;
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

bool is_trimmed(char c) { return c == ' ' || c == '.'; }

// A part's name before it is cut to length and made unique, in pieces, so
// that it can be cut where the naming rules allow: the {base} first, then
// the {title}, then the {match}, never the numbers or the template's own
// text (unless they alone are too long).
struct Piece {
    enum class Role { Fixed, Base, Title, Match };
    Role role = Role::Fixed;
    std::string text;
};
using Stem = std::vector<Piece>;

std::size_t bytes_of(const Stem& stem, Piece::Role role) {
    std::size_t bytes = 0;
    for (const Piece& piece : stem)
        if (piece.role == role) bytes += piece.text.size();
    return bytes;
}

std::size_t pieces_of(const Stem& stem, Piece::Role role) {
    return static_cast<std::size_t>(
        std::count_if(stem.begin(), stem.end(), [role](const Piece& piece) { return piece.role == role; }));
}

std::size_t length_of(const Stem& stem) {
    std::size_t bytes = 0;
    for (const Piece& piece : stem) bytes += piece.text.size();
    return bytes;
}

// Takes spaces and dots off both ends of the name, up to the first and from
// the last {base}: the source's own file name, a valid name already, is
// kept byte for byte, so that "{base}_page_{first}" stays the plain split's
// name for any input.
void trim_ends(Stem& stem) {
    for (Piece& piece : stem) {
        if (piece.role == Piece::Role::Base) break;
        const auto first = std::find_if_not(piece.text.begin(), piece.text.end(), is_trimmed);
        piece.text.erase(piece.text.begin(), first);
        if (!piece.text.empty()) break;
    }
    for (auto piece = stem.rbegin(); piece != stem.rend(); ++piece) {
        if (piece->role == Piece::Role::Base) break;
        const auto last = std::find_if_not(piece->text.rbegin(), piece->text.rend(), is_trimmed);
        piece->text.erase(last.base(), piece->text.end());
        if (!piece->text.empty()) break;
    }
}

Stem name_stem(const std::vector<Token>& tokens, const PlanPart& part, int number, std::size_t width,
               const std::string& base) {
    Stem stem;
    for (const Token& token : tokens) {
        switch (token.field) {
            case Token::Field::Text:
                stem.push_back({Piece::Role::Fixed, safe_text(token.text)});
                break;
            case Token::Field::Base:
                stem.push_back({Piece::Role::Base, base});
                break;
            case Token::Field::Number: {
                const std::string digits = std::to_string(number);
                stem.push_back(
                    {Piece::Role::Fixed,
                     std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits});
                break;
            }
            case Token::Field::First:
                stem.push_back({Piece::Role::Fixed, std::to_string(part.first)});
                break;
            case Token::Field::Last:
                stem.push_back({Piece::Role::Fixed, std::to_string(part.last)});
                break;
            case Token::Field::Title:
                stem.push_back({Piece::Role::Title, safe_text(trim(part.title, kWhiteSpace))});
                break;
            case Token::Field::Match:
                stem.push_back({Piece::Role::Match, safe_text(trim(part.match, kWhiteSpace))});
                break;
        }
    }
    trim_ends(stem);
    if (length_of(stem) == 0) {
        stem = {{Piece::Role::Fixed, part.first == part.last ? "page_" + std::to_string(part.first)
                                                             : "pages_" + std::to_string(part.first) + "-" +
                                                                   std::to_string(part.last)}};
    }
    return stem;
}

// Cuts the pieces of `role` in `stem`, each holding `whole` now, so that the
// stem is at most `limit` bytes long if they can make it so.
void cut_pieces(Stem& stem, Piece::Role role, const std::string& whole, std::size_t limit) {
    const std::size_t count = pieces_of(stem, role);
    const std::size_t length = length_of(stem);
    if (count == 0 || length <= limit) return;
    const std::size_t over = (length - limit + count - 1) / count;
    const std::string cut = utf8_prefix(whole, whole.size() > over ? whole.size() - over : 0);
    for (Piece& piece : stem)
        if (piece.role == role) piece.text = cut;
}

// How long the {base} of every part can be so that no name is longer than
// `limit` bytes with its base alone cut: one length for the whole plan, as
// page files have, so that the names keep one base. Titles do not count:
// they differ from part to part, and are cut on their own.
std::size_t common_base_bytes(const std::vector<Stem>& stems, std::size_t base_bytes, std::size_t limit) {
    std::size_t keep = base_bytes;
    for (const Stem& stem : stems) {
        const std::size_t bases = pieces_of(stem, Piece::Role::Base);
        if (bases == 0) continue;
        const std::size_t fixed = length_of(stem) - bytes_of(stem, Piece::Role::Base) -
                                  bytes_of(stem, Piece::Role::Title) - bytes_of(stem, Piece::Role::Match);
        const std::size_t room = fixed < limit ? (limit - fixed) / bases : 0;
        keep = std::min(keep, room);
    }
    return keep;
}

// The file name of `stem` followed by `suffix` (" (2)": a copy's number) and
// ".pdf", at most kMaxFileNameBytes long: its bases are first cut to `base`,
// then further, then its title, and only when those are gone the rest.
std::string file_name_of(const Stem& whole, const std::string& base, const std::string& suffix) {
    const std::size_t limit = kMaxFileNameBytes - kExtension.size() - suffix.size();
    if (length_of(whole) + pieces_of(whole, Piece::Role::Base) * base.size() -
            bytes_of(whole, Piece::Role::Base) <=
        limit) {
        std::string name;
        for (const Piece& piece : whole) name += piece.role == Piece::Role::Base ? base : piece.text;
        return name + suffix + kExtension;
    }
    Stem stem = whole;
    for (Piece& piece : stem)
        if (piece.role == Piece::Role::Base) piece.text = base;
    cut_pieces(stem, Piece::Role::Base, base, limit);
    for (const Piece::Role role : {Piece::Role::Title, Piece::Role::Match}) {
        std::string whole_text;
        for (const Piece& piece : stem)
            if (piece.role == role) whole_text = piece.text;
        cut_pieces(stem, role, whole_text, limit);
    }
    std::string name;
    for (const Piece& piece : stem) name += piece.text;
    return utf8_prefix(name, limit) + suffix + kExtension;
}

}  // namespace

// Names every part of `plan` from its template or the kind's defaults, and
// makes the names unique: in page order, the first part keeps a name and the
// others get " (2)", " (3)", ..., never taking a name another part has.
// Names are compared as the file systems that ignore letter case compare them.
void name_parts(SplitPlan& plan) {
    // A match that would leave nothing of itself in a name (" .. ") names a
    // part as no match does.
    static const char* const kMatchTrimmed = " \t\r\n\f\v.";
    std::vector<Token> chosen;
    if (plan.name_template) chosen = parse_template(*plan.name_template);
    static const std::vector<Token> kOnePage = parse_template("{base}_page_{first}");
    static const std::vector<Token> kSeveralPages = parse_template("{base}_pages_{first}-{last}");
    static const std::vector<Token> kBookmark = parse_template("{base}_{n}_{title}");
    // A title that starts with a digit ("1 Preface") would run into the
    // part's number ("book_2_1 Preface"): " - " keeps the two apart.
    static const std::vector<Token> kNumberedBookmark = parse_template("{base}_{n} - {title}");
    static const std::vector<Token> kUntitled = parse_template("{base}_{n}");
    static const std::vector<Token> kMatched = parse_template("{base}_{match}");

    auto& parts = plan.parts;
    const std::size_t width = std::to_string(parts.size()).size();
    std::vector<Stem> stems(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PlanPart& part = parts[i];
        const std::vector<Token>* tokens = &chosen;
        if (!plan.name_template) {
            if (plan.kind == PlanKind::Bookmarks) {
                const std::string title = trim(part.title, kWhiteSpace);
                tokens = title.empty()                                        ? &kUntitled
                         : std::isdigit(static_cast<unsigned char>(title[0])) ? &kNumberedBookmark
                                                                              : &kBookmark;
            } else if (plan.kind == PlanKind::AtText && !trim(part.match, kMatchTrimmed).empty()) {
                tokens = &kMatched;
            } else {
                tokens = part.first == part.last ? &kOnePage : &kSeveralPages;
            }
        }
        stems[i] = name_stem(*tokens, part, static_cast<int>(i) + 1, width, plan.base);
    }
    const std::string base = utf8_prefix(
        plan.base, common_base_bytes(stems, plan.base.size(), kMaxFileNameBytes - kExtension.size()));
    std::vector<std::string> names(parts.size());
    std::unordered_set<std::string> natural;
    natural.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        names[i] = file_name_of(stems[i], base, std::string());
        natural.insert(fold_name_case(names[i]));
    }

    std::vector<std::size_t> order(parts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return parts[a].first < parts[b].first; });
    std::unordered_set<std::string> given;
    given.reserve(parts.size());
    std::unordered_map<std::string, int> next_copy;  // by the name the copies share
    for (const std::size_t i : order) {
        const std::string key = fold_name_case(names[i]);
        if (given.insert(key).second) {
            parts[i].file_name = names[i];
            continue;
        }
        int& copy = next_copy.emplace(key, 2).first->second;
        for (;; ++copy) {
            const std::string name = file_name_of(stems[i], base, " (" + std::to_string(copy) + ")");
            const std::string name_key = fold_name_case(name);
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
