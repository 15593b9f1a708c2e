#pragma once

#include <QLabel>
#include <QString>

namespace quirewell {

// The plan chooser's plan line: plain text that takes as many lines as the
// width it is given needs, and that never breaks a file name at one of its
// hyphens ("my-book_pages_1-10.pdf" stays on one line). text() is the plan
// as written; only the picture and the height keep the names whole.
class PlanLine : public QLabel {
public:
    explicit PlanLine(QWidget* parent = nullptr);

    // The text as laid out: a word joiner after each hyphen, which a line
    // is never broken at and which takes no room.
    QString shown_text() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int text_flags() const;
};

}  // namespace quirewell
