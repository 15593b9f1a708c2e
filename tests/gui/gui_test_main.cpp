#include <gtest/gtest.h>
#include <QApplication>

#if defined(__SANITIZE_ADDRESS__)
// Qt's offscreen platform plugin keeps its screen and cursor objects until the
// process ends (368 bytes, allocated while the application object starts).
// Only allocations made on that path are exempt from leak checking; finding it
// needs full stacks, as Qt is built without frame pointers.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no application object.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // No screen is needed; ctest sets this too, this covers running by hand.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
