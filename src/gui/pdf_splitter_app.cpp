#include "pdf_splitter_app.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "output_naming.h"
#include "path_text.h"
#include "pdf_splitter.h"
#include "resource_path.h"
#include "split_worker.h"

namespace quirewell {

PDFSplitterApp::PDFSplitterApp(std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs(std::move(dialogs)) {
    setWindowTitle(QStringLiteral("Quirewell"));
    setMinimumSize(550, 380);
    setAcceptDrops(true);
    const QString icon_path = get_resource_path(QStringLiteral("app_icon.ico"));
    if (QFileInfo::exists(icon_path)) setWindowIcon(QIcon(icon_path));
    init_ui();
}

PDFSplitterApp::~PDFSplitterApp() { stop_worker(); }

void PDFSplitterApp::init_ui() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* heading = new QLabel(QStringLiteral("\u2702\uFE0F Quirewell"), central);
    heading->setObjectName(QStringLiteral("heading_label"));
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: #2c3e50;"));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    file_label = new QLabel(QStringLiteral("Drag & Drop PDF file here or click to browse"), central);
    file_label->setObjectName(QStringLiteral("file_label"));
    file_label->setStyleSheet(QStringLiteral(
        "border: 2px dashed #e74c3c; border-radius: 10px; padding: 25px; font-size: 14px; "
        "background: #fdf2e9; color: #7f8c8d;"));
    file_label->setAlignment(Qt::AlignCenter);
    file_label->setTextFormat(Qt::PlainText);  // a file name is never markup
    layout->addWidget(file_label);

    auto* btn_select = new QPushButton(QStringLiteral("\U0001F4C1 Select PDF File"), central);
    btn_select->setObjectName(QStringLiteral("btn_select"));
    btn_select->setStyleSheet(QStringLiteral(
        "background-color: #e67e22; color: white; padding: 10px; border-radius: 5px; "
        "font-size: 14px; font-weight: bold;"));
    connect(btn_select, &QPushButton::clicked, this, &PDFSplitterApp::browse_file);
    layout->addWidget(btn_select);

    btn_split = new QPushButton(QStringLiteral("\u2702\uFE0F Split PDF Pages Now"), central);
    btn_split->setObjectName(QStringLiteral("btn_split"));
    btn_split->setStyleSheet(QStringLiteral(
        "background-color: #e74c3c; color: white; padding: 12px; border-radius: 6px; "
        "font-size: 16px; font-weight: bold;"));
    btn_split->setEnabled(false);
    connect(btn_split, &QPushButton::clicked, this, &PDFSplitterApp::start_splitting);
    layout->addWidget(btn_split);

    progress_bar = new QProgressBar(central);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->hide();
    layout->addWidget(progress_bar);

    status_label = new QLabel(QString(), central);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setStyleSheet(
        QStringLiteral("font-size: 13px; font-weight: bold; color: #c0392b;"));
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setTextFormat(Qt::PlainText);
    layout->addWidget(status_label);

    footer_label =
        new QLabel(QStringLiteral("Quirewell \u00B7 one PDF page per file"), central);
    footer_label->setObjectName(QStringLiteral("footer_label"));
    footer_label->setStyleSheet(
        QStringLiteral("font-size: 11px; color: #95a5a6; padding-top: 5px;"));
    footer_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer_label);

    selected_file.reset();
}

void PDFSplitterApp::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void PDFSplitterApp::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    // Only the first item counts; anything not on this machine's file system
    // (a web link, a file URL naming another host) is refused below.
    QUrl url = urls.first();
    QString path;
    if (url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
        url.setHost(QString());
        path = url.toLocalFile();
    }
    if (path.toLower().endsWith(QLatin1String(".pdf"))) {
        event->acceptProposedAction();
        set_file(path);
    } else {
        dialogs->warning(this, QStringLiteral("Invalid File"),
                         QStringLiteral("Please drop a valid PDF file."));
    }
}

void PDFSplitterApp::browse_file() {
    const QString path = dialogs->open_file(this, QStringLiteral("Select PDF File"), QString(),
                                            QStringLiteral("PDF Files (*.pdf)"));
    if (!path.isEmpty()) set_file(path);
}

