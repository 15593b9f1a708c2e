#include "run/pending_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "quirewell/interrupt_cleanup.h"

#include "quirewell/output_naming.h"
#include "quirewell/split_error.h"

namespace quirewell {

namespace {

[[noreturn]] void throw_file_system(const std::string& what, const std::string& path, int error) {
    throw SplitError(SplitError::Kind::FileSystem,
                     what + " " + path + ": " + std::generic_category().message(error));
}

// The temporary file being written, for a signal handler to remove. The path
// is copied into one of two buffers, the one not published, before it is
// published, so the handler only ever sees a whole path. On the console,
// signals are taken on the thread that writes page files (PagePipeline
// blocks them in its producer), so no write to a buffer runs while the
// handler reads it. In the window the handler may run on the window's
// thread while the split's thread goes on; the buffer it reads is written
// again only once two more page files have been started after it.
std::atomic<bool> g_publishing{false};
std::atomic<const char*> g_published{nullptr};
char g_paths[2][4096];
int g_next_buffer = 0;

void publish(const std::string& path) {
    if (!g_publishing.load()) return;
    if (path.size() >= sizeof g_paths[0]) {
        g_published.store(nullptr);
        return;
    }
    char* buffer = g_paths[g_next_buffer];
    memcpy(buffer, path.c_str(), path.size() + 1);
    g_published.store(buffer);
    g_next_buffer ^= 1;
}

void unpublish() {
    if (g_publishing.load()) g_published.store(nullptr);
}

extern "C" void remove_pending_file_and_end(int signal_number) {
    const int saved = errno;
    const char* path = g_published.load();
    if (path) ::unlink(path);
    errno = saved;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);  // delivered as the handler returns: the default action ends the process
}

// Makes the name `path` was given durable, as far as the folder that holds
// it can be synced; a folder that cannot be opened or synced is left as it
// is, since the file itself is complete either way.
void sync_folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void remove_partial_files_on_interrupt() {
    g_publishing.store(true);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old_action {};
        if (::sigaction(signal_number, nullptr, &old_action) == 0 && old_action.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_file_and_end;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

PendingFile::PendingFile(const std::string& dir, std::mt19937_64& random) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = join_path(dir, ".quirewell-" + std::to_string(random()) + ".part");
        publish(path_);  // before the file exists, so no moment leaves it unknown
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int error = errno;
        unpublish();
        path_.clear();
        throw_file_system("Cannot create a file in", dir, error);
    }
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    unpublish();
}

void PendingFile::commit(const PageFile& file, const std::string& final_path) {
    for (size_t done = 0; done < file.size;) {
        const ssize_t n = ::write(fd_, file.bytes.get() + done, file.size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_file_system("Cannot write", final_path, errno);
        done += static_cast<size_t>(n);
    }
    // On the disk before it takes the final name: after a power loss the
    // name leads to the whole file or to none, never to a short one.
    // (EINVAL: a file system that cannot sync, such as some network ones.)
    if (::fsync(fd_) != 0 && errno != EINVAL) throw_file_system("Cannot write", final_path, errno);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) throw_file_system("Cannot write", final_path, errno);
    if (::rename(path_.c_str(), final_path.c_str()) != 0)
        throw_file_system("Cannot write", final_path, errno);
    path_.clear();
    unpublish();
    sync_folder_of(final_path);
}

}  // namespace quirewell
