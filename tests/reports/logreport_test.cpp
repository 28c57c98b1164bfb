// The daily text report in a folder of the test's own, with a clock the test sets.
#include "core/appparams.h"
#include "core/errors.h"
#include "reports/logreport.h"
#include "tests/core/filesizelimit.h"
#include "tests/support/printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class LogReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Report.SetFilePath(Folder());
        Report.SetClock([this] { return Now; });
        Report.SetLockTimeout(100ms);
    }
    QString Folder() const { return FDir.filePath(QStringLiteral("Reports")); }
    QString ReportFile(const QString &Day) const {
        return QDir(Folder()).filePath(QStringLiteral("Report_") + Day + QStringLiteral(".txt"));
    }
    static QByteArray Contents(const QString &FileName) {
        QFile File(FileName);
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }
    static QString Failure(const std::function<void()> &Operation) {
        try {
            Operation();
        } catch (const Exception &E) {
            return E.Message();
        }
        return QStringLiteral("no error");
    }

    QTemporaryDir FDir;
    QDateTime Now{QDate(2017, 5, 10), QTime(14, 3, 9)};
    TLogReport Report;
};

} // namespace

TEST_F(LogReportTest, FirstLineCreatesFolderAndFileLaterLinesAppend) {
    Report.AddLine(QStringLiteral("Заводской номер: 12345"));
    Now = Now.addSecs(61);
    Report.AddLine(QStringLiteral("Заводской номер: 12346"));
    EXPECT_EQ(Report.FileName(), ReportFile(QStringLiteral("2017.05.10")));
    EXPECT_EQ(QString::fromUtf8(Contents(ReportFile(QStringLiteral("2017.05.10")))),
              QStringLiteral("[10.05.2017 14:03:09] Заводской номер: 12345\r\n"
                             "[10.05.2017 14:04:10] Заводской номер: 12346\r\n"));
}

TEST_F(LogReportTest, KeepsWhatTheFileHeldAndMovesToTheNextDayAtMidnight) {
    QDir().mkdir(Folder());
    QFile Old(ReportFile(QStringLiteral("2017.05.10")));
    ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
    Old.write("earlier\r\n");
    Old.close();

    Now = QDateTime(QDate(2017, 5, 10), QTime(23, 59, 59));
    Report.AddLine(QStringLiteral("before"));
    Now = QDateTime(QDate(2017, 5, 11), QTime(0, 0, 1));
    Report.AddLine(QStringLiteral("after"));
    EXPECT_EQ(Contents(ReportFile(QStringLiteral("2017.05.10"))),
              QByteArray("earlier\r\n[10.05.2017 23:59:59] before\r\n"));
    EXPECT_EQ(Contents(ReportFile(QStringLiteral("2017.05.11"))),
              QByteArray("[11.05.2017 00:00:01] after\r\n"));
}

TEST_F(LogReportTest, FolderOrFileThatCannotBeMadeRaisesAndTheNextLineTriesAgain) {
    // The folder is made one level deep only.
    const QString Deep = FDir.filePath(QStringLiteral("missing/Reports"));
    Report.SetFilePath(Deep);
    EXPECT_EQ(Failure([&] { Report.AddLine(QStringLiteral("a")); }),
              QStringLiteral("Не удалось создать папку для ведения отчета \"%1\"").arg(Deep));
    ASSERT_TRUE(QDir().mkdir(FDir.filePath(QStringLiteral("missing"))));
    Report.AddLine(QStringLiteral("b"));
    EXPECT_TRUE(
        Contents(QDir(Deep).filePath(QStringLiteral("Report_2017.05.10.txt"))).endsWith("] b\r\n"));

    // A folder in the file's place: the file cannot be opened.
    Report.SetFilePath(Folder());
    ASSERT_TRUE(QDir().mkpath(ReportFile(QStringLiteral("2017.05.10"))));
    EXPECT_EQ(Failure([&] { Report.AddLine(QStringLiteral("c")); }),
              QStringLiteral("Не удалось создать файл для ведения отчета \"%1\"")
                  .arg(ReportFile(QStringLiteral("2017.05.10"))));
}

