#include "window/pdf_splitter_app.h"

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
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSizePolicy>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/path_text.h"
#include "dialogs/resource_path.h"
#include "dialogs/window_texts.h"
#include "quirewell/output_naming.h"
#include "quirewell/split_error.h"
#include "runs/output_folders.h"
#include "runs/queue_controller.h"
#include "runs/run_controller.h"
#include "runs/thread_sync.h"
#include "window/drop_area.h"
#include "window/fit_text.h"
#include "window/plan_chooser.h"
#include "window/window_style.h"

namespace quirewell {

namespace {

// What is wrong with the file `name`, in plain words.
QString problem_text(const SplitError& error, const QString& name) {
    if (error.kind() == SplitError::Kind::FileNotFound) return text::file_not_found();
    return plain_problem(QString::fromStdString(error.what()), name);
}

}  // namespace

PDFSplitterApp::PDFSplitterApp(std::unique_ptr<Dialogs> dialogs, SplitEngine engine, QWidget* parent)
    : QMainWindow(parent), dialogs(std::move(dialogs)), engine(std::move(engine)) {
    setWindowTitle(text::app_name());
    setMinimumSize(style::kMinimumWidth, style::kMinimumHeight);
    setAcceptDrops(true);
    const QString icon_path = get_resource_path(QStringLiteral("app_icon.ico"));
    if (QFileInfo::exists(icon_path)) setWindowIcon(QIcon(icon_path));
    runs = new RunController(this->engine.split, this);
    // While a queue runs, the runs are its files': their ends go to it.
    queue = new QueueController(runs, this);
    connect(queue, &QueueController::item_started, this, &PDFSplitterApp::show_queue_item);
    connect(queue, &QueueController::finished, this, &PDFSplitterApp::finish_queue);
    connect(runs, &RunController::page_done, this, [this](int percent, int done) {
        if (queue->running()) {
            const int pages = queue->items()[queue->current()].file.page_count.value_or(0);
            // The bar follows the pages of the whole queue.
            progress_bar->setValue(queue->overall_percent(percent));
            progress_pages->setText(text::progress_queue(queue->current() + 1, queue->items().size(),
                                                         progress_text(done, pages)));
            return;
        }
        progress_bar->setValue(percent);
        if (!selection.empty() && selection.front().page_count)
            progress_pages->setText(progress_text(done, *selection.front().page_count));
    });
    connect(runs, &RunController::finished, this, [this](const SplitResult& result) {
        if (queue->running()) return queue->run_finished(result);
        on_finished(result);
    });
    connect(runs, &RunController::stopped, this, [this](int pages_written, int total_pages) {
        if (queue->running()) return queue->run_stopped(pages_written, total_pages);
        on_stopped(pages_written, total_pages);
    });
    connect(runs, &RunController::failed, this, [this](const QString& message, int pages_written) {
        if (queue->running()) return queue->run_failed(message, pages_written);
        on_error(message, pages_written);
    });
    init_ui();
    // Without a file the window is as small as it may be; its wrapping
    // labels would otherwise ask for a few pixels more on first show.
    resize(minimumSize());
}

PDFSplitterApp::~PDFSplitterApp() {
    stop_run(false);
    // A bookmark reader cannot be stopped half-way; its answer is dropped.
    for (auto& reader : bookmark_readers) {
        reader->wait();
        thread_joined(reader.get());
    }
}

void PDFSplitterApp::init_ui() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(style::kSpacing);
    layout->setContentsMargins(style::kMargin, style::kMargin, style::kMargin, style::kMargin);

