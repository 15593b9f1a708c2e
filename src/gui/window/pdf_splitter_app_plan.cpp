// The window's plan: the plan chooser that follows the selection, the
// bookmarks it offers (read off the window's thread), and the page strip that
// shows the plan's cuts and takes clicked ones.
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/path_text.h"
#include "dialogs/window_texts.h"
#include "quirewell/output_naming.h"
#include "quirewell/plan_cuts.h"
#include "runs/plan_search.h"
#include "runs/run_controller.h"
#include "runs/thread_sync.h"
#include "strip/page_strip.h"
#include "window/pdf_splitter_app.h"
#include "window/plan_chooser.h"
#include "window/window_style.h"

namespace quirewell {

void PDFSplitterApp::init_plan(QWidget* central) {
    // The plan chooser joins the layout with the first file chosen, so that
    // the window without a file is laid out as it always was. Made here, it
    // comes between the select and split buttons in the Tab order too.
    plan_chooser = new PlanChooser(central);
    plan_chooser->hide();
    connect(plan_chooser, &PlanChooser::plan_changed, this, [this] {
        update_split_button();
        emit plan_changed();
    });
    // Blank pages and a text are looked for off the window's thread, in the
    // one file the chooser plans for.
    searches = new PlanSearch(engine.plan, this);
    searches->setObjectName(QStringLiteral("plan_search"));
    connect(plan_chooser, &PlanChooser::search_requested, this, [this](const PlanOptions& options) {
        SplitOptions search;
        search.password = current_password();
        search.parts = options;
        searches->start(current_file(), search);
    });
    connect(plan_chooser, &PlanChooser::search_cancelled, searches, &PlanSearch::cancel);
    connect(searches, &PlanSearch::progress, plan_chooser, &PlanChooser::set_search_progress);
    connect(searches, &PlanSearch::found, plan_chooser, &PlanChooser::set_search_found);
    connect(searches, &PlanSearch::failed, plan_chooser, &PlanChooser::set_search_failed);
    // The footer and the split button's tooltip say what the plan writes;
    // the button keeps its label.
    connect(this, &PDFSplitterApp::plan_changed, this, [this] {
        const bool parts = !plan_chooser->isHidden() && plan_chooser->options().kind != PlanKind::Pages;
        if (footer_label) footer_label->setText(parts ? text::footer_parts() : text::footer_pages());
        if (btn_split)
            btn_split->setToolTip(plan_chooser->isHidden() ? QString() : plan_chooser->plan_text());
    });
    // The pages of the selected file, drawn only while "Show pages" is on.
    // The strip takes the window's whole width (a maximised window shows
    // more pages), so it is the central widget's, laid over the place the
    // plan chooser keeps free for it (see place_strip()).
    page_strip = new PageStrip(central);
    page_strip->setObjectName(QStringLiteral("page_strip"));
    page_strip->hide();
    page_strip->ensurePolished();
    strip_slot()->setFixedHeight(page_strip->sizeHint().height());
    strip_slot()->installEventFilter(this);
    plan_chooser->installEventFilter(this);
    // The plan line takes the lines it needs: the window follows.
    connect(plan_chooser, &PlanChooser::plan_changed, this, [this] {
        if (!plan_chooser->isHidden()) fit_height();
    });
    connect(this, &PDFSplitterApp::selection_changed, this, &PDFSplitterApp::show_strip_file);
    connect(this, &PDFSplitterApp::plan_changed, this, &PDFSplitterApp::show_strip_plan);
    connect(this, &PDFSplitterApp::plan_changed, this, &PDFSplitterApp::drop_plan_status);
    connect(this, &PDFSplitterApp::selection_changed, this, &PDFSplitterApp::drop_plan_status);
    connect(page_strip, &PageStrip::cut_clicked, this, &PDFSplitterApp::toggle_strip_cut);
    connect(plan_chooser, &PlanChooser::strip_toggled, this, [this](bool shown) {
        show_strip_file();
        place_strip();
        drop_plan_status();
        if (shown) {
            height_before_strip = height();
            fit_height();
        } else {
            // Back to the height it had, or the one its content now needs.
            fit_height();
            if (height_before_strip > 0 && !isMaximized() && !isFullScreen())
                resize(width(), std::min(std::max(height_before_strip, needed_height()), screen_room()));
            height_before_strip = 0;
        }
    });
}

void PDFSplitterApp::place_strip() {
    if (!page_strip) return;
    const bool shown = plan_chooser->isVisibleTo(this) && strip_slot()->isVisibleTo(plan_chooser);
    if (shown) {
        // Its place is as tall as the strip (its scroll bar and the titles
        // above it included), whatever style drew them.
        const int height = page_strip->sizeHint().height();
        if (strip_slot()->minimumHeight() != height) strip_slot()->setFixedHeight(height);
        QWidget* central = centralWidget();
        const QPoint top = strip_slot()->mapTo(central, QPoint(0, 0));
        page_strip->setGeometry(style::kMargin, top.y(), std::max(1, central->width() - 2 * style::kMargin),
                                strip_slot()->height());
    }
    page_strip->setVisible(shown);
}

void PDFSplitterApp::update_plan_subject() {
    const quint64 ticket = ++bookmarks_ticket;
    int splittable = 0;
    for (const FileState& file : selection) splittable += file.problem.isEmpty() ? 1 : 0;
    // One file that cannot be split has nothing to plan: the window shows no
    // more than before.
    auto* layout = static_cast<QVBoxLayout*>(centralWidget()->layout());
    const bool shown = splittable > 0;
    if (shown && layout->indexOf(plan_chooser) < 0)
        layout->insertWidget(layout->indexOf(btn_select) + 1, plan_chooser);
    if (selection.size() == 1) {
        const FileState& file = selection.front();
        plan_chooser->set_subject(splittable, file.page_count, base_name(to_native_path(file.path)));
    } else {
        plan_chooser->set_subject(splittable, std::nullopt, std::string());
    }
    plan_chooser->setVisible(shown);
    // Taller for a plan, and back to what is left when the plan goes (one
    // file that cannot be split).
    if (shown || minimumHeight() > style::kMinimumHeight) fit_height();
    emit plan_changed();

    // The bookmarks of one file are read on a thread of their own: a book of
    // 15,000 pages takes a second, and the window must not wait for it.
    if (selection.size() != 1 || !selection.front().problem.isEmpty() || !selection.front().page_count)
        return;
    bookmark_readers.erase(
        std::remove_if(bookmark_readers.begin(), bookmark_readers.end(),
                       [](const std::unique_ptr<QThread>& reader) {
                           if (!reader->isFinished()) return false;
                           thread_joined(reader.get());
                           return true;
                       }),
        bookmark_readers.end());
    const std::string path = to_native_path(selection.front().path);
    const std::string password = selection.front().password;
    const SplitEngine::ReadBookmarks read = engine.read_bookmarks;
    std::unique_ptr<QThread> reader(QThread::create([this, ticket, path, password, read] {
        std::vector<Bookmark> bookmarks;
        try {
            bookmarks = read(path, password);
        } catch (const std::exception&) {
            // An outline that cannot be read offers no bookmarks to split at.
        }
        // Delivered on the window's thread; the window waits for this thread
        // before it goes, so `this` is alive here.
        QMetaObject::invokeMethod(
            this,
            [this, ticket, bookmarks = std::move(bookmarks)]() mutable {
                if (ticket == bookmarks_ticket) plan_chooser->set_bookmarks(std::move(bookmarks));
            },
            Qt::QueuedConnection);
        thread_ends(QThread::currentThread());
    }));
    reader->start();
    bookmark_readers.push_back(std::move(reader));
}

void PDFSplitterApp::fit_height() {
    // The window is then as tall as its content needs, with no room to
    // spare: the status line keeps the height of its text while empty, so
    // that nothing moves when it gets some.
    status_label->setMinimumHeight(status_label->fontMetrics().height());
    // Never shorter than its content (a shorter window would cut the plan
    // line and the strip), nor taller than its screen; on a short screen the
    // content draws closer together, without its heading, to fit.
    const int room = screen_room();
    set_compact(false);
    int needed = needed_height();
    if (needed > room) {
        set_compact(true);
        needed = needed_height();
    }
    const int least = std::min(std::max(style::kMinimumHeight, needed), room);
    if (least != minimumHeight()) setMinimumHeight(least);
    if (height() < least) resize(width(), least);
}

int PDFSplitterApp::needed_height() const {
    // Asked before the layout has caught up with a change (a part hidden,
    // a line added): its answers are made afresh.
    plan_chooser->layout()->invalidate();
    plan_chooser->updateGeometry();
    QLayout* layout = centralWidget()->layout();
    layout->invalidate();
    const int content = layout->hasHeightForWidth() ? layout->minimumHeightForWidth(width())
                                                    : layout->totalMinimumSize().height();
    return content + height() - centralWidget()->height();
}

void PDFSplitterApp::set_compact(bool on) {
    if (compact == on) return;
    compact = on;
    heading_label->setVisible(!on);
    auto* layout = static_cast<QVBoxLayout*>(centralWidget()->layout());
    layout->setSpacing(on ? style::kCompactSpacing : style::kSpacing);
    const QMargins margins = layout->contentsMargins();
    const int edge = on ? style::kCompactSpacing : style::kMargin;
    layout->setContentsMargins(margins.left(), edge, margins.right(), edge);
}

int PDFSplitterApp::screen_room() const {
    const QScreen* shown_on = screen();
    if (!shown_on) return QWIDGETSIZE_MAX;
    // The window's frame and title bar take their part of the screen too.
    const int frame = frameGeometry().height() - geometry().height();
    return std::max(style::kMinimumHeight, shown_on->availableGeometry().height() - frame);
}

QWidget* PDFSplitterApp::strip_slot() const { return plan_chooser->strip_slot(); }

void PDFSplitterApp::show_strip_file() {
    const QString file = current_file();
    const std::optional<int> pages = current_page_count();
    if (strip_slot()->isHidden() || file.isEmpty() || !pages || *pages <= 0) {
        page_strip->clear();
        return;
    }
    page_strip->set_file(file, current_password(), *pages);
    show_strip_plan();
}

void PDFSplitterApp::show_strip_plan() {
    if (page_strip->file().isEmpty()) return;
    const std::optional<SplitPlan> plan = current_plan();
    PageMarks marks;
    if (plan) {
        marks.blank = plan->blank_pages;
        for (const TextMatch& found : plan->matches)
            marks.found.emplace_back(
                found.page, found.match.empty() ? text::found_mark() : QString::fromStdString(found.match));
    }
    page_strip->set_plan(plan ? plan->parts : std::vector<PlanPart>{},
                         current_bookmarks().value_or(std::vector<Bookmark>{}), marks);
}

void PDFSplitterApp::toggle_strip_cut(int page) {
    const std::optional<int> pages = current_page_count();
    if (runs->running() || !pages) return;
    // The pages being looked through give the plan a click would change.
    if (plan_chooser->searching()) {
        show_plan_status(text::wait_for_search());
        return;
    }
    // A choice with a mistake in it is the person's typing: a click must
    // not replace it.
    if (!plan_chooser->valid()) {
        show_plan_status(text::correct_choice_first());
        return;
    }
    const std::optional<SplitPlan> plan = current_plan();
    const std::optional<std::string> text = toggle_cut(plan ? plan->parts : std::vector<PlanPart>{}, *pages,
                                                       page);
    if (!text) {
        show_plan_status(text::no_cut_before(page));
        return;
    }
    show_status(QString());
    set_ranges_text(QString::fromStdString(*text));
}

namespace {

// What a status about the plan speaks of: the choice and its plan line.
QString plan_key(const PlanChooser* chooser) {
    const PlanOptions options = chooser->options();
    return QString::number(static_cast<int>(options.kind)) + QLatin1Char('\n') +
           QString::fromStdString(options.value) + QLatin1Char('\n') + chooser->plan_text();
}

}  // namespace

void PDFSplitterApp::show_plan_status(const QString& text) {
    show_status(text);
    status_plan = plan_key(plan_chooser);
}

void PDFSplitterApp::drop_plan_status() {
    if (!status_plan) return;
    // Another file, the strip closed or the plan changed: the words no
    // longer hold. A run's outcome is never a plan status and stays.
    if (current_file().isEmpty() || strip_slot()->isHidden() || *status_plan != plan_key(plan_chooser))
        show_status(QString());
}

void PDFSplitterApp::set_ranges_text(const QString& text) { plan_chooser->set_ranges_text(text); }

QString PDFSplitterApp::current_file() const {
    if (selection.size() != 1 || !selection.front().problem.isEmpty()) return QString();
    return selection.front().path;
}

std::string PDFSplitterApp::current_password() const {
    return selection.size() == 1 ? selection.front().password : std::string();
}

std::optional<int> PDFSplitterApp::current_page_count() const {
    if (current_file().isEmpty()) return std::nullopt;
    return selection.front().page_count;
}

std::optional<SplitPlan> PDFSplitterApp::current_plan() const {
    if (current_file().isEmpty()) return std::nullopt;
    return plan_chooser->plan();
}

std::optional<std::vector<Bookmark>> PDFSplitterApp::current_bookmarks() const {
    if (current_file().isEmpty()) return std::nullopt;
    return plan_chooser->bookmarks();
}

}  // namespace quirewell
