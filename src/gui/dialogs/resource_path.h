#pragma once

#include <QString>

namespace quirewell {

// The folder the window's files (the icon) are read from, for a program whose
// own file is in `program_dir`: that folder itself when app_icon.ico is next to
// the program (the build tree, or a program folder copied as a whole), else
// `program_dir`/../share/quirewell (an installed layout such as /usr/bin and
// /usr/share/quirewell). Always absolute and cleaned.
QString resource_dir_for(const QString& program_dir);

// The folder holding the running program's own file, absolute.
QString program_dir();

// resource_dir_for(program_dir()) joined with `relative_path`. Does not check
// that the result exists.
QString get_resource_path(const QString& relative_path);

}  // namespace quirewell