    heading_label = new QLabel(text::heading(), central);
    heading_label->setObjectName(QStringLiteral("heading_label"));
    heading_label->setStyleSheet(style::heading());
    heading_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading_label);

    file_label = new DropArea(central);
    connect(file_label, &DropArea::clicked, this, &PDFSplitterApp::browse_file);
    // The name is elided to the width the window gives, never the other way.
    layout->addWidget(file_label);

    btn_select = new QPushButton(text::select_button(), central);
    btn_select->setObjectName(QStringLiteral("btn_select"));
    btn_select->setStyleSheet(style::select_button());
    btn_select->setToolTip(text::select_tooltip());
    connect(btn_select, &QPushButton::clicked, this, &PDFSplitterApp::browse_file);
    // A shortcut rather than a key press the window waits for: a combo box
    // with the focus takes Ctrl+O as a letter to search its items by.
    auto* open_shortcut = new QShortcut(QKeySequence::Open, this);
    connect(open_shortcut, &QShortcut::activated, this, &PDFSplitterApp::browse_file);
    layout->addWidget(btn_select);

    init_plan(central);

    btn_split = new QPushButton(text::split_button(), central);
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
    btn_stop = new QPushButton(text::stop_button(), progress_row);
    btn_stop->setObjectName(QStringLiteral("btn_stop"));
    btn_stop->setStyleSheet(style::stop_button());
    btn_stop->setToolTip(text::stop_tooltip());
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
    // A long status wraps rather than lose its ends; only a folder in it
    // is elided.
    status_label->setWordWrap(true);
    status_label->setMinimumWidth(1);
    status_label->installEventFilter(this);  // resizes
    layout->addWidget(status_label);

    footer_label = new QLabel(text::footer_pages(), central);
    footer_label->setObjectName(QStringLiteral("footer_label"));
    footer_label->setStyleSheet(style::footer());
    footer_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer_label);
}

bool PDFSplitterApp::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == status_label && (type == QEvent::Resize || type == QEvent::Show)) {
        show_status(status_text, status_folder);
    }
    if ((watched == plan_chooser || (plan_chooser && watched == strip_slot())) &&
        (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)) {
        place_strip();
    }
    return QMainWindow::eventFilter(watched, event);
}

void PDFSplitterApp::resizeEvent(QResizeEvent* event) {
    // Wide windows keep the content at a readable width, centred.
    const int side = std::max(style::kMargin, (event->size().width() - style::kContentWidth) / 2);
    const int edge = compact ? style::kCompactSpacing : style::kMargin;
    centralWidget()->layout()->setContentsMargins(side, edge, side, edge);
    QMainWindow::resizeEvent(event);
    // Narrower, the plan line may take more lines: the window keeps room
    // for them.
    if (event->size().width() != event->oldSize().width() && plan_chooser &&
        centralWidget()->layout()->indexOf(plan_chooser) >= 0)
        fit_height();
    place_strip();
}

namespace {

// The local file `url` names, or "" when it names none on this machine (a
// web link, a file URL naming another host).
QString local_path(QUrl url) {
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return QString();
    url.setHost(QString());
    return url.toLocalFile();
}

bool is_pdf_name(const QString& path) { return name_key(path).endsWith(QLatin1String(".pdf")); }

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
    // Every local PDF dropped is taken; anything else (a web link, a file
    // URL naming another host, a file of another kind) is named in a warning.
    QStringList pdfs;
    QString refused;
    for (const QUrl& url : urls) {
        const QString path = local_path(url);
        if (is_pdf_name(path))
            pdfs << path;
        else if (refused.isEmpty())
            refused = path.isEmpty() ? url.toDisplayString() : QFileInfo(path).fileName();
    }
    if (!pdfs.isEmpty()) {
        event->acceptProposedAction();
        set_files(pdfs);
    }
    if (!refused.isEmpty())
        dialogs->warning(this, text::invalid_file_title(), text::not_a_pdf_dropped(refused));
}

