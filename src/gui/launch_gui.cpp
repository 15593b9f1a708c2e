#include "launch_gui.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "pdf_splitter_app.h"

namespace quirewell {

namespace {

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

int launch_gui(int argc, char** argv) {
    // Without a display Qt would abort the process; say what to do instead.
    if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY") && !is_set("QT_QPA_PLATFORM")) {
        std::cerr << "Cannot open the window: no display is available.\n"
                     "To split on the console: quirewell FILE.pdf [OUTPUT_DIR]\n";
        return 1;
    }
    QApplication app(argc, argv);
    PDFSplitterApp window;
    window.show();
    return app.exec();
}

}  // namespace quirewell
