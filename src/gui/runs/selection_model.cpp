/*
 * Rebuilds the file list from plain paths and derives totals and problem lines from it. The sums
 * go by an empty `problem`, so a freshly selected file counts as splittable until a check fills
 * that in.
 */
#include "runs/selection_model.h"

#include <QFileInfo>

#include "dialogs/window_texts.h"

namespace quirewell {

void SelectionModel::select(const QStringList& paths) {
    files_.clear();
    for (const QString& path : paths) {
        SelectedFile file;
        file.path = path;
        files_.push_back(std::move(file));
    }
}

int SelectionModel::splittable() const {
    int count = 0;
    for (const SelectedFile& file : files_) count += file.splittable() ? 1 : 0;
    return count;
}

int SelectionModel::splittable_pages() const {
    int pages = 0;
    // A splittable file with no known count adds nothing: 3, unknown and 5 give 8.
    for (const SelectedFile& file : files_)
        if (file.splittable() && file.page_count) pages += *file.page_count;
    return pages;
}

QStringList SelectionModel::problems() const {
    QStringList lines;
    for (const SelectedFile& file : files_)
        if (!file.splittable()) lines << text::named(QFileInfo(file.path).fileName(), file.problem);
    return lines;
}

}  // namespace quirewell
