// A page file under construction: a console split ended by SIGINT, SIGTERM
// or SIGHUP leaves no temporary file, and a finished one is on the disk
// before it takes its name.
#include "quirewell/interrupt_cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "run/pending_file.h"
#include "temp_dir.h"

namespace {

// What fsync() was given while a test records: the path the descriptor
// names then and the size of what it names.
struct Synced {
    std::string path;
    long long size = 0;
};
std::atomic<bool> g_record_syncs{false};
std::mutex g_synced_mutex;
std::vector<Synced> g_synced;

}  // namespace

// Every fsync() of this program comes here (the engine is linked in whole);
// it notes the call while a test records and then syncs as the C library
// would.
extern "C" int fsync(int fd) {
    if (g_record_syncs.load()) {
        char path[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
        struct stat st {};
        ::fstat(fd, &st);
        std::lock_guard<std::mutex> lock(g_synced_mutex);
        g_synced.push_back({n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(),
                            static_cast<long long>(st.st_size)});
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace quirewell {
namespace {

TEST(InterruptCleanup, ASignalRemovesThePageFileBeingWrittenAndEndsTheProcessWithIt) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        test::TempDir tmp;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A page file half-written when the signal arrives.
            remove_partial_files_on_interrupt();
            std::mt19937_64 random(1);
            PendingFile pending(tmp.path().string(), random);
            std::raise(signal_number);
            _exit(0);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal_number);  // the shell reports 128 + the signal
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "a temporary file was left behind";
    }
}

// A page file is flushed whole under its hidden name before it is renamed
// into place, and the folder after, so that a power loss leaves the final
// name on the whole file or on none.
TEST(PendingFile, AFileIsOnTheDiskBeforeItTakesItsNameAndTheFolderAfter) {
    test::TempDir tmp;
    const std::string dir = std::filesystem::canonical(tmp.path()).string();
    const std::string text = "%PDF-1.7 a page file";
    PageFile file;
    file.bytes.reset(static_cast<unsigned char*>(std::malloc(text.size())));
    std::memcpy(file.bytes.get(), text.data(), text.size());
    file.size = text.size();
    std::mt19937_64 random(1);
    g_synced.clear();
    g_record_syncs = true;
    PendingFile(dir, random).commit(file, dir + "/r_page_1.pdf");
    g_record_syncs = false;

    ASSERT_EQ(g_synced.size(), 2u);
    const std::filesystem::path synced_file = g_synced[0].path;
    EXPECT_EQ(synced_file.parent_path(), dir);
    EXPECT_EQ(synced_file.extension(), ".part") << "synced after the rename: " << synced_file;
    EXPECT_EQ(g_synced[0].size, static_cast<long long>(text.size()));
    EXPECT_EQ(g_synced[1].path, dir);
    EXPECT_EQ(test::read_file(dir + "/r_page_1.pdf"), text);
}

}  // namespace
}  // namespace quirewell
