#include "pdf_splitter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "output_naming.h"
#include "pdf_source.h"
#include "split_error.h"

namespace fs = std::filesystem;

namespace quirewell {

namespace {

[[noreturn]] void throw_file_system(const std::string& what, const std::string& path, int error) {
    throw SplitError(SplitError::Kind::FileSystem,
                     what + " " + path + ": " + std::generic_category().message(error));
}

// A page file under construction: a uniquely named hidden file in the output
// folder, created with the usual permissions (0666 less the umask), that is
// removed again unless it is moved over its final name.
class PendingFile {
public:
    PendingFile(const std::string& dir, std::mt19937_64& random) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = join_path(dir, ".quirewell-" + std::to_string(random()) + ".part");
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) {
            const int error = errno;
            path_.clear();
            throw_file_system("Cannot create a file in", dir, error);
        }
    }
    ~PendingFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Writes `data`, then replaces `final_path` with the finished file in one
    // step, so no reader ever sees a partial page file.
    void commit(const PageFile& file, const std::string& final_path) {
        for (size_t done = 0; done < file.size;) {
            const ssize_t n = ::write(fd_, file.bytes.get() + done, file.size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw_file_system("Cannot write", final_path, errno);
            done += static_cast<size_t>(n);
        }
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) throw_file_system("Cannot write", final_path, errno);
        if (::rename(path_.c_str(), final_path.c_str()) != 0) throw_file_system("Cannot write", final_path, errno);
        path_.clear();
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Builds the page files on a second thread, a page or two ahead of the
// calling thread, which writes them out and reports progress. The source is
// only ever touched by the producing thread while it runs. A failure while
// building a page is handed over in that page's place, so pages before it are
// still written first, as in a plain loop.
class PageProducer {
public:
    PageProducer(PdfSource& source, int pages) : thread_([this, &source, pages] { run(source, pages); }) {}
    ~PageProducer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PageProducer(const PageProducer&) = delete;
    PageProducer& operator=(const PageProducer&) = delete;

    // The next page's file; rethrows the failure that took its place.
    PageFile next() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !ready_.empty(); });
        Page page = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        if (page.error) std::rethrow_exception(page.error);
        return std::move(page.file);
    }

private:
    struct Page {
        PageFile file;
        std::exception_ptr error;
    };
    static constexpr size_t kAhead = 2;

    void run(PdfSource& source, int pages) {
        for (int i = 0; i < pages; ++i) {
            Page page;
            try {
                page.file = source.page_file(i);
            } catch (...) {
                page.error = std::current_exception();
            }
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || ready_.size() < kAhead; });
            if (stopping_) return;
            const bool failed = page.error != nullptr;
            ready_.push_back(std::move(page));
            changed_.notify_all();
            if (failed) return;
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Page> ready_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

SplitResult split_pdf_file(const std::string& input_path, const std::string& output_dir,
                           const ProgressCallback& progress_callback, const SplitOptions& options) {
    std::error_code ec;
    if (input_path.empty() || !fs::exists(input_path, ec))
        throw SplitError(SplitError::Kind::FileNotFound, "File not found: " + input_path);

    const std::string base = base_name(input_path);
    SplitResult result;
    result.input_path = input_path;
    result.output_dir = output_dir.empty() ? default_output_dir(input_path) : output_dir;

    fs::create_directories(result.output_dir, ec);
    if (ec) throw_file_system("Cannot create folder", result.output_dir, ec.value());

    PdfSource source(input_path);
    result.total_pages = source.page_count();
    if (result.total_pages == 0) return result;

    std::mt19937_64 random(std::random_device{}());
    PageProducer producer(source, result.total_pages);
    for (int i = 0; i < result.total_pages; ++i) {
        if (options.stop_requested && options.stop_requested())
            throw SplitError(SplitError::Kind::Stopped,
                             "Stopped after " + std::to_string(i) + " of " + std::to_string(result.total_pages) + " pages.",
                             i, result.total_pages);
        const PageFile file = producer.next();
        std::string path = page_file_path(result.output_dir, base, i);
        PendingFile(result.output_dir, random).commit(file, path);
        result.created_files.push_back(std::move(path));
        if (progress_callback) progress_callback(progress_percent(i, result.total_pages));
    }
    return result;
}

int count_pdf_pages(const std::string& path, const std::string& password) {
    (void)password;  // TODO(engine): authenticate
    return count_pdf_pages_in(path);
}

}  // namespace quirewell