void PDFSplitterApp::keyPressEvent(QKeyEvent* event) {
    // Buttons leave these keys to their window; the window acts on them.
    switch (event->key()) {
        case Qt::Key_Escape:
            if (runs->running()) {
                stop_splitting();
                return;
            }
            if (plan_chooser->stop_search()) return;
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
            // Reached when the shortcut was not taken (the window was not
            // the active one); a shortcut taken never arrives here.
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
    const QStringList paths = dialogs->open_files(this, text::select_file_caption(), last_file_dir,
                                                  text::pdf_filter());
    if (!paths.isEmpty()) set_files(paths);
}

void PDFSplitterApp::set_file(const QString& path) { set_files(QStringList{path}); }

void PDFSplitterApp::set_files(const QStringList& paths) {
    if (runs->running() || paths.isEmpty()) return;
    QStringList before;
    for (const FileState& file : selection) before << file.path;
    selection.select(paths);
    // Page ranges name pages of the file they were typed for; the kind of
    // plan and its other values stay.
    if (before != paths) plan_chooser->clear_ranges();
    last_file_dir = QFileInfo(paths.front()).absolutePath();
    // The last run's outcome is about another file: gone before any
    // password box opens.
    show_status(QString());
    for (FileState& file : selection) check_file(file);
    show_selected_file();
    update_split_button();
    // Enter now does the next step.
    (can_split() ? btn_split : btn_select)->setFocus();
    emit selection_changed();
}

void PDFSplitterApp::check_file(FileState& file) {
    try {
        // Reads only the cross-reference table and the page tree's root, so
        // this stays quick on the GUI thread even for huge files.
        file.page_count = engine.count_pages(to_native_path(file.path), std::string());
    } catch (const SplitError& e) {
        if (e.kind() == SplitError::Kind::PasswordProtected) {
            file.password_needed = true;
            show_selected_file();  // behind the password box, the file it asks about
            unlock(file);
        } else {
            file.problem = problem_text(e, QFileInfo(file.path).fileName());
        }
    } catch (const std::exception& e) {
        file.problem = QString::fromStdString(e.what());
    }
    // A file with no pages would only make an empty folder.
    if (file.page_count && *file.page_count == 0) file.problem = text::has_no_pages();
}

bool PDFSplitterApp::can_split() const {
    if (runs->running() || selection.empty()) return false;
    if (selection.size() == 1 && !selection.front().problem.isEmpty()) return false;
    return selection.splittable() > 0 && plan_chooser->valid();
}

void PDFSplitterApp::update_split_button() { btn_split->setEnabled(can_split()); }

bool PDFSplitterApp::unlock(FileState& file) {
    const QString path = file.path;
    const QString name = QFileInfo(path).fileName();
    QString note;
    for (;;) {
        std::optional<PasswordAnswer> answer = dialogs->ask_password(this, name, note);
        if (!answer) return false;
        std::string typed = answer->password.toStdString();  // UTF-8
        try {
            file.page_count = engine.count_pages(to_native_path(path), typed);
        } catch (const SplitError& e) {
            if (e.kind() == SplitError::Kind::WrongPassword ||
                e.kind() == SplitError::Kind::PasswordProtected) {
                // Nothing typed is no wrong password.
                note = typed.empty() ? text::type_the_password() : text::wrong_password();
                continue;
            }
            // The password was taken; the file fails for another reason.
            file.problem = problem_text(e, name);
        } catch (const std::exception& e) {
            file.problem = QString::fromStdString(e.what());
        }
        file.password = std::move(typed);
        file.decrypt = answer->decrypt;
        file.password_needed = false;
        return true;
    }
}

void PDFSplitterApp::show_selected_file() {
    if (selection.empty()) return;
    if (selection.size() == 1) {
        const FileState& file = selection.front();
        QString detail;
        if (!file.problem.isEmpty())
            detail = file.problem;
        else if (file.page_count)
            detail = text::pages_detected(*file.page_count);
        file_label->show_file(file.path, detail);
    } else {
        // "3 files selected (412 pages)", then what cannot be split.
        const QStringList problems = selection.problems();
        QStringList tips;
        for (const FileState& file : selection)
            tips << (file.problem.isEmpty() ? file.path : text::path_with_problem(file.path, file.problem));
        const QString summary = text::files_selected(static_cast<int>(selection.size()),
                                                     selection.splittable_pages());
        QString detail;
        if (problems.size() == 1)
            detail = text::cannot_be_split_one(problems.front());
        else if (problems.size() > 1)
            detail = text::cannot_be_split_many(problems);
        file_label->show_summary(summary, detail, tips.join('\n'));
    }
    update_plan_subject();
}

void PDFSplitterApp::show_status(const QString& text, const QString& folder) {
    status_text = text;
    status_folder = folder;
    status_plan.reset();
    if (folder.isEmpty()) {
        status_label->setText(text);
        status_label->setToolTip(QString());
    } else {
        const int text_width = QFontMetrics(status_label->font()).horizontalAdvance(text);
        status_label->setText(text + fit_text(status_label, folder, text_width));
        status_label->setToolTip(folder);
    }
    // More lines than the window has room for: it grows.
    if (!text.isEmpty() && status_label->isVisible() &&
        status_label->heightForWidth(status_label->width()) > status_label->height())
        fit_height();
}

}  // namespace quirewell
