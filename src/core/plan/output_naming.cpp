/*
 * Builds and recognises output names by string work alone, on paths separated by '/', without
 * looking at the disk. Folder and file name are split at one shared point, just past the last '/'.
 * Page names need a fixed order: page_file_base first shortens the base for the whole document,
 * and that result goes to page_file_path, which does no cutting itself, and to is_page_file_name,
 * which matches it exactly.
 */
#include "quirewell/output_naming.h"

#include <algorithm>

namespace quirewell {

namespace {

// Position just past the last separator, or 0 when there is none.
std::string::size_type final_component_start(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string dir_name(const std::string& path) {
    // "/a//b.pdf" gives "/a", "/b.pdf" keeps "/", and "b.pdf" gives an empty string, which
    // join_path takes as no folder.
    std::string head = path.substr(0, final_component_start(path));
    // Drop the separators that end the folder part, unless it is only
    // separators (the root folder).
    const auto last = head.find_last_not_of('/');
    if (last != std::string::npos) head.erase(last + 1);
    return head;
}

std::string file_name(const std::string& path) { return path.substr(final_component_start(path)); }

std::string base_name(const std::string& path) {
    std::string name = file_name(path);
    const auto first_non_dot = name.find_first_not_of('.');
    if (first_non_dot == std::string::npos) return name;
    const auto dot = name.rfind('.');
    // Leading dots do not start an extension: ".notes" stays whole (last dot 0, first other
    // character 1), while "a.tar.gz" becomes "a.tar".
    if (dot == std::string::npos || dot < first_non_dot) return name;
    return name.substr(0, dot);
}

std::string join_path(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (first.back() == '/') return first + second;
    return first + '/' + second;
}

std::string default_output_dir(const std::string& input_path) {
    const std::string suffix = "_split";
    // Only the base is cut, so the suffix survives: "/in/book.pdf" gives "/in/book_split".
    return join_path(dir_name(input_path),
                     utf8_prefix(base_name(input_path), kMaxFileNameBytes - suffix.size()) + suffix);
}

std::string utf8_prefix(const std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[keep] is the first byte dropped, in range because the text is longer than max_bytes.
    // With a limit of 1, "é" (two bytes) gives an empty string.
    std::size_t keep = max_bytes;
    // Back up over continuation bytes (10xxxxxx) so that no character is cut
    // in two.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return text.substr(0, keep);
}

std::string page_file_path(const std::string& output_dir, const std::string& base, int index) {
    return join_path(output_dir, base + "_page_" + std::to_string(index + 1) + ".pdf");
}

std::string page_file_base(const std::string& base, int total_pages) {
    // Sized for the highest page number, so that every page shares one base: 120 pages reserve 6 +
    // 3 + 4 = 13 bytes.
    const std::size_t page_part = std::string("_page_").size() + std::to_string(std::max(total_pages, 1)).size() +
                                  std::string(".pdf").size();
    if (base.size() + page_part <= kMaxFileNameBytes) return base;
    // The comparison keeps the unsigned subtraction from wrapping round.
    return utf8_prefix(base, kMaxFileNameBytes > page_part ? kMaxFileNameBytes - page_part : 0);
}

bool is_page_file_name(const std::string& name, const std::string& page_base) {
    const std::string head = page_base + "_page_";
    const std::string tail = ".pdf";
    // The strict length test leaves at least one character between head and tail, so digits[0]
    // below exists.
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    // Page numbers are written from 1 without padding, so "_page_0" and "_page_01" do not match.
    return digits[0] != '0' && digits.find_first_not_of("0123456789") == std::string::npos;
}

int progress_percent(int index, int total) {
    // `index` counts from 0, so of 3 pages the first gives 33, rounded down, and the last 100.
    const double fraction = static_cast<double>(index + 1) / static_cast<double>(total);
    return static_cast<int>(fraction * 100.0);
}

}  // namespace quirewell
