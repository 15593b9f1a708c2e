#include "pdf_splitter_app.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "drop_area.h"
#include "fit_text.h"
#include "output_naming.h"
#include "path_text.h"
#include "resource_path.h"
#include "split_error.h"
#include "run_controller.h"
#include "window_style.h"
#include "window_texts.h"

namespace quirewell {

namespace {

// What is wrong with the file `name`, from the engine's message, which
// usually reads "<name> is <what>": "Not a PDF file (no objects found)",
// "Damaged: page 3 cannot be read (...)".
QString problem_text(const SplitError& error, const QString& name) {
    if (error.kind() == SplitError::Kind::FileNotFound) return QStringLiteral("File not found");
    QString text = QString::fromStdString(error.what());
    const QString prefix = name + QStringLiteral(" is ");
    if (text.startsWith(prefix)) text = text.mid(prefix.size());
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

PDFSplitterApp::PDFSplitterApp(std::unique_ptr<Dialogs> dialogs, SplitEngine engine, QWidget* parent)
    : QMainWindow(parent), dialogs(std::move(dialogs)), engine(std::move(engine)) {
    setWindowTitle(QStringLiteral("Quirewell"));
    setMinimumSize(550, 380);
    setAcceptDrops(true);
    const QString icon_path = get_resource_path(QStringLiteral("app_icon.ico"));
    if (QFileInfo::exists(icon_path)) setWindowIcon(QIcon(icon_path));
    runs = new RunController(this->engine.split, this);
    connect(runs, &RunController::page_done, this, [this](int percent, int pages_done) {
        progress_bar->setValue(percent);
        if (page_count) progress_pages->setText(QStringLiteral("page %1 of %2").arg(pages_done).arg(*page_count));
    });
    connect(runs, &RunController::finished, this, &PDFSplitterApp::on_finished);
    connect(runs, &RunController::stopped, this, &PDFSplitterApp::on_stopped);
    connect(runs, &RunController::failed, this, &PDFSplitterApp::on_error);
    init_ui();
}

PDFSplitterApp::~PDFSplitterApp() { stop_run(false); }

void PDFSplitterApp::init_ui() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* heading = new QLabel(QStringLiteral("\u2702\uFE0F Quirewell"), central);
    heading->setObjectName(QStringLiteral("heading_label"));
    heading->setStyleSheet(style::heading());
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    file_label = new DropArea(central);
    connect(file_label, &DropArea::clicked, this, &PDFSplitterApp::browse_file);
    // The name is elided to the width the window gives, never the other way.
    layout->addWidget(file_label);

    btn_select = new QPushButton(QStringLiteral("\U0001F4C1 Select PDF File"), central);
    btn_select->setObjectName(QStringLiteral("btn_select"));
    btn_select->setStyleSheet(style::select_button());
    btn_select->setToolTip(QStringLiteral("Ctrl+O"));
    connect(btn_select, &QPushButton::clicked, this, &PDFSplitterApp::browse_file);
    layout->addWidget(btn_select);

    btn_split = new QPushButton(QStringLiteral("\u2702\uFE0F Split PDF Pages Now"), central);
    btn_split->setObjectName(QStringLiteral("btn_split"));
    btn_split->setStyleSheet(style::split_button());
    btn_split->setEnabled(false);
    connect(btn_split, &QPushButton::clicked, this, &PDFSplitterApp::start_splitting);
    layout->addWidget(btn_split);

    // The bar and, beside it, the Stop button; both only while a run is going.
    progress_row = new QWidget(central);
    progress_row->setObjectName(QStringLiteral("progress_row"));
    auto* row_layout = new QHBoxLayout(progress_row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(10);
    progress_bar = new QProgressBar(progress_row);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->hide();
    row_layout->addWidget(progress_bar, 1);
    progress_pages = new QLabel(progress_row);
    progress_pages->setObjectName(QStringLiteral("progress_pages"));
    progress_pages->hide();
    row_layout->addWidget(progress_pages);
    btn_stop = new QPushButton(QStringLiteral("Stop"), progress_row);
    btn_stop->setObjectName(QStringLiteral("btn_stop"));
    btn_stop->setStyleSheet(style::stop_button());
    btn_stop->setToolTip(QStringLiteral("Stop after the current page (Esc)"));
    connect(btn_stop, &QPushButton::clicked, this, &PDFSplitterApp::stop_splitting);
    btn_stop->hide();
    row_layout->addWidget(btn_stop);
    // The row keeps its place while hidden, so nothing below it jumps when
    // a run starts or ends; its height is that of its tallest part.
    btn_stop->ensurePolished();
    progress_row->setFixedHeight(std::max({progress_bar->sizeHint().height(), btn_stop->sizeHint().height(),
                                           progress_pages->sizeHint().height()}));
    QSizePolicy row_policy = progress_row->sizePolicy();
    row_policy.setRetainSizeWhenHidden(true);
    progress_row->setSizePolicy(row_policy);
    progress_row->hide();
    layout->addWidget(progress_row);

    status_label = new QLabel(QString(), central);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setStyleSheet(style::own(status_label, style::status()));
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setTextFormat(Qt::PlainText);
    status_label->setMinimumWidth(1);
    status_label->installEventFilter(this);  // resizes
    layout->addWidget(status_label);

    footer_label = new QLabel(QStringLiteral("Quirewell \u00B7 one PDF page per file"), central);
    footer_label->setObjectName(QStringLiteral("footer_label"));
    footer_label->setStyleSheet(style::footer());
    footer_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer_label);

    selected_file.reset();
}

bool PDFSplitterApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == status_label &&
               (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        show_status(status_text, status_folder);
    }
    return QMainWindow::eventFilter(watched, event);
}

void PDFSplitterApp::resizeEvent(QResizeEvent* event) {
    // Wide windows keep the content at a readable width, centred.
    const int side = std::max(20, (event->size().width() - style::kContentWidth) / 2);
    centralWidget()->layout()->setContentsMargins(side, 20, side, 20);
    QMainWindow::resizeEvent(event);
}

namespace {

// The local file `url` names, or "" when it names none on this machine (a
// web link, a file URL naming another host).
QString local_path(QUrl url) {
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) return QString();
    url.setHost(QString());
    return url.toLocalFile();
}

bool is_pdf_name(const QString& path) { return path.toLower().endsWith(QLatin1String(".pdf")); }

}  // namespace