void PDFSplitterApp::set_file(const QString& path) {
    selected_file = path;
    const QString name = QFileInfo(path).fileName();
    QString page_info;
    try {
        // Reads only the cross-reference table and the page tree's root, so
        // this stays quick on the GUI thread even for huge files.
        const int page_count = count_pdf_pages(to_native_path(path));
        page_info = QStringLiteral("(%1 pages detected)").arg(page_count);
    } catch (...) {
        // An unreadable file still gets selected; the split reports the problem.
    }
    file_label->setText(QStringLiteral("Selected File: %1\n%2").arg(name, page_info));
    file_label->setStyleSheet(QStringLiteral(
        "border: 2px solid #e74c3c; border-radius: 10px; padding: 20px; font-size: 14px; "
        "background: #fdf2e9; color: #2c3e50; font-weight: bold;"));
    if (!run_going) btn_split->setEnabled(true);
    status_label->setText(QString());
}

void PDFSplitterApp::start_splitting() {
    if (!selected_file || run_going) return;
    const QString input = *selected_file;
    const QString start_dir = from_native_path(default_output_dir(to_native_path(input)));
    const QString output_dir = dialogs->existing_directory(
        this, QStringLiteral("Select Destination Directory"), start_dir);
    if (output_dir.isEmpty()) return;

    btn_split->setEnabled(false);
    progress_bar->show();
    progress_bar->setValue(0);
    status_label->setText(QStringLiteral("Splitting PDF pages..."));

    // The previous worker has already sent its last signal; wait() only
    // covers the moment between that and its thread returning.
    if (worker) worker->wait();
    worker = std::make_unique<SplitWorker>(input, output_dir);
    run_going = true;
    const quint64 run = ++run_number;
    const auto current = [this, run] { return run_going && run == run_number; };

    // Queued: the worker emits on its own thread, the widgets change on ours.
    connect(
        worker.get(), &SplitWorker::progress, this,
        [this, current](int percent) {
            if (current()) progress_bar->setValue(percent);
        },
        Qt::QueuedConnection);
    connect(
        worker.get(), qOverload<const SplitResult&>(&SplitWorker::finished), this,
        [this, current](const SplitResult& res) {
            if (current()) on_finished(res);
        },
        Qt::QueuedConnection);
    connect(
        worker.get(), &SplitWorker::error, this,
        [this, current](const QString& message) {
            if (current()) on_error(message);
        },
        Qt::QueuedConnection);
    worker->start();
}

void PDFSplitterApp::on_finished(const SplitResult& res) {
    run_going = false;
    progress_bar->hide();
    btn_split->setEnabled(true);
    status_label->setText(
        QStringLiteral("Successfully split into %1 pages.").arg(res.total_pages));

    const QString out_dir = from_native_path(res.output_dir);
    const QString text = QStringLiteral(
                             "Splitting completed successfully! \U0001F389\n\n"
                             "Total Pages Extracted: %1\nSaved Folder: %2")
                             .arg(QString::number(res.total_pages), out_dir);
    const auto answer = dialogs->information(this, QStringLiteral("Success"), text,
                                             QMessageBox::Open | QMessageBox::Ok,
                                             QMessageBox::Ok);
    if (answer == QMessageBox::Open && !dialogs->open_folder(out_dir)) {
        dialogs->warning(this, QStringLiteral("Open Folder"),
                         QStringLiteral("Could not open the folder:\n%1").arg(out_dir));
    }
    emit run_ended();
}

void PDFSplitterApp::on_error(const QString& err_msg) {
    run_going = false;
    progress_bar->hide();
    btn_split->setEnabled(true);
    dialogs->critical(this, QStringLiteral("Splitting Error"),
                      QStringLiteral("Failed: %1").arg(err_msg));
    emit run_ended();
}

void PDFSplitterApp::closeEvent(QCloseEvent* event) {
    stop_worker();
    QMainWindow::closeEvent(event);
}

void PDFSplitterApp::stop_worker() {
    if (worker) {
        worker->requestInterruption();
        worker->wait();
    }
    if (run_going) {
        // The run's own end, still queued, is dropped: see run_number.
        run_going = false;
        progress_bar->hide();
        btn_split->setEnabled(selected_file.has_value());
    }
}

}  // namespace quirewell
