// A console split ended by SIGINT, SIGTERM or SIGHUP leaves no temporary file.
#include "interrupt_cleanup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "pending_file.h"
#include "temp_dir.h"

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

}  // namespace
}  // namespace quirewell
