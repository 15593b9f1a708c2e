#pragma once

#include <QString>

class QLabel;
class QWidget;

// Every look of the window in one place: the style sheets of its widgets and
// the width its content keeps.
namespace quirewell::style {

// The content's widest: wider, the buttons stretch into long bars with the
// text lost in the middle.
constexpr int kContentWidth = 760;
// The smallest window, as it shows without a file; the margin around the
// content (and around the page strip, which takes the window's width).
constexpr int kMinimumWidth = 550;
constexpr int kMinimumHeight = 380;
constexpr int kMargin = 20;
// The space between two rows, and between them and the edge on a screen
// too short for the rows at their usual distance.
constexpr int kSpacing = 15;
constexpr int kCompactSpacing = 6;

QString heading();
QString footer();

// The drop area without a file, with one, and the declarations added while a
// file is dragged over the window (later declarations win, so only border
// colour and background change).
QString file_idle();
QString file_selected();
QString drop_highlight();

QString status();

// The plan row: its caption, the plan line as it shows a plan and as it
// says what is wrong, and a field whose value is wrong (a red border).
QString plan_caption();
QString plan_line();
QString plan_error();
QString bad_field(const QWidget* field);

// `declarations` given to `label` alone, by its object name: a tooltip takes
// the style of the widget it is shown for, and declarations without a
// selector would give it the drop area's border and padding or the status
// line's bold red.
QString own(const QLabel* label, const QString& declarations);

// The buttons: each base rule is the button's own style as it always was;
// hover, pressed, disabled and focus looks follow in the same colours.
QString select_button();
QString split_button();
QString stop_button();
QString show_pages_button();

}  // namespace quirewell::style
