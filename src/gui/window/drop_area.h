#pragma once

#include <QLabel>
#include <QString>

class QMouseEvent;
class QResizeEvent;
class QShowEvent;

namespace quirewell {

// The window's drop area: it invites a drop or a click, then shows the
// chosen file ("Selected File: <name>" over a line of detail), its name
// elided in the middle to fit whatever width the window gives; the detail
// (what is wrong with the file) wraps rather than lose its words, and only
// a name in it too long for a line is elided. It lights up
// while a PDF is dragged over the window. It only shows; what is selected is
// the window's business.
class DropArea : public QLabel {
    Q_OBJECT

public:
    explicit DropArea(QWidget* parent = nullptr);

    // Shows `path` over `detail` (the page count, or what is wrong with the
    // file), in the look of a chosen file; the whole path is the tooltip.
    void show_file(const QString& path, const QString& detail);
    // Shows several files: `summary` ("3 files selected (412 pages)") over
    // `detail`, in the look of a chosen file, with `tooltip`.
    void show_summary(const QString& summary, const QString& detail, const QString& tooltip);
    // The look of a drop that will be accepted, on top of the current one.
    void set_highlight(bool on);
    // Whether a click browses (and the pointer says so).
    void set_clickable(bool on);

signals:
    // A left click inside the area, while it is clickable.
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh_text();
    void apply_look();

    QString path_;  // empty until a file is shown
    QString summary_;  // instead of the file's name, for several files
    QString detail_;
    QString tooltip_;  // with the detail added when a word of it is elided
    QString look_;  // the style without a drag over the window
    bool highlighted_ = false;
    bool clickable_ = true;
};

}  // namespace quirewell