void PDFSplitterApp::dragEnterEvent(QDragEnterEvent* event) {
    // During a run nothing may replace the file being split: the drag is
    // refused, so the desktop shows it cannot be dropped here.
    if (runs->running() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Anything else is taken too, so that its drop can say what it is; but
    // only a PDF gets the look of a drop that will be accepted.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && is_pdf_name(local_path(urls.first()))) file_label->set_highlight(true);
}

void PDFSplitterApp::dragLeaveEvent(QDragLeaveEvent* event) {
    file_label->set_highlight(false);
    QMainWindow::dragLeaveEvent(event);
}

void PDFSplitterApp::dropEvent(QDropEvent* event) {
    file_label->set_highlight(false);
    if (runs->running()) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    // Only the first item counts; anything not on this machine's file system
    // (a web link, a file URL naming another host) is refused below.
    const QUrl url = urls.first();
    const QString path = local_path(url);
    if (is_pdf_name(path)) {
        event->acceptProposedAction();
        set_file(path);
        if (urls.size() > 1)
            show_status(QStringLiteral("Only one file is taken at a time: %1 of the %2 dropped.")
                            .arg(QFileInfo(path).fileName())
                            .arg(urls.size()));
    } else {
        // Name what was refused: with several items, only the first counts.
        const QString name = path.isEmpty() ? url.toDisplayString() : QFileInfo(path).fileName();
        dialogs->warning(this, QStringLiteral("Invalid File"),
                         QStringLiteral("%1 is not a PDF file. Please drop a valid PDF file.").arg(name));
    }
}

void PDFSplitterApp::keyPressEvent(QKeyEvent* event) {
    // Buttons leave these keys to their window; the window acts on them.
    switch (event->key()) {
        case Qt::Key_Escape:
            if (runs->running()) {
                stop_splitting();
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
                button && button->isEnabled() && button->isVisible()) {
                button->click();
                return;
            }
            break;
        default:
            if (event->matches(QKeySequence::Open)) {
                browse_file();
                return;
            }
            break;
    }
    QMainWindow::keyPressEvent(event);
}

void PDFSplitterApp::browse_file() {
    if (runs->running()) return;
    const QString path = dialogs->open_file(this, QStringLiteral("Select PDF File"), last_file_dir,
                                            QStringLiteral("PDF Files (*.pdf)"));
    if (!path.isEmpty()) set_file(path);
}

void PDFSplitterApp::set_file(const QString& path) {
    if (runs->running()) return;
    selected_file = path;
    last_file_dir = QFileInfo(path).absolutePath();
    page_count.reset();
    file_problem.clear();
    password_needed = false;
    password.clear();
    decrypt = false;
    // The last run's outcome is about another file: gone before any
    // password box opens.
    show_status(QString());
    try {
        // Reads only the cross-reference table and the page tree's root, so
        // this stays quick on the GUI thread even for huge files.
        page_count = engine.count_pages(to_native_path(path), std::string());
    } catch (const SplitError& e) {
        if (e.kind() == SplitError::Kind::PasswordProtected) {
            password_needed = true;
            show_selected_file();  // behind the password box, the file it asks about
            unlock_selected_file();
        } else {
            file_problem = problem_text(e, QFileInfo(path).fileName());
        }
    } catch (const std::exception& e) {
        file_problem = QString::fromStdString(e.what());
    }
    // A file with no pages would only make an empty folder.
    if (page_count && *page_count == 0) file_problem = QStringLiteral("Has no pages");
    show_selected_file();
    btn_split->setEnabled(can_split());
    // Enter now does the next step.
    (can_split() ? btn_split : btn_select)->setFocus();
}

bool PDFSplitterApp::can_split() const { return selected_file && file_problem.isEmpty() && !runs->running(); }

bool PDFSplitterApp::unlock_selected_file() {
    const QString path = *selected_file;
    const QString name = QFileInfo(path).fileName();
    QString note;
    for (;;) {
        std::optional<PasswordAnswer> answer = dialogs->ask_password(this, name, note);
        if (!answer) return false;
        std::string typed = answer->password.toStdString();  // UTF-8
        try {
            page_count = engine.count_pages(to_native_path(path), typed);
        } catch (const SplitError& e) {
            if (e.kind() == SplitError::Kind::WrongPassword ||
                e.kind() == SplitError::Kind::PasswordProtected) {
                // Nothing typed is no wrong password.
                note = typed.empty() ? QStringLiteral("Please type the password.")
                                     : QStringLiteral("Wrong password. Please try again.");
                continue;
            }
            // The password was taken; the file fails for another reason.
            file_problem = problem_text(e, name);
        } catch (const std::exception& e) {
            file_problem = QString::fromStdString(e.what());
        }
        password = std::move(typed);
        decrypt = answer->decrypt;
        password_needed = false;
        return true;
    }
}

void PDFSplitterApp::show_selected_file() {
    if (!selected_file) return;
    QString detail;
    if (!file_problem.isEmpty())
        detail = file_problem;
    else if (page_count)
        detail = QStringLiteral("(%1 detected)").arg(pages_text(*page_count));
    file_label->show_file(*selected_file, detail);
}

void PDFSplitterApp::show_status(const QString& text, const QString& folder) {
    status_text = text;
    status_folder = folder;
    if (folder.isEmpty()) {
        status_label->setText(text);
        status_label->setToolTip(QString());
        return;
    }
    const int text_width = QFontMetrics(status_label->font()).horizontalAdvance(text);
    status_label->setText(text + fit_text(status_label, folder, text_width));
    status_label->setToolTip(folder);
}

}  // namespace quirewell
