/*
 * Puts finished bytes under their final name in one step. The constructor creates a uniquely named
 * file in the output folder, commit() fills and closes it, then renames it over the target.
 * Because path_ and fd_ record what is still owned, the destructor removes the partial file after
 * a failure and does nothing after a successful commit.
 */
#include "pending_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "output_naming.h"
#include "split_error.h"

namespace quirewell {

namespace {

[[noreturn]] void throw_file_system(const std::string& what, const std::string& path, int error) {
    throw SplitError(SplitError::Kind::FileSystem,
                     what + " " + path + ": " + std::generic_category().message(error));
}

}  // namespace

PendingFile::PendingFile(const std::string& dir, std::mt19937_64& random) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = join_path(dir, ".quirewell-" + std::to_string(random()) + ".part");
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes a taken name fail with EEXIST, the one error another random name can cure.
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int error = errno;
        path_.clear();
        throw_file_system("Cannot create a file in", dir, error);
    }
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

void PendingFile::commit(const PageFile& file, const std::string& final_path) {
    for (size_t done = 0; done < file.size;) {
        const ssize_t n = ::write(fd_, file.bytes.get() + done, file.size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_file_system("Cannot write", final_path, errno);
        done += static_cast<size_t>(n);
    }
    const int closed = ::close(fd_);
    // Cleared before the result is checked, so the destructor cannot close the descriptor again.
    fd_ = -1;
    if (closed != 0) throw_file_system("Cannot write", final_path, errno);
    if (::rename(path_.c_str(), final_path.c_str()) != 0) throw_file_system("Cannot write", final_path, errno);
    path_.clear();
}

}  // namespace quirewell
