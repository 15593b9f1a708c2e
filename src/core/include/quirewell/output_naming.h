#pragma once

#include <cstddef>
#include <string>

// Output naming rules. All of these work on the path as text, with '/' as the
// separator, so that what the user typed is what the folder and file names are
// built from.
namespace quirewell {

// Everything before the final path component ("" for a bare file name).
std::string dir_name(const std::string& path);

// The final path component.
std::string file_name(const std::string& path);

// The file name less its last extension; dots at the very start of the name
// never begin an extension (".hidden.pdf" gives ".hidden", ".pdf" stays ".pdf").
std::string base_name(const std::string& path);

// Joins two parts with one separator unless the first already ends with one;
// an empty first part yields the second unchanged.
std::string join_path(const std::string& first, const std::string& second);

// The folder a split writes into when none is given: "<dir>/<base>_split",
// the base cut at the end of a UTF-8 character when the folder's name would
// be longer than kMaxFileNameBytes.
std::string default_output_dir(const std::string& input_path);

// The file written for page index `index` (counted from 0):
// "<output_dir>/<base>_page_<index + 1>.pdf".
std::string page_file_path(const std::string& output_dir, const std::string& base, int index);

// The longest file name, in bytes, that file systems take (NAME_MAX on Linux).
constexpr std::size_t kMaxFileNameBytes = 255;

// `text` cut to at most `max_bytes` bytes, never in the middle of a UTF-8
// character (continuation bytes at the cut are dropped with their lead).
std::string utf8_prefix(const std::string& text, std::size_t max_bytes);

// The base the page files of a document of `total_pages` pages are named
// after: `base` itself, or, when "<base>_page_<total_pages>.pdf" would be
// longer than kMaxFileNameBytes, `base` cut at the end of a UTF-8 character
// so that every page's name fits.
std::string page_file_base(const std::string& base, int total_pages);

// Whether `name` is "<page_base>_page_<n>.pdf" for some page number n (digits
// without a leading zero), the name a split gives a page file.
bool is_page_file_name(const std::string& name, const std::string& page_base);

// The percentage reported after page index `index` of `total` pages: the integer
// part of ((index + 1) / total) * 100 computed in double precision, division
// first (page 57 of 100 reports 56).
int progress_percent(int index, int total);

}  // namespace quirewell
