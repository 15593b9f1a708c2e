#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "quirewell/split_plan.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;

namespace quirewell {

// How the selected files are cut: one row, "Split into:" with a choice of
// kind and the value that kind needs, and under it one line that shows the
// plan before anything runs ("12 files: report_pages_1-10.pdf …
// report_pages_111-115.pdf") or says what is wrong with the value. The plan
// is the engine's own (make_split_plan()), so the window and the console
// always agree; it is rebuilt on every change, which takes well under a
// millisecond per hundred parts.
//
// Splitting at blank pages or where a text appears needs every page looked
// through first. The chooser asks for that search (search_requested()), the
// window runs it off its thread and hands back its progress and what it
// found; until then the plan line says how far it is, beside a Stop button,
// and nothing can be split. A pattern being typed is looked for once the
// typing pauses (kSearchDelayMs). Any change of the file or the choice drops
// the search going (search_cancelled()), so what a search finds is only
// ever shown for the choice it was made for.
//
// Below the plan line sit the "Show pages" button and the place the page
// strip goes into (strip_slot()), hidden until the button is pressed.
class PlanChooser : public QWidget {
    Q_OBJECT

public:
    // How long the typing of a pattern must pause before it is looked for.
    static constexpr int kSearchDelayMs = 400;

    explicit PlanChooser(QWidget* parent = nullptr);

    // What the plan is for: `files` files (0: none that can be split); for
    // one file, its page count when known and its base name (as the engine
    // names the parts after it, in the file system's bytes).
    void set_subject(int files, std::optional<int> pages, const std::string& base);
    // The bookmarks of the one file: nothing while they are being read.
    void set_bookmarks(std::optional<std::vector<Bookmark>> bookmarks);
    const std::optional<std::vector<Bookmark>>& bookmarks() const { return bookmarks_; }

    // The choice as the engine takes it.
    PlanOptions options() const;
    // Whether the choice can be split: its value is good and, for one file,
    // a plan could be made from it.
    bool valid() const { return valid_; }
    // The plan of the one file, when it is known before the split (every
    // kind but parts under a size).
    const std::optional<SplitPlan>& plan() const { return plan_; }
    // The plan line as shown.
    QString plan_text() const;

    // Chooses page ranges and puts `text` into their field.
    void set_ranges_text(const QString& text);
    // Empties the page ranges typed: they were for another file.
    void clear_ranges();

    // What the search asked for says: how far it is (a percentage of the
    // pages), the plan it found, or why it found none (the engine's
    // message: every page blank, no page matching...). Ignored when no
    // search is going.
    void set_search_progress(int percent);
    void set_search_found(const SplitPlan& plan);
    void set_search_failed(const QString& message);
    // Stops the search going, or about to start; the choice can then be
    // split without its plan. False when none was going.
    bool stop_search();
    // Starts at once the search that waits for the typing to pause.
    void search_now();
    // A search is waiting for the typing to pause, or going.
    bool search_waiting() const;
    bool searching() const;

    // The place for the page strip, under the "Show pages" button: empty and
    // hidden; the button shows and hides it.
    QWidget* strip_slot() const { return strip_slot_; }
    QPushButton* show_pages_button() const { return btn_show_pages_; }

signals:
    // The choice, its value or the plan changed.
    void plan_changed();
    // The strip's place was shown or hidden.
    void strip_toggled(bool shown);
    // The pages of the one file are to be looked through for `options`;
    // any search before is no longer wanted.
    void search_requested(const quirewell::PlanOptions& options);
    // The search going is no longer wanted: nothing it finds is taken.
    void search_cancelled();

private:
    // Every change of the plan's kind or value makes the plan again.
    void connect_values();
    void refresh();
    void show_line(const QString& text, bool error);
    // Gives the field of `kind`'s value, when it has one, a red border and
    // the plan line as its description while `bad`; clears the other's.
    void mark_field(PlanKind kind, bool bad);
    QString size_text() const;
    // The search for the one file: started afresh for a new choice, shown
    // in the plan line as it goes and once it ends.
    void begin_search(const PlanOptions& chosen);
    void drop_search();
    void run_search();
    // Shows the search's state; returns whether the choice can be split.
    bool show_search();

    QComboBox* plan_kind = nullptr;
    QStackedWidget* values = nullptr;
    QSpinBox* every_pages = nullptr;
    QSpinBox* bookmark_level = nullptr;
    QLineEdit* ranges_text = nullptr;
    QLineEdit* pattern_text = nullptr;
    QDoubleSpinBox* size_mb = nullptr;
    QLabel* plan_line = nullptr;
    // Beside the plan line while a search goes (Stop), or once stopped
    // (Look Again).
    QPushButton* btn_search = nullptr;
    QTimer* search_delay = nullptr;
    QPushButton* btn_show_pages_ = nullptr;
    QWidget* strip_slot_ = nullptr;

    int files_ = 0;
    std::optional<int> pages_;
    std::string base_;
    std::optional<std::vector<Bookmark>> bookmarks_;
    std::optional<SplitPlan> plan_;
    bool valid_ = false;

    // The search for the one file, and what it said.
    struct Search {
        enum class State { None, Waiting, Running, Found, Failed, Stopped };
        State state = State::None;
        PlanOptions options;            // what it looks for
        int percent = -1;               // of the pages looked through; -1: not said yet
        std::optional<SplitPlan> plan;  // Found
        QString error;                  // Failed
    };
    Search search_;
};

}  // namespace quirewell
