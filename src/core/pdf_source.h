#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

namespace quirewell {

// The bytes of one finished page file. The buffer comes from MuPDF, whose
// context allocates with the C allocator, and is released with free().
struct PageFile {
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> bytes;
    size_t size = 0;
};

// The engine's only window onto MuPDF. Every MuPDF call lives in
// pdf_source.cpp, where MuPDF's longjmp errors are turned into SplitError
// exceptions carrying MuPDF's own message. Each object has its own MuPDF
// context, so objects on different threads share nothing.
class PdfSource {
public:
    // Opens the PDF at `path` (no password is supplied) and prepares it for
    // copying pages out. Throws SplitError: PasswordProtected when the file
    // needs a user password, Pdf for anything MuPDF cannot open.
    explicit PdfSource(const std::string& path);
    ~PdfSource();
    PdfSource(const PdfSource&) = delete;
    PdfSource& operator=(const PdfSource&) = delete;

    int page_count() const;

    // Returns a complete one-page PDF holding page `index` (from
    // 0), as MuPDF writes it with its default settings. The page keeps its
    // annotations, form fields, links to places on itself and web links,
    // optional content and the document's Info; links to other pages are
    // dropped. Throws SplitError (Pdf) with MuPDF's message.
    PageFile page_file(int index);

private:
    // One attempt at page_file(); false when the copy may be incomplete
    // because MuPDF repaired the file meanwhile.
    bool copy_page_file(int index, PageFile* file);

    struct State;
    std::unique_ptr<State> state_;
};

// Returns the page count of the PDF at `path` without preparing it for a
// split: it reads only the cross-reference table and the page tree's root.
// Throws SplitError (Pdf or PasswordProtected).
int count_pdf_pages_in(const std::string& path);

}  // namespace quirewell
