#pragma once

#include <random>
#include <string>

#include "copy/page_file.h"

namespace quirewell {

// A page file under construction: a uniquely named hidden file in the output
// folder, created with the usual permissions (0666 less the umask), that is
// removed again unless commit() moves it over its final name. So no reader
// ever sees a partial page file, and an existing one is only ever replaced by
// a complete one.
class PendingFile {
public:
    // Throws SplitError (FileSystem) when no file can be created in `dir`.
    PendingFile(const std::string& dir, std::mt19937_64& random);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Writes `file` and flushes it to the disk, then replaces `final_path`
    // with it in one step and flushes the folder (as far as the file system
    // allows). Throws SplitError (FileSystem) when writing, flushing or
    // renaming fails.
    void commit(const PageFile& file, const std::string& final_path);

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace quirewell
