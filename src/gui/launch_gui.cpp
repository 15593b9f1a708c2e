#include "launch_gui.h"

#include <QApplication>

#include "pdf_splitter_app.h"

namespace quirewell {

int launch_gui(int argc, char** argv) {
    QApplication app(argc, argv);
    PDFSplitterApp window;
    window.show();
    return app.exec();
}

}  // namespace quirewell
