#include "pdf_splitter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "output_naming.h"
#include "pdf_source.h"
#include "split_error.h"

namespace fs = std::filesystem;

namespace quirewell {

namespace {

[[noreturn]] void throw_file_system(const std::string& what, const std::string& path,
                                    const std::error_code& ec) {
    throw SplitError(SplitError::Kind::FileSystem, what + " " + path + ": " + ec.message());
}

// A page file under construction: an empty, uniquely named hidden file in the
// output folder, created with the usual permissions (0666 less the umask),
// that is removed again unless it is moved over its final name.
class PendingFile {
public:
    PendingFile(const std::string& dir, std::mt19937_64& random) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = join_path(dir, ".quirewell-" + std::to_string(random()) + ".part");
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            if (errno != EEXIST) break;
        }
        const std::error_code ec(errno, std::generic_category());
        path_.clear();
        throw_file_system("Cannot create a file in", dir, ec);
    }
    ~PendingFile() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return path_; }

    // Replaces `final_path` with the finished file in one step.
    void commit(const std::string& final_path) {
        std::error_code ec;
        fs::rename(path_, final_path, ec);
        if (ec) throw_file_system("Cannot write", final_path, ec);
        path_.clear();
    }

private:
    std::string path_;
};

}  // namespace

SplitResult split_pdf_file(const std::string& input_path, const std::string& output_dir,
                           const ProgressCallback& progress_callback) {
    std::error_code ec;
    if (input_path.empty() || !fs::exists(input_path, ec))
        throw SplitError(SplitError::Kind::FileNotFound, "File not found: " + input_path);

    const std::string base = base_name(input_path);
    SplitResult result;
    result.input_path = input_path;
    result.output_dir = output_dir.empty() ? default_output_dir(input_path) : output_dir;

    fs::create_directories(result.output_dir, ec);
    if (ec) throw_file_system("Cannot create folder", result.output_dir, ec);

    PdfSource source(input_path);
    result.total_pages = source.page_count();
    result.created_files.reserve(static_cast<size_t>(result.total_pages));

    std::mt19937_64 random(std::random_device{}());
    for (int i = 0; i < result.total_pages; ++i) {
        std::string path = page_file_path(result.output_dir, base, i);
        PendingFile pending(result.output_dir, random);
        source.write_page(i, pending.path());
        pending.commit(path);
        result.created_files.push_back(std::move(path));
        if (progress_callback) progress_callback(progress_percent(i, result.total_pages));
    }
    return result;
}

int count_pdf_pages(const std::string& path) { return count_pdf_pages_in(path); }

}  // namespace quirewell
