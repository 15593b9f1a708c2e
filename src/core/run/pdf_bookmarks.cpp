/*
 * Reads a PDF's bookmarks through a source that lives only for the call.
 */
#include "quirewell/pdf_bookmarks.h"

#include "run/pdf_source.h"

namespace quirewell {

std::vector<Bookmark> read_pdf_bookmarks(const std::string& path, const std::string& password) {
    PdfSource source(path, password);
    return source.bookmarks();
}

}  // namespace quirewell
