#include "reports/logreport.h"

#include "core/appparams.h"
#include "core/errors.h"
#include "core/savefile.h"
#include "reports/serialworkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {

const QString MutexName = QStringLiteral("KalibraLogReport");
constexpr qsizetype MaxNamePartLength = 100;

QString Today(const QDateTime &Now) {
    return Now.date().toString(QStringLiteral("yyyy.MM.dd"));
}

QString TimeStamp(const QDateTime &Now) {
    return Now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString InFolder(const QString &Folder, const QString &Name) {
    return QDir(Folder).filePath(Name);
}

QByteArray ReadWhole(const QString &FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                            .arg(FileName, File.errorString()));
    QByteArray Bytes = File.readAll();
    if (File.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                            .arg(FileName, File.errorString()));
    return Bytes;
}

xls::Workbook ReadWorkbook(const QString &FileName) {
    const QByteArray Bytes = ReadWhole(FileName);
    xls::ParseResult Result =
        xls::ParseWorkbook(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())));
    if (!Result.Ok())
        throw Exception(QStringLiteral("Файл \"%1\" не удалось прочитать как книгу Excel (%2). "
                                       "Файл оставлен как есть.")
                            .arg(FileName, QString::fromStdString(Result.Error)));
    return std::move(Result.Book);
}

QByteArray WorkbookBytes(const xls::Workbook &Book, const QString &FileName) {
    try {
        const std::string Bytes = xls::WriteWorkbook(Book);
        return QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
    } catch (const std::invalid_argument &E) {
        throw Exception(QStringLiteral("Книгу \"%1\" не удалось записать заново (%2). "
                                       "Файл оставлен как есть.")
                            .arg(FileName, QString::fromUtf8(E.what())));
    }
}

} // namespace

TLogReport::TLogReport()
    : FFileName(QStringLiteral("Report_") + Today(QDateTime::currentDateTime()) +
                QStringLiteral(".txt"))
    , FFilePath(GetAppFolder() + QStringLiteral("Reports"))
    , FLock(MutexName)
    , FClock([] { return QDateTime::currentDateTime(); })
    , FLogger(QStringLiteral("TLogReport")) {}

TLogReport::~TLogReport() {
    CloseFile();
}

template <class TStep>
void TLogReport::Locked(const QString &What, TStep Step) {
    try {
        const TMutexHolder Holder(
            FLock, FLockTimeout,
            QStringLiteral("%1: отчет занят другой копией программы").arg(What));
        Step();
    } catch (const Exception &E) {
        FLogger.Error(E.Message());
        throw;
    }
}

void TLogReport::AddLine(const QString &Data) {
    std::lock_guard Guard(FGuard);
    const QDateTime Now = FClock();
    Locked(QStringLiteral("Строка \"%1\" не записана в отчет").arg(Data), [&] {
        if (!FEnabled)
            return;
        const QByteArray Line =
            QStringLiteral("[%1] %2\r\n").arg(TimeStamp(Now), Data).toLocal8Bit();
        const QString Path =
            InFolder(FFilePath, QStringLiteral("Report_") + Today(Now) + QStringLiteral(".txt"));
        if (Path != FFileName)
            CloseFile();
        OpenFile(Path);
        QString Error;
        if (!FHandle.WriteWhole(
                std::string_view(Line.constData(), static_cast<size_t>(Line.size())), Error)) {
            // Closed, so that the next line opens the file afresh.
            CloseFile();
            throw Exception(QStringLiteral("Не удалось записать строку в файл отчета \"%1\": %2")
                                .arg(Path, Error));
        }
    });
}

void TLogReport::AddLineXLS(const TSerialRecord &ARec) {
    std::lock_guard Guard(FGuard);
    const QDateTime Now = FClock();
    const QString Path = FileNameXLS(Now);
    // Reading, adding and writing back is one step for every copy of the program.
    Locked(QStringLiteral("Строка книги \"%1\" не записана").arg(Path), [&] {
        MakeFolder();
        xls::Workbook Book = QFileInfo::exists(Path) ? ReadWorkbook(Path) : NewSerialWorkbook();
        if (!AppendSerialRecord(Book, ARec, Now.date()))
            throw Exception(QStringLiteral("В книге \"%1\" не осталось свободных строк. "
                                           "Файл оставлен как есть.")
                                .arg(Path));
        SaveFileAtomically(Path, WorkbookBytes(Book, Path));
    });
}

