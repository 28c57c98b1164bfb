#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file with Bytes through a temporary file in the same folder renamed over it, so
// that a reader, a crash or a full disk sees the old file or the new one, never a part. Raises
// an Exception naming the file when it cannot be written; the old file then stays as it was.
void SaveFileAtomically(const QString &FileName, const QByteArray &Bytes);
