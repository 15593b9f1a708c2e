#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quirewell::test {

// `arg` quoted for the shell, as one word.
std::string shell_quote(const std::string& arg);

// Runs a command through the shell with its arguments quoted; returns its
// exit status and fills `output` with what it printed on standard output.
int run_command(const std::vector<std::string>& args, std::string* output = nullptr);

// The PDF at `path` as qpdf writes it with every stream uncompressed, for
// finding what a page draws in its bytes. Throws std::runtime_error when qpdf
// cannot read the file.
std::string read_uncompressed(const std::string& path);

// A PDF's objects as qpdf reads them (qpdf --json=2), for asserting on the
// structure of the files the splitter writes. Names appear as "/Name",
// references as "n 0 R", text strings as "u:text".
class PdfJson {
public:
    // Throws std::runtime_error when qpdf cannot read the file.
    explicit PdfJson(const std::string& path, const std::string& password = "");

    // Follows a reference ("n 0 R") to its object's value (a stream's
    // dictionary for streams); anything else is returned unchanged.
    const nlohmann::json& resolve(const nlohmann::json& value) const;
    const nlohmann::json& trailer() const;
    const nlohmann::json& root() const;
    // The page dictionaries in page order.
    std::vector<nlohmann::json> pages() const;
    // The resolved entries of a page's /Annots.
    std::vector<nlohmann::json> annotations(const nlohmann::json& page) const;
    // Number of indirect objects in the file.
    size_t object_count() const { return objects_.size(); }
    bool encrypted() const { return encrypted_; }

private:
    nlohmann::json objects_;
    bool encrypted_ = false;
};

}  // namespace quirewell::test