QString TLogReport::CopyFileXLS(const QString &Folder) {
    std::lock_guard Guard(FGuard);
    const QString Source = FileNameXLS(FClock());
    const QString Target = InFolder(Folder, QFileInfo(Source).fileName());
    // Under the lock, so that the copy is never older than a row another copy just added.
    Locked(QStringLiteral("Книга \"%1\" не скопирована").arg(Source),
           [&] { SaveFileAtomically(Target, ReadWhole(Source)); });
    return Target;
}

QString TLogReport::GetFileNameXLS() const {
    std::lock_guard Guard(FGuard);
    return FileNameXLS(FClock());
}

QString TLogReport::FileNameXLS(const QDateTime &Now) const {
    return InFolder(FFilePath, Today(Now) + QLatin1Char('_') +
                                   SafeFileNamePart(AppParams().UserName()) +
                                   QStringLiteral(".xls"));
}

void TLogReport::MakeFolder() const {
    if (!QDir(FFilePath).exists() && !QDir().mkdir(FFilePath))
        throw Exception(
            QStringLiteral("Не удалось создать папку для ведения отчета \"%1\"").arg(FFilePath));
}

void TLogReport::OpenFile(const QString &Path) {
    if (FHandle.IsOpen())
        return;
    MakeFolder();
    if (!FHandle.Open(Path))
        throw Exception(
            QStringLiteral("Не удалось создать файл для ведения отчета \"%1\"").arg(Path));
    FFileName = Path;
}

void TLogReport::CloseFile() {
    FHandle.Close();
}

bool TLogReport::Enabled() const {
    std::lock_guard Guard(FGuard);
    return FEnabled;
}

void TLogReport::SetEnabled(bool Value) {
    std::lock_guard Guard(FGuard);
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    CloseFile();
}

QString TLogReport::FileName() const {
    std::lock_guard Guard(FGuard);
    return FFileName;
}

void TLogReport::SetFileName(const QString &Value) {
    std::lock_guard Guard(FGuard);
    if (Value == FFileName)
        return;
    FFileName = Value;
    CloseFile();
}

QString TLogReport::FilePath() const {
    std::lock_guard Guard(FGuard);
    return FFilePath;
}

void TLogReport::SetFilePath(const QString &Value) {
    std::lock_guard Guard(FGuard);
    FFilePath = Value;
}

std::chrono::milliseconds TLogReport::LockTimeout() const {
    std::lock_guard Guard(FGuard);
    return FLockTimeout;
}

void TLogReport::SetLockTimeout(std::chrono::milliseconds Value) {
    std::lock_guard Guard(FGuard);
    FLockTimeout = Value;
}

void TLogReport::SetClock(TClock Clock) {
    std::lock_guard Guard(FGuard);
    FClock = std::move(Clock);
}

TLogReport &LogReport() {
    static TLogReport Report;
    return Report;
}

QString SafeFileNamePart(const QString &Text) {
    static const QString Refused = QStringLiteral("/\\:*?\"<>|");
    QString Result;
    Result.reserve(Text.size());
    for (const QChar C : Text) {
        const bool Control = C.unicode() < 0x20 || C.category() == QChar::Other_Control ||
                             C.category() == QChar::Other_Format;
        Result += Control || Refused.contains(C) ? QLatin1Char('_') : C;
    }
    if (Result.size() > MaxNamePartLength)
        Result.truncate(Result.at(MaxNamePartLength - 1).isHighSurrogate() ? MaxNamePartLength - 1
                                                                           : MaxNamePartLength);
    while (Result.endsWith(QLatin1Char('.')) || Result.endsWith(QLatin1Char(' ')))
        Result.chop(1);
    return Result;
}
