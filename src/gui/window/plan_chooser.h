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

namespace quirewell {

// How the selected files are cut: one row, "Split into:" with a choice of
// kind and the value that kind needs, and under it one line that shows the
// plan before anything runs ("12 files: report_pages_1-10.pdf …
// report_pages_111-115.pdf") or says what is wrong with the value. The plan
// is the engine's own (make_split_plan()), so the window and the console
// always agree; it is rebuilt on every change, which takes well under a
// millisecond per hundred parts.
//
// Below the plan line sit the "Show pages" button and the place the page
// strip goes into (strip_slot()), hidden until the button is pressed.
class PlanChooser : public QWidget {
    Q_OBJECT

public:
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

    // The place for the page strip, under the "Show pages" button: empty and
    // hidden; the button shows and hides it.
    QWidget* strip_slot() const { return strip_slot_; }
    QPushButton* show_pages_button() const { return btn_show_pages_; }

signals:
    // The choice, its value or the plan changed.
    void plan_changed();
    // The strip's place was shown or hidden.
    void strip_toggled(bool shown);

private:
    // Every change of the plan's kind or value makes the plan again.
    void connect_values();
    void refresh();
    void show_line(const QString& text, bool error);
    void mark_ranges(bool bad);
    QString size_text() const;

    QComboBox* plan_kind = nullptr;
    QStackedWidget* values = nullptr;
    QSpinBox* every_pages = nullptr;
    QSpinBox* bookmark_level = nullptr;
    QLineEdit* ranges_text = nullptr;
    QDoubleSpinBox* size_mb = nullptr;
    QLabel* plan_line = nullptr;
    QPushButton* btn_show_pages_ = nullptr;
    QWidget* strip_slot_ = nullptr;

    int files_ = 0;
    std::optional<int> pages_;
    std::string base_;
    std::optional<std::vector<Bookmark>> bookmarks_;
    std::optional<SplitPlan> plan_;
    bool valid_ = false;
};

}  // namespace quirewell
