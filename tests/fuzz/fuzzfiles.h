#pragma once

// For the targets whose parsers read files: a folder of the run's own, removed when the run
// ends, and the input written where a loader expects its file.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string_view>

inline QString FuzzFolder() {
    static const QTemporaryDir Folder(QDir::temp().filePath(QStringLiteral("kalibra-fuzz-XXXXXX")));
    return Folder.path();
}

// False when the file could not be written.
inline bool WriteFuzzFile(const QString &Path, std::string_view Bytes) {
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return File.write(Bytes.data(), static_cast<qint64>(Bytes.size())) ==
           static_cast<qint64>(Bytes.size());
}
