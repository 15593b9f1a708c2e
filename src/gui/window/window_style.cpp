/*
 * The window's style sheets are built here as strings in two forms: bare declarations, which apply
 * to the widget they are set on, and whole rules with selectors. Each button's look passes through
 * button(), which adds its state rules to a base, while own() wraps bare declarations into a rule
 * for one label. Nothing is stored between calls.
 */
#include "window/window_style.h"

#include <QLabel>
#include <QWidget>

namespace quirewell::style {

namespace {

// A button's look: `base` for every state, then hover, pressed, disabled and
// focus looks. The focus frame takes its 2 pixels from the padding, so the
// button keeps its size.
QString button(const QString& base, const QString& hover, const QString& pressed, const QString& disabled,
               int padding) {
    // These selectors weigh the same, so the later rule wins: pressed must follow hover, because a
    // pressed button is usually hovered too, and disabled comes last.
    return QStringLiteral(
               "QPushButton { %1 } "
               "QPushButton:hover { background-color: %2; } "
               "QPushButton:pressed { background-color: %3; } "
               "QPushButton:focus { border: 2px solid #2c3e50; padding: %5px; outline: none; } "
               "QPushButton:disabled { background-color: %4; color: #f4f6f6; }")
        .arg(base, hover, pressed, disabled, QString::number(padding - 2));
}

}  // namespace

QString heading() { return QStringLiteral("font-size: 20px; font-weight: bold; color: #2c3e50;"); }

QString footer() { return QStringLiteral("font-size: 11px; color: #95a5a6; padding-top: 5px;"); }

QString file_idle() {
    return QStringLiteral(
        "border: 2px dashed #e74c3c; border-radius: 10px; padding: 25px; font-size: 14px; "
        "background: #fdf2e9; color: #7f8c8d;");
}

QString file_selected() {
    return QStringLiteral(
        "border: 2px solid #e74c3c; border-radius: 10px; padding: 20px; font-size: 14px; "
        "background: #fdf2e9; color: #2c3e50; font-weight: bold;");
}

// The leading space and the closing semicolons of file_idle() and file_selected() let this be
// appended to either.
QString drop_highlight() { return QStringLiteral(" border-color: #27ae60; background: #eafaf1;"); }

QString status() { return QStringLiteral("font-size: 13px; font-weight: bold; color: #c0392b;"); }

QString plan_caption() { return QStringLiteral("font-size: 13px; font-weight: bold; color: #2c3e50;"); }

QString plan_line() { return QStringLiteral("font-size: 12px; color: #7f8c8d;"); }

QString plan_error() { return QStringLiteral("font-size: 12px; font-weight: bold; color: #c0392b;"); }

// The field needs an object name, since the selector is built from it; the border then stays off
// its child widgets.
QString bad_field(const QWidget* field) {
    return QStringLiteral("#%1 { border: 2px solid #c0392b; border-radius: 3px; padding: 1px 3px; }")
        .arg(field->objectName());
}

// For a label named "note", "color: red;" becomes "QLabel#note { color: red; }". The declarations
// must come without a selector or braces of their own.
QString own(const QLabel* label, const QString& declarations) {
    return QStringLiteral("QLabel#%1 { %2 }").arg(label->objectName(), declarations);
}

// The last argument repeats the padding in the base: 10 gives 8 pixels plus the 2 of the focus
// border. Change both together.
QString select_button() {
    return button(QStringLiteral("background-color: #e67e22; color: white; padding: 10px; "
                                 "border-radius: 5px; font-size: 14px; font-weight: bold;"),
                  QStringLiteral("#eb984e"), QStringLiteral("#ca6f1e"), QStringLiteral("#d6c7b8"), 10);
}

QString split_button() {
    return button(QStringLiteral("background-color: #e74c3c; color: white; padding: 12px; "
                                 "border-radius: 6px; font-size: 16px; font-weight: bold;"),
                  QStringLiteral("#ec7063"), QStringLiteral("#c0392b"), QStringLiteral("#d9c2bf"), 12);
}

QString stop_button() {
    return button(QStringLiteral("background-color: #7f8c8d; color: white; padding: 5px; "
                                 "border-radius: 5px; font-size: 13px; font-weight: bold; "
                                 "min-width: 70px;"),
                  QStringLiteral("#95a5a6"), QStringLiteral("#616a6b"), QStringLiteral("#c8cfd0"), 5);
}

// The checked rule comes after those from button(), so a checked button keeps this background
// while hovered, pressed or disabled.
QString show_pages_button() {
    return button(QStringLiteral("background-color: #95a5a6; color: white; padding: 5px; "
                                 "border-radius: 5px; font-size: 12px; font-weight: bold; min-width: 90px;"),
                  QStringLiteral("#7f8c8d"), QStringLiteral("#616a6b"), QStringLiteral("#d5dbdb"), 5) +
           QStringLiteral(" QPushButton:checked { background-color: #5d6d7e; }");
}

}  // namespace quirewell::style
