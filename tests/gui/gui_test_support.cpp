/*
 * Helpers that let a GUI test wait on Qt's event loop and list what a folder holds.
 */
#include "gui_test_support.h"

#include <gtest/gtest.h>
#include <QObject>
#include <QSignalSpy>
#include <algorithm>

#include "window/pdf_splitter_app.h"

namespace quirewell::test {

void drain_posted_events() {
    // A marker posted now is delivered after everything posted before it.
    QObject marker;
    QSignalSpy delivered(&marker, &QObject::objectNameChanged);
    QMetaObject::invokeMethod(
        &marker, [&marker] { marker.setObjectName(QStringLiteral("delivered")); }, Qt::QueuedConnection);
    // wait() runs the event loop until the marker is renamed, and gives up after 10 seconds.
    ASSERT_TRUE(delivered.wait(10000));
}

::testing::AssertionResult wait_for_run_end(const PDFSplitterApp& window) {
    // The spy sees only signals sent after it is made, so call this while the run is still going.
    QSignalSpy ended(&window, &PDFSplitterApp::run_ended);
    if (ended.wait(60000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the run did not end";
}

std::vector<std::string> file_names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    // With ec, a missing folder gives an empty loop instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quirewell::test