TEST_F(LogReportTest, FullDiskLeavesNoHalfLine) {
    Report.AddLine(QStringLiteral("first"));
    const QByteArray Before = Contents(Report.FileName());
    {
        const TFileSizeLimit Limit(static_cast<rlim_t>(Before.size() + 10));
        EXPECT_TRUE(Failure([&] {
                        Report.AddLine(QStringLiteral("a line longer than ten bytes"));
                    }).startsWith(QStringLiteral("Не удалось записать строку в файл отчета")));
    }
    EXPECT_EQ(Contents(Report.FileName()), Before);
    Report.AddLine(QStringLiteral("second"));
    EXPECT_EQ(Contents(Report.FileName()), Before + "[10.05.2017 14:03:09] second\r\n");
}

TEST_F(LogReportTest, LineHeldUpByAnotherHolderRaisesInsteadOfVanishing) {
    TMutex Other(QStringLiteral("KalibraLogReport"));
    ASSERT_TRUE(Other.Opened());
    ASSERT_TRUE(Other.Lock(0ms));
    EXPECT_EQ(Failure([&] { Report.AddLine(QStringLiteral("Заводской номер: 7")); }),
              QStringLiteral("Отчет занят другой копией программы, строка не записана: "
                             "\"Заводской номер: 7\""));
    EXPECT_FALSE(QFile::exists(ReportFile(QStringLiteral("2017.05.10"))));
    Other.Unlock();
    Report.AddLine(QStringLiteral("Заводской номер: 7"));
    EXPECT_TRUE(QString::fromUtf8(Contents(Report.FileName()))
                    .endsWith(QStringLiteral("Заводской номер: 7\r\n")));
}

TEST_F(LogReportTest, DisabledWritesNothing) {
    Report.SetEnabled(false);
    Report.AddLine(QStringLiteral("a"));
    EXPECT_FALSE(QDir(Folder()).exists());
}

TEST_F(LogReportTest, WorkbookNameCarriesDateAndASafeOperatorName) {
    AppParams().SetUserName(QString());
    EXPECT_EQ(Report.GetFileNameXLS(), QDir(Folder()).filePath(QStringLiteral("2017.05.10_.xls")));
    AppParams().SetUserName(QStringLiteral("../../Петров/Иван"));
    EXPECT_EQ(Report.GetFileNameXLS(),
              QDir(Folder()).filePath(QStringLiteral("2017.05.10_.._.._Петров_Иван.xls")));
    EXPECT_EQ(AppParams().UserName(), QStringLiteral("../../Петров/Иван"))
        << "the typed name itself stays in the parameters";
    AppParams().SetUserName(QString());
}

TEST(SafeFileNamePart, KeepsLettersAndReplacesWhatAFileSystemRefuses) {
    const struct {
        const char *Typed;
        const char *Safe;
    } Cases[] = {
        {"Иванов И. И.", "Иванов И. И"},
        {"a/b\\c", "a_b_c"},
        {"..", ""},
        {"Сидоров\tА\r\n", "Сидоров_А__"},
        {"x:y*z?\"<>|", "x_y_z_____"},
        {"Ivanov \u200e", "Ivanov _"},
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(SafeFileNamePart(QString::fromUtf8(Case.Typed)), QString::fromUtf8(Case.Safe))
            << Case.Typed;
    EXPECT_EQ(SafeFileNamePart(QString(300, QChar(0x0416))).size(), 100);
    const QString Emoji = QString(99, QLatin1Char('a')) + QString::fromUtf8("\U0001F600");
    EXPECT_EQ(SafeFileNamePart(Emoji), QString(99, QLatin1Char('a')))
        << "a character is never cut in half";
}
