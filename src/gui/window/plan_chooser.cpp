/*
 * Lets a person choose how files are split, and keeps a one-line preview and a valid flag in step
 * with that choice. Edits to the kind or a value reach refresh(), which reads the choice through
 * options(), clears the old plan and validity, then either builds a plan, describes the split in
 * words, or asks for a search. A search is a small state machine held in search_: begin_search()
 * and run_search() move it forward, the set_search_ methods take in its results, and show_search()
 * turns its state into the plan line, the button and the validity. The subject has to be set
 * before its bookmarks, because set_subject() forgets the earlier ones.
 */
#include "window/plan_chooser.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSizePolicy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "dialogs/path_text.h"
#include "dialogs/window_texts.h"
#include "window/plan_line.h"
#include "window/window_style.h"

namespace quirewell {

namespace {

// The kinds offered, in the order of the choice; each has the value editor
// of the same index in the stack.
struct KindEntry {
    PlanKind kind;
    // A function rather than a finished string, so the text is made when the combo box is filled
    // and not during static initialization.
    QString (*text)();
};
// The order has to match the order in which the constructor adds pages to the value stack, because
// the combo box index is used directly as the stack index. For example, MaxSize is entry 4 and
// size_mb is stack page 4. A kind without a value still needs an empty page to keep the later ones
// aligned.
const KindEntry kKinds[] = {
    {PlanKind::Pages, text::kind_pages},         {PlanKind::Every, text::kind_every},
    {PlanKind::Bookmarks, text::kind_bookmarks}, {PlanKind::Ranges, text::kind_ranges},
    {PlanKind::MaxSize, text::kind_size},        {PlanKind::AtBlank, text::kind_blank},
    {PlanKind::AtText, text::kind_text},
};
// Position of Bookmarks in kKinds, counted from 0. set_bookmarks() uses it to find the item to
// grey out, so it must move along with the entry.
constexpr int kBookmarksIndex = 2;

// Kinds whose plan needs every page of the file looked through.
bool searched(PlanKind kind) { return kind == PlanKind::AtBlank || kind == PlanKind::AtText; }

// The pages of `matches`, in order.
std::vector<int> pages_of(const std::vector<TextMatch>& matches) {
    // One entry per match, so two matches on the same page would give that page twice.
    std::vector<int> pages;
    pages.reserve(matches.size());
    for (const TextMatch& found : matches) pages.push_back(found.page);
    return pages;
}

// Whether two choices plan alike (the window sets no name template).
bool same_choice(const PlanOptions& a, const PlanOptions& b) {
    return a.kind == b.kind && a.value == b.value && a.name_template == b.name_template;
}

// An engine's message as the plan line shows it, from a capital.
QString sentence(QString message) {
    // Indexing the first character is valid only for a message that has one, hence the test. The
    // parameter is a copy, so the caller's string keeps its case.
    if (!message.isEmpty()) message[0] = message[0].toUpper();
    return message;
}

// "12 files: report_pages_1-10.pdf … report_pages_111-115.pdf".
QString files_line(const SplitPlan& plan) {
    const auto n = plan.parts.size();
    if (n == 0) return text::no_files();
    const QString first = from_native_path(plan.parts.front().file_name);
    if (n == 1) return text::one_file_plan(first);
    const QString last = from_native_path(plan.parts.back().file_name);
    return text::files_plan(n, first, last);
}

// The deepest level of the bookmarks that lead to a page; 0 when none does.
int deepest_usable_level(const std::vector<Bookmark>& bookmarks) {
    // A bookmark without a page, or with a page below 1, does not count. With level 1 on page 3,
    // level 2 on page 9 and level 3 leading nowhere, the result is 2, so level 3 is not offered.
    int deepest = 0;
    for (const Bookmark& bookmark : bookmarks)
        if (bookmark.page && *bookmark.page >= 1) deepest = std::max(deepest, bookmark.level);
    return deepest;
}

}  // namespace

PlanChooser::PlanChooser(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("plan_chooser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* caption = new QLabel(text::plan_caption(), this);
    caption->setObjectName(QStringLiteral("plan_caption"));
    caption->setStyleSheet(style::plan_caption());
    row->addWidget(caption);

    plan_kind = new QComboBox(this);
    plan_kind->setObjectName(QStringLiteral("plan_kind"));
    for (const KindEntry& entry : kKinds) plan_kind->addItem(entry.text(), static_cast<int>(entry.kind));
    plan_kind->setToolTip(text::plan_kind_tooltip());
    caption->setBuddy(plan_kind);
    row->addWidget(plan_kind);

    values = new QStackedWidget(this);
    values->setObjectName(QStringLiteral("plan_values"));
    // As tall as a line field, however tall the window is made.
    values->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    values->addWidget(new QWidget(values));  // single pages need no value

    every_pages = new QSpinBox(values);
    every_pages->setObjectName(QStringLiteral("every_pages"));
    every_pages->setRange(1, 1000000);
    every_pages->setValue(10);
    every_pages->setAccessibleName(text::every_pages_name());
    values->addWidget(every_pages);

    bookmark_level = new QSpinBox(values);
    bookmark_level->setObjectName(QStringLiteral("bookmark_level"));
    // A placeholder range: set_bookmarks() sets the real maximum once it is known what the subject
    // offers.
    bookmark_level->setRange(1, 1);
    bookmark_level->setPrefix(text::levels_prefix());
    // The top level alone is not a range of levels.
    bookmark_level->setSpecialValueText(text::level_one());
    bookmark_level->setToolTip(text::levels_tooltip());
    bookmark_level->setAccessibleName(text::levels_name());
    values->addWidget(bookmark_level);

    ranges_text = new QLineEdit(values);
    ranges_text->setObjectName(QStringLiteral("ranges_text"));
    ranges_text->setPlaceholderText(text::ranges_placeholder());
    ranges_text->setToolTip(text::ranges_tooltip());
    ranges_text->setAccessibleName(text::ranges_name());
    // A list pasted, or set by clicks on the page strip, is kept whole: Qt
    // would cut it at 32,767 characters without a word, leaving pages out.
    ranges_text->setMaxLength(std::numeric_limits<int>::max());
    values->addWidget(ranges_text);

    size_mb = new QDoubleSpinBox(values);
    size_mb->setObjectName(QStringLiteral("size_mb"));
    size_mb->setDecimals(1);
    size_mb->setRange(0.1, 1000000);
    size_mb->setValue(10);
    size_mb->setSuffix(text::megabytes_suffix());
    size_mb->setAccessibleName(text::size_name());
    values->addWidget(size_mb);
    values->addWidget(new QWidget(values));  // blank pages need no value

    pattern_text = new QLineEdit(values);
    pattern_text->setObjectName(QStringLiteral("pattern_text"));
    pattern_text->setPlaceholderText(text::pattern_placeholder());
    pattern_text->setToolTip(text::pattern_tooltip());
    pattern_text->setAccessibleName(text::pattern_name());
    values->addWidget(pattern_text);
    row->addWidget(values, 1);
    layout->addLayout(row);

    // As many lines as the plan needs at the window's width; a name never
    // breaks at its hyphens.
    plan_line = new PlanLine(this);
    plan_line->setObjectName(QStringLiteral("plan_line"));
    auto* line_row = new QHBoxLayout();
    line_row->setSpacing(8);
    line_row->addWidget(plan_line, 1);
    btn_search = new QPushButton(text::stop_search_button(), this);
    btn_search->setObjectName(QStringLiteral("btn_search"));
    btn_search->setStyleSheet(style::show_pages_button());
    btn_search->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    btn_search->hide();
    line_row->addWidget(btn_search, 0, Qt::AlignTop);
    layout->addLayout(line_row);

    // A pattern is looked for once the typing pauses, not at each key.
    search_delay = new QTimer(this);
    // Each start() counts the full interval again, so the pause is measured from the last change
    // to the pattern.
    search_delay->setSingleShot(true);
    search_delay->setInterval(kSearchDelayMs);
    connect(search_delay, &QTimer::timeout, this, &PlanChooser::run_search);
    connect(btn_search, &QPushButton::clicked, this, [this] {
        if (search_.state == Search::State::Stopped) {
            begin_search(search_.options);
            refresh();
        } else {
            stop_search();
        }
    });

    btn_show_pages_ = new QPushButton(text::show_pages_button(), this);
    btn_show_pages_->setObjectName(QStringLiteral("btn_show_pages"));
    btn_show_pages_->setCheckable(true);
    btn_show_pages_->setEnabled(false);
    btn_show_pages_->setStyleSheet(style::show_pages_button());
    btn_show_pages_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(btn_show_pages_, 0, Qt::AlignLeft);

    strip_slot_ = new QWidget(this);
    strip_slot_->setObjectName(QStringLiteral("strip_slot"));
    auto* slot_layout = new QVBoxLayout(strip_slot_);
    slot_layout->setContentsMargins(0, 0, 0, 0);
    strip_slot_->hide();
    layout->addWidget(strip_slot_);

    // Listens to toggled rather than clicked, so that set_subject() unchecking the button also
    // hides the slot and tells listeners.
    connect(btn_show_pages_, &QPushButton::toggled, this, [this](bool on) {
        strip_slot_->setVisible(on);
        emit strip_toggled(on);
    });
    // Connected only after the widgets exist and hold their default values. The setValue() calls
    // above would otherwise run refresh() while plan_line, btn_search and search_delay were still
    // null. The refresh() that follows then shows the first state.
    connect_values();
    refresh();
}

void PlanChooser::connect_values() {
    // The stack page is switched before refresh(), so the editor on show belongs to the kind being
    // described.
    connect(plan_kind, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        values->setCurrentIndex(index);
        refresh();
    });
    connect(every_pages, qOverload<int>(&QSpinBox::valueChanged), this, &PlanChooser::refresh);
    // A number being typed that the box cannot take yet ("0") keeps its old
    // value, and the box says nothing of it: its own line edit does, and the
    // plan line must not show the old value as if it were chosen.
    for (QAbstractSpinBox* box :
         {static_cast<QAbstractSpinBox*>(every_pages), static_cast<QAbstractSpinBox*>(size_mb)})
        if (auto* edit = box->findChild<QLineEdit*>())
            connect(edit, &QLineEdit::textChanged, this, &PlanChooser::refresh);
    connect(bookmark_level, qOverload<int>(&QSpinBox::valueChanged), this, &PlanChooser::refresh);
    connect(ranges_text, &QLineEdit::textChanged, this, &PlanChooser::refresh);
    connect(pattern_text, &QLineEdit::textChanged, this, &PlanChooser::refresh);
    // Enter looks for the pattern without waiting for the pause.
    connect(pattern_text, &QLineEdit::returnPressed, this, &PlanChooser::search_now);
    connect(size_mb, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PlanChooser::refresh);
}

// The search has to be dropped here explicitly: refresh() compares only the choice, so with the
// same kind and value it would keep a result found in the previous file. The final set_bookmarks()
// call also runs refresh(), which is why there is no separate call. The old plan is cleared first,
// so listeners to the signals sent on the way do not read it.
void PlanChooser::set_subject(int files, std::optional<int> pages, const std::string& base) {
    files_ = files;
    pages_ = pages;
    base_ = base;
    plan_.reset();
    // What was found was found in another file.
    drop_search();
    // The page strip needs exactly one file with a known, positive page count. When that no longer
    // holds, the button is unchecked as well as disabled, because disabling alone would leave an
    // open strip showing.
    const bool one_file = files == 1 && pages && *pages > 0;
    if (!one_file) btn_show_pages_->setChecked(false);
    btn_show_pages_->setEnabled(one_file);
    // A greyed-out button says why.
    btn_show_pages_->setToolTip(one_file    ? text::show_pages_tooltip()
                                : files > 1 ? text::show_pages_several()
                                            : text::show_pages_no_count());
    // Several files are planned each when its turn comes; their bookmarks
    // are not read ahead.
    set_bookmarks(std::nullopt);
}

void PlanChooser::set_bookmarks(std::optional<std::vector<Bookmark>> bookmarks) {
    bookmarks_ = std::move(bookmarks);
    auto* model = qobject_cast<QStandardItemModel*>(plan_kind->model());
    QStandardItem* item = model ? model->item(kBookmarksIndex) : nullptr;
    const int deepest = bookmarks_ ? deepest_usable_level(*bookmarks_) : 0;
    // True only when the list has been read for a single file and no bookmark in it leads to a
    // page. An unread list also gives a depth of 0, but must not grey the item out, since nothing
    // is known yet.
    const bool none = files_ == 1 && bookmarks_ && deepest == 0;
    if (item) {
        item->setEnabled(!none);
        item->setText(none ? text::kind_bookmarks_none() : text::kind_bookmarks());
    }
    {
        // Lowering the maximum may clamp the current value and emit valueChanged, for example from
        // 5 to 2 when the deepest level is 2. Blocking that signal leaves one rebuild, the
        // refresh() at the end, instead of two.
        const QSignalBlocker quiet(bookmark_level);
        // For one file whose bookmarks are read, the limit is the deepest usable level, but at
        // least 1 so the range stays valid. For several files or an unread list it is 9.
        bookmark_level->setMaximum(std::max(1, files_ == 1 && bookmarks_ ? deepest : 9));
    }
    refresh();
}

PlanOptions PlanChooser::options() const {
    PlanOptions options;
    options.kind = static_cast<PlanKind>(plan_kind->currentData().toInt());
    switch (options.kind) {
        case PlanKind::Every:
            options.value = std::to_string(every_pages->value());
            break;
        case PlanKind::Bookmarks:
            options.value = std::to_string(bookmark_level->value());
            break;
        case PlanKind::Ranges:
            options.value = ranges_text->text().toStdString();
            break;
        case PlanKind::AtText:
            options.value = pattern_text->text().toStdString();
            break;
        case PlanKind::MaxSize:
            // Megabytes of 1,000,000 bytes: parts under the limit are then
            // under it whichever megabyte the person meant.
            options.value = std::to_string(std::llround(size_mb->value() * 1e6));
            break;
        // At is not among kKinds, so the combo box does not yield it; the other two kinds carry no
        // value.
        case PlanKind::At:
        case PlanKind::AtBlank:
        case PlanKind::Pages:
            break;
    }
    return options;
}

QString PlanChooser::plan_text() const { return plan_line->text(); }

void PlanChooser::clear_ranges() { ranges_text->clear(); }

// Both setters emit only when something really changes, so the closing refresh() covers the case
// where the kind and text were already these. A call that changes both rebuilds the plan three
// times and emits plan_changed each time.
void PlanChooser::set_ranges_text(const QString& text) {
    plan_kind->setCurrentIndex(plan_kind->findData(static_cast<int>(PlanKind::Ranges)));
    ranges_text->setText(text);
    refresh();
}

QString PlanChooser::size_text() const {
    // Twelve significant digits are enough for the box's whole range at one decimal without
    // switching to exponent form, and the 'g' format drops a trailing zero: 10.0 reads as 10, 12.5
    // stays 12.5.
    return QLocale().toString(size_mb->value(), 'g', 12) + text::megabytes_suffix();
}

// Starts from "no plan, not valid, no field marked", so a branch that returns early leaves the
// choice unsplittable unless it sets valid_ itself. Each path through it emits plan_changed once
// at its end, after plan_, valid_ and the plan line agree.
void PlanChooser::refresh() {
    const PlanOptions chosen = options();
    plan_.reset();
    valid_ = false;
    mark_field(chosen.kind, false);
    // Typing a further letter of a pattern makes the choices differ, so the old search goes and a
    // new one is begun below. A refresh for another reason, such as bookmarks arriving, leaves the
    // search and its result in place.
    if (!same_choice(chosen, search_.options)) drop_search();
    const QAbstractSpinBox* typed = chosen.kind == PlanKind::Every
                                        ? static_cast<QAbstractSpinBox*>(every_pages)
                                    : chosen.kind == PlanKind::MaxSize
                                        ? static_cast<QAbstractSpinBox*>(size_mb)
                                        : nullptr;
    // A spin box with unacceptable text still reports its last good value, so options() alone
    // cannot reveal the problem.
    if (typed && !typed->hasAcceptableInput()) {
        show_line(chosen.kind == PlanKind::Every ? text::type_pages_per_part() : text::type_largest_size(),
                  true);
        emit plan_changed();
        return;
    }
    if (chosen.kind == PlanKind::Ranges && ranges_text->text().trimmed().isEmpty()) {
        show_line(text::type_ranges(), false);
        emit plan_changed();
        return;
    }
    // Not trimmed, unlike the ranges: a pattern made of spaces counts as a pattern.
    if (chosen.kind == PlanKind::AtText && pattern_text->text().isEmpty()) {
        show_line(text::type_pattern(), false);
        emit plan_changed();
        return;
    }
    try {
        check_plan_options(chosen);
        // Several files get a description in words and no plan; valid_ then rests on
        // check_plan_options() accepting the value.
        if (files_ > 1) {
            QString each;
            switch (chosen.kind) {
                case PlanKind::Every:
                    each = text::each_every(every_pages->value());
                    break;
                case PlanKind::Bookmarks:
                    each = text::each_bookmarks(bookmark_level->value());
                    break;
                case PlanKind::Ranges:
                    each = text::each_ranges(ranges_text->text().trimmed());
                    break;
                case PlanKind::MaxSize:
                    each = text::each_size(size_text());
                    break;
                case PlanKind::AtBlank:
                    each = text::each_blank();
                    break;
                case PlanKind::AtText:
                    each = text::each_text(pattern_text->text());
                    break;
                default:
                    each = text::each_pages();
                    break;
            }
            show_line(text::each_file_into(each), false);
        } else if (chosen.kind == PlanKind::MaxSize) {
            show_line(text::size_plan(size_text()), false);
        } else if (!pages_) {
            // Without a page count no plan can be made, yet the choice still becomes valid below,
            // because its value passed the check. With no file at all the line is empty, so
            // valid() speaks of the choice and not of there being something to split.
            show_line(files_ == 1 ? text::plan_after_password() : QString(), false);
        } else if (searched(chosen.kind)) {
            // Only the None state starts a search. Found, Failed and Stopped persist across
            // refreshes, otherwise the refresh() that shows a result would set off the same search
            // again.
            if (search_.state == Search::State::None) begin_search(chosen);
            valid_ = show_search();
            emit plan_changed();
            return;
        } else if (chosen.kind == PlanKind::Bookmarks && !bookmarks_) {
            show_line(text::reading_bookmarks(), false);
            emit plan_changed();
            return;  // not yet known: no split until it is
        } else {
            // Bookmarks not read yet are passed as an empty list; the branch above has already
            // turned away the kind that depends on them. If this throws, plan_ stays empty from
            // the reset at the top.
            plan_ = make_split_plan(chosen, *pages_, base_, bookmarks_ ? *bookmarks_ : std::vector<Bookmark>());
            show_line(files_line(*plan_), false);
        }
        valid_ = true;
    } catch (const PlanError& e) {
        show_line(sentence(QString::fromStdString(e.what())), true);
        // Must come after show_line(), because mark_field() copies the plan line's text into the
        // field's accessible description.
        mark_field(chosen.kind, true);
    }
    emit plan_changed();
}

void PlanChooser::begin_search(const PlanOptions& chosen) {
    drop_search();
    search_.options = chosen;
    // A kind chosen is looked for at once; a pattern once its typing pauses.
    if (chosen.kind == PlanKind::AtBlank) {
        // Set before the signal goes out: the set_search_ methods ignore reports in any state but
        // Running, so an answer given directly from a connected slot would otherwise be lost.
        search_.state = Search::State::Running;
        emit search_requested(chosen);
    } else {
        search_.state = Search::State::Waiting;
        search_delay->start();
    }
}

void PlanChooser::run_search() {
    // Both the timer and the Enter key lead here. The test makes Enter harmless when a search is
    // already running, finished or stopped. No refresh is needed afterwards, since Waiting and
    // Running look the same in the plan line.
    if (search_.state != Search::State::Waiting) return;
    search_delay->stop();
    search_.state = Search::State::Running;
    emit search_requested(search_.options);
}

void PlanChooser::search_now() { run_search(); }

void PlanChooser::drop_search() {
    search_delay->stop();
    // Noted before the state is wiped. A search that was only waiting was never requested, so
    // there is nothing to cancel, and the signal is sent last so that listeners find the search
    // already gone.
    const bool going = search_.state == Search::State::Running;
    search_ = Search{};
    btn_search->hide();
    if (going) emit search_cancelled();
}

bool PlanChooser::search_waiting() const { return search_.state == Search::State::Waiting; }

bool PlanChooser::searching() const {
    return search_.state == Search::State::Waiting || search_.state == Search::State::Running;
}

bool PlanChooser::stop_search() {
    if (!searching()) return false;
    search_delay->stop();
    const bool going = search_.state == Search::State::Running;
    // The options are kept along with the new state, so refresh() sees the same choice, does not
    // drop the search, and lets show_search() report it as stopped and splittable.
    search_.state = Search::State::Stopped;
    if (going) emit search_cancelled();
    refresh();
    return true;
}

void PlanChooser::set_search_progress(int percent) {
    if (search_.state != Search::State::Running) return;
    search_.percent = percent;
    // Redraws the line without a full refresh(): neither the plan nor the validity changes while a
    // search runs, so plan_changed is not emitted.
    show_search();
}

void PlanChooser::set_search_found(const SplitPlan& plan) {
    if (search_.state != Search::State::Running) return;
    search_.state = Search::State::Found;
    // Kept here as well as in plan_, because each refresh() empties plan_ and show_search() fills
    // it again from this copy.
    search_.plan = plan;
    refresh();
}

void PlanChooser::set_search_failed(const QString& message) {
    if (search_.state != Search::State::Running) return;
    search_.state = Search::State::Failed;
    search_.error = sentence(message);
    refresh();
}

// The result becomes valid_ in refresh(): true for Found and Stopped, false while waiting or
// running and after a failure. Found also sets plan_, whereas Stopped is valid with no plan.
bool PlanChooser::show_search() {
    using State = Search::State;
    const State state = search_.state;
    btn_search->setVisible(state == State::Waiting || state == State::Running || state == State::Stopped);
    btn_search->setText(state == State::Stopped ? text::search_again_button() : text::stop_search_button());
    btn_search->setToolTip(state == State::Stopped ? QString() : text::stop_search_tooltip());
    switch (state) {
        case State::Found: {
            plan_ = search_.plan;
            QStringList lines{files_line(*plan_)};
            if (plan_->kind == PlanKind::AtBlank) lines << text::blank_left_out(plan_->blank_pages);
            if (plan_->kind == PlanKind::AtText) lines << text::found_on(pages_of(plan_->matches));
            // The line quotes the first warning and passes on how many remain: three warnings give
            // the first one and the number 2.
            if (!plan_->warnings.empty())
                lines << text::search_warning(sentence(QString::fromStdString(plan_->warnings.front())),
                                              static_cast<int>(plan_->warnings.size()) - 1);
            show_line(lines.join(QLatin1Char('\n')), false);
            return true;
        }
        case State::Failed:
            show_line(search_.error, true);
            return false;
        case State::Stopped:
            show_line(text::search_stopped(), false);
            return true;
        default: {
            const QString looking = search_.options.kind == PlanKind::AtText
                                        ? text::looking_for_text(
                                              QString::fromStdString(search_.options.value))
                                        : text::looking_for_blank();
            // A negative percentage means no progress has been reported, so the number is left
            // out; 0 is a real report and is shown.
            show_line(search_.percent < 0 ? looking : text::looking_percent(looking, search_.percent), false);
            return false;
        }
    }
}

void PlanChooser::show_line(const QString& text, bool error) {
    plan_line->setText(text);
    plan_line->setStyleSheet(style::own(plan_line, error ? style::plan_error() : style::plan_line()));
}

void PlanChooser::mark_field(PlanKind kind, bool bad) {
    for (QLineEdit* field : {ranges_text, pattern_text}) {
        // Kinds without a line field compare against nullptr, so neither field is marked. Going
        // through both fields each time also clears a mark left on the other one: a bad range
        // marks ranges_text and resets pattern_text.
        const bool marked = bad && field == (kind == PlanKind::Ranges   ? ranges_text
                                             : kind == PlanKind::AtText ? pattern_text
                                                                        : nullptr);
        field->setStyleSheet(marked ? style::bad_field(field) : QString());
        field->setAccessibleDescription(marked ? plan_line->text() : QString());
    }
}

}  // namespace quirewell
