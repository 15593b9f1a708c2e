#pragma once

#include <stdexcept>
#include <string>

namespace quirewell {

// Every failure the engine raises. what() is the text the front ends show
// after their own prefix; kind() lets callers and tests tell failures apart
// without parsing that text.
class SplitError : public std::runtime_error {
public:
    enum class Kind {
        FileNotFound,       // nothing exists at the input path
        PasswordProtected,  // the source needs a password and none was given
        WrongPassword,      // the password given does not open the source
        NotPdf,             // the input is not a PDF file (or not a regular file)
        Damaged,            // the source is a PDF that cannot be read whole
        InputChanged,       // the source changed while it was being split
        Stopped,            // the caller asked the split to stop
        Pdf,                // MuPDF could not read, copy or write a document
        FileSystem,         // creating the folder or placing a page file failed
        OverwritesInput,    // a file the split would write is the input itself (by name or by link):
                            // refused before anything is created; what() names that file
    };

    SplitError(Kind kind, const std::string& message, int pages_written = 0, int total_pages = 0)
        : std::runtime_error(message),
          kind_(kind),
          pages_written_(pages_written),
          total_pages_(total_pages) {}

    Kind kind() const noexcept { return kind_; }
    // How many page files (pages 1 to pages_written()) were complete on disk
    // when the split ended, and the source's page count (0 when unknown).
    int pages_written() const noexcept { return pages_written_; }
    int total_pages() const noexcept { return total_pages_; }

private:
    Kind kind_;
    int pages_written_;
    int total_pages_;
};

}  // namespace quirewell
