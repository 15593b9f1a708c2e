#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// Lets GoogleTest print a QString as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quirewell {
class PDFSplitterApp;
}

namespace quirewell::test {

// Returns once every event posted to this thread before the call (queued
// signals from a worker thread included) has been delivered.
void drain_posted_events();

// Waits up to a minute for the window's run to end.
::testing::AssertionResult wait_for_run_end(const PDFSplitterApp& window);

// The names of the entries in `dir`, sorted; empty when it does not exist.
std::vector<std::string> file_names_in(const std::filesystem::path& dir);

}  // namespace quirewell::test
