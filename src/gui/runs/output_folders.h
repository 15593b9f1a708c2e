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

// "<dir> (2)", "<dir> (3)"...: the first that does not exist and is none
// of the folders in `taken` (those given to the other files of a queue),
// letter case aside (see name_key()).
QString new_folder_beside(const QString& dir, const QStringList& taken = {});

// "<dir> (<n>)", its last part kept within kMaxFileNameBytes: a long name is
// cut at the end of a UTF-8 character, before its "_split" when it has one
// ("<base>_split (2)").
QString numbered_folder(const QString& dir, int n);

// The key file and folder names are compared by where letter case does not
// count, as the engine folds it (case_fold()): "Été", "été" and "ÉTÉ" are one.
QString name_key(const QString& name);

// The same text for every way of writing the folder `dir`, whether or not
// it exists: "." and "..", a doubled '/' and symbolic links along the way are
// seen through. Two folders are one when their keys are equal.
QString folder_key(const QString& dir);

// The first of `names` in `dir` that is the file `input` itself: the same
// name, a hard link or a symbolic link to it. "" when none is.
QString name_of_input(const QString& dir, const QStringList& names, const QString& input);

// The files in `dir` that an earlier split of the document `input` of
// `pages` pages could have written: its page files, its parts of page
// ranges ("<base>_pages_<first>-<last>.pdf"), and the files named in
// `also`, letter case aside ("Book_page_1.pdf" for book.pdf): on a file
// system that ignores it, the split would write over them. `only_pages` is set to whether they are all page
// files.
QStringList earlier_split_files(const QString& dir, const QString& input, int pages, const QStringList& also,
                                bool* only_pages);

// Why a split of `input` into `dir` is refused: the file `name` there is
// the input itself, which the split would replace or remove.
QString input_clash_text(const QString& input, const QString& dir, const QString& name);

// Removes `names` from `dir`; false, with the reason in `error`, at the
// first that cannot be removed. Nothing is removed when one of them is the
// file `input` itself (see name_of_input()).
bool remove_files(const QString& dir, const QStringList& names, const QString& input, QString* error);

}  // namespace quirewell
