#include "core/savefile.h"

#include "core/errors.h"

#include <QSaveFile>

void SaveFileAtomically(const QString &FileName, const QByteArray &Bytes) {
    QSaveFile File(FileName);
    // Unbuffered, so that a short write (a full disk) shows here: a buffered flush at commit
    // can lose it and rename a truncated file over the old one.
    const bool Written = File.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                         File.write(Bytes) == Bytes.size() && File.commit();
    if (!Written)
        throw Exception(QStringLiteral("Не удалось записать файл \"%1\": %2")
                            .arg(FileName, File.errorString()));
}
