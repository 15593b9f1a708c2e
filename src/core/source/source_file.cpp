/*
 * Ties one descriptor to the fstat result taken right after opening, the snapshot that later
 * checks compare against. Construction ends with an open, non-empty regular file or throws,
 * leaving no descriptor behind. Header checks and duplicates use that descriptor, not the path.
 */
#include "source/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "quirewell/output_naming.h"
#include "quirewell/split_error.h"

namespace quirewell::internal {

namespace {

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

SourceFile::SourceFile(const std::string& path) : path_(path) {
    const std::string name = file_name(path);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == ENOENT) throw SplitError(SplitError::Kind::FileNotFound, "File not found: " + path);
        throw SplitError(SplitError::Kind::FileSystem,
                         "Cannot open " + name + ": " + std::generic_category().message(error));
    }
    if (::fstat(fd_, &opened_) != 0) {
        const int error = errno;
        ::close(fd_);
        throw SplitError(SplitError::Kind::FileSystem,
                         "Cannot open " + name + ": " + std::generic_category().message(error));
    }
    std::string problem;
    if (S_ISDIR(opened_.st_mode))
        problem = name + " is a folder, not a PDF file";
    else if (!S_ISREG(opened_.st_mode))
        problem = name + " is not a regular file, so it cannot be a PDF file";
    else if (opened_.st_size == 0)
        problem = name + " is empty, not a PDF file";
    // A throwing constructor never reaches the destructor, so the descriptor is closed here.
    if (!problem.empty()) {
        ::close(fd_);
        throw SplitError(SplitError::Kind::NotPdf, problem);
    }
}

// Keeps the first snapshot, so a change made between the two openings still shows in unchanged().
SourceFile::SourceFile(const SourceFile& other, SameFile)
    : path_(other.path_), fd_(other.duplicate()), opened_(other.opened_) {}

SourceFile::~SourceFile() { ::close(fd_); }

int SourceFile::duplicate() const {
    // The duplicate shares its file offset with fd_: a seek through one moves both.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw SplitError(SplitError::Kind::FileSystem,
                         "Cannot open " + file_name(path_) + ": " + std::generic_category().message(errno));
    return fd;
}

bool SourceFile::has_pdf_header() const {
    char head[1024];
    ssize_t n;
    do {
        // pread leaves that shared offset alone.
        n = ::pread(fd_, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    return memmem(head, static_cast<size_t>(n), "%PDF-", 5) != nullptr;
}

bool SourceFile::unchanged() const {
    struct stat now {};
    if (::fstat(fd_, &now) != 0 || now.st_size != opened_.st_size || !same_time(now.st_mtim, opened_.st_mtim))
        return false;
    // A file renamed over the path leaves the open one's size and time as they were; only the
    // device and inode behind the path tell.
    struct stat named {};
    return ::stat(path_.c_str(), &named) == 0 && named.st_dev == opened_.st_dev &&
           named.st_ino == opened_.st_ino;
}

}  // namespace quirewell::internal
