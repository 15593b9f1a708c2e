#include "launch_gui.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "path_text.h"
#include "pdf_splitter_app.h"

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
    PDFSplitterApp window;
    window.show();
    QStringList files;
    for (const std::string& path : select) files << from_native_path(path);
    // Chosen once the window shows, so that a password box has its parent
    // on screen.
    if (!files.isEmpty())
        QMetaObject::invokeMethod(&window, [&window, files] { window.set_files(files); }, Qt::QueuedConnection);
    return app.exec();
}

}  // namespace quirewell
