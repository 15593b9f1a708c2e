#pragma once

#include <sys/stat.h>

#include <string>

namespace quirewell::internal {

// The input file, open for reading, with what identified it when it was
// opened: a split checks that it still reads the same file at its end and
// whenever a read fails.
class SourceFile {
public:
    // Opens `path` without blocking (a FIFO would otherwise wait for a writer
    // for ever) and accepts only a regular, non-empty file. Throws SplitError:
    // FileNotFound, FileSystem (cannot be opened, e.g. permission denied), or
    // NotPdf (a folder, a device or FIFO, an empty file).
    explicit SourceFile(const std::string& path);
    // The file `other` has open, through a descriptor of its own, with the
    // identity `other` saw when it opened it. Throws SplitError (FileSystem).
    struct SameFile {};
    SourceFile(const SourceFile& other, SameFile);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // A second descriptor for the same open file, for MuPDF's stream to own.
    // Throws SplitError (FileSystem).
    int duplicate() const;

    // True when the file begins like a PDF (a "%PDF-" within its first KiB,
    // as readers accept).
    bool has_pdf_header() const;

    // False when the file changed since it was opened (its size or
    // modification time), or the path now names another file.
    bool unchanged() const;

private:
    std::string path_;
    int fd_ = -1;
    struct stat opened_ {};
};

}  // namespace quirewell::internal
