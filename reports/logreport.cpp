#include "reports/logreport.h"

#include "core/appparams.h"
#include "core/errors.h"

#include <QDir>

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

void TLogReport::AddLine(const QString &Data) {
    std::lock_guard Guard(FGuard);
    const QDateTime Now = FClock();
    try {
        const TMutexHolder Holder(
            FLock, FLockTimeout,
            QStringLiteral("Отчет занят другой копией программы, строка не записана: \"%1\"")
                .arg(Data));
        if (!FEnabled)
            return;
        const QByteArray Line =
            QStringLiteral("[%1] %2\r\n").arg(TimeStamp(Now), Data).toLocal8Bit();
        const QString Path = InFolder(FFilePath, TodayFileName());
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
    } catch (const Exception &E) {
        FLogger.Error(E.Message());
        throw;
    }
}

QString TLogReport::GetFileNameXLS() const {
    std::lock_guard Guard(FGuard);
    return InFolder(FFilePath, Today(FClock()) + QLatin1Char('_') +
                                   SafeFileNamePart(AppParams().UserName()) +
                                   QStringLiteral(".xls"));
}

QString TLogReport::TodayFileName() const {
    return QStringLiteral("Report_") + Today(FClock()) + QStringLiteral(".txt");
}

void TLogReport::OpenFile(const QString &Path) {
    if (FHandle.IsOpen())
        return;
    if (!QDir(FFilePath).exists() && !QDir().mkdir(FFilePath))
        throw Exception(
            QStringLiteral("Не удалось создать папку для ведения отчета \"%1\"").arg(FFilePath));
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
