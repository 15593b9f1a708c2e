#pragma once

#include <QFile>
#include <QString>
#include <string>

namespace quirewell {

// The engine takes and returns paths as the bytes the file system uses; the
// window holds them as QString. These convert with the file-name encoding Qt
// uses for the platform (UTF-8 here), so a path survives the round trip.
inline std::string to_native_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

inline QString from_native_path(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace quirewell
