/*
 * Compiles a search pattern with RE2 and finds its first match in a text. The constructor throws
 * on an empty or invalid pattern, so captures and find can rely on a compiled one.
 */
#include "plan/text_pattern.h"

#include <re2/re2.h>

#include "quirewell/split_plan.h"

namespace quirewell::internal {

namespace {

// What a compiled pattern may take: RE2 refuses a pattern whose program
// would need more (nested repeat counts), with an error.
constexpr int64_t kPatternMemory = 32 << 20;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

re2::RE2::Options pattern_options() {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingUTF8);
    // The error text goes into the PlanError instead of RE2's log.
    options.set_log_errors(false);
    options.set_max_mem(kPatternMemory);
    return options;
}

}  // namespace

TextPattern::TextPattern(const std::string& pattern) {
    if (pattern.empty()) throw PlanError(PlanError::Kind::BadValue, "the pattern is empty");
    regex_ = std::make_unique<re2::RE2>(pattern, pattern_options());
    if (!regex_->ok())
        throw PlanError(PlanError::Kind::BadValue,
                        quoted(pattern) + " is not a valid pattern: " + regex_->error());
}

// Defined here because unique_ptr needs the complete RE2 type to delete it, and the header only
// declares it.
TextPattern::~TextPattern() = default;

bool TextPattern::captures() const { return regex_->NumberOfCapturingGroups() > 0; }

std::optional<std::string> TextPattern::find(const std::string& text) const {
    re2::StringPiece found[2];
    const int groups = captures() ? 2 : 1;
    if (!regex_->Match(text, 0, text.size(), re2::RE2::UNANCHORED, found, groups)) return std::nullopt;
    // Entry 0 is the whole match and entry 1 the first group, whose data is null when it took no
    // part.
    const re2::StringPiece& named = found[groups - 1];
    return named.data() ? std::string(named.data(), named.size()) : std::string();
}

}  // namespace quirewell::internal
