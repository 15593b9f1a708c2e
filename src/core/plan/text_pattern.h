#pragma once

#include <memory>
#include <optional>
#include <string>

namespace re2 {
class RE2;
}

// The pattern a split at a text looks for in each page's text: a regular
// expression as RE2 reads it, which matches in time linear in the text
// whatever the pattern, so no page and no pattern can make a search run on.
namespace quirewell::internal {

class TextPattern {
public:
    // Compiles `pattern`. Throws PlanError (BadValue) when it is empty, does
    // not compile, or needs more memory than a pattern is given.
    explicit TextPattern(const std::string& pattern);
    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    // Whether the pattern has a capture group, whose text names a part.
    bool captures() const;

    // The first match in `text` (UTF-8): its first capture group (empty when
    // the group took no part in the match), or the whole match without one.
    // None when nothing matches.
    std::optional<std::string> find(const std::string& text) const;

private:
    std::unique_ptr<re2::RE2> regex_;
};

}  // namespace quirewell::internal
