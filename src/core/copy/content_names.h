#pragma once

#include <mupdf/pdf.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace quirewell::internal {

// A sorted set of names; looking one up never allocates, so it may be asked
// from code that runs inside MuPDF's error handling.
class NameSet {
public:
    bool contains(const char* name) const noexcept;
    void assign(std::vector<std::string> names);

private:
    std::vector<std::string> names_;
};

// The names that a page's content streams write (/F1, /Im3, ...), which are
// the resources the page can use. Each content stream is scanned once per
// source, however many pages or /Contents entries share it, and in chunks,
// so a stream that inflates to gigabytes is read in bounded memory.
class ContentNames {
public:
    // The names the content of `page` writes, or nullptr when they cannot
    // all be known: a stream that cannot be decoded or decodes to more than
    // 256 MiB, a name written with #xx escapes or longer than 127 bytes. Anything that merely looks like a
    // name (inside a string or inline image data) is included. The set stays valid until the next call.
    // Throws SplitError when MuPDF fails outside a stream.
    const NameSet* for_page(fz_context* ctx, pdf_document* doc, pdf_obj* page);

private:
    struct Scanned {
        std::vector<std::string> names;  // sorted, without repeats
        bool complete = true;
    };
    const Scanned& scan(fz_context* ctx, pdf_document* doc, int num);

    std::unordered_map<int, Scanned> streams_;
    NameSet page_;
};

}  // namespace quirewell::internal
