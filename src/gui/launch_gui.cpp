#include "launch_gui.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "dialogs/path_text.h"
#include "dialogs/qt_dialogs.h"
#include "quirewell/interrupt_cleanup.h"
#include "window/pdf_splitter_app.h"

namespace quirewell {

namespace {

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

int launch_gui(int argc, char** argv, const std::vector<std::string>& select) {
    // Without a display Qt would abort the process; say what to do instead.
    if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY") && !is_set("QT_QPA_PLATFORM")) {
        std::cerr << "Cannot open the window: no display is available.\n"
                     "To split on the console: quirewell FILE.pdf [OUTPUT_DIR]\n";
        return 1;
    }
    QApplication app(argc, argv);
    return run_window(std::make_unique<QtDialogs>(), real_split_engine(), select);
}

int run_window(std::unique_ptr<Dialogs> dialogs, SplitEngine engine, const std::vector<std::string>& select) {
    // A logout, a kill or Ctrl+C in the terminal that started the window
    // ends it as it ends the console, without leaving the hidden temporary
    // file of the page being written in the output folder.
    remove_partial_files_on_interrupt();
    PDFSplitterApp window(std::move(dialogs), std::move(engine));
    window.show();
    QStringList files;
    for (const std::string& path : select) files << from_native_path(path);
    // Chosen once the window shows, so that a password box has its parent
    // on screen.
    if (!files.isEmpty())
        QMetaObject::invokeMethod(&window, [&window, files] { window.set_files(files); }, Qt::QueuedConnection);
    return QApplication::exec();
}

}  // namespace quirewell
