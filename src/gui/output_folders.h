#pragma once

#include <QString>
#include <QStringList>

// The folders a window split writes into: whether one can be written, a new
// one beside it, and the files an earlier split left there.
namespace quirewell {

// Whether the folder `dir` could be written into, or created and then
// written into. access() asks the kernel, so ACLs, read-only mounts and
// root's rights all count.
bool can_write_folder(const QString& dir);

// "<dir> (2)", "<dir> (3)"...: the first that does not exist.
QString new_folder_beside(const QString& dir);

// The files in `dir` that an earlier split of the document `input` of
// `pages` pages could have written: its page files, its parts of page
// ranges ("<base>_pages_<first>-<last>.pdf"), and the files named in
// `also`. `only_pages` is set to whether they are all page files.
QStringList earlier_split_files(const QString& dir, const QString& input, int pages, const QStringList& also,
                                bool* only_pages);

// Removes `names` from `dir`; false, with the reason in `error`, at the
// first that cannot be removed.
bool remove_files(const QString& dir, const QStringList& names, QString* error);

}  // namespace quirewell
