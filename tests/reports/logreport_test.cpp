// The daily text report in a folder of the test's own, with a clock the test sets.
#include "core/appparams.h"
#include "core/errors.h"
#include "reports/logreport.h"
#include "reports/xls/workbook.h"
#include "tests/core/filesizelimit.h"
#include "tests/reports/xlrd.h"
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
        AppParams().SetUserName(QStringLiteral("Иванов"));
        Report.SetFilePath(Folder());
        Report.SetClock([this] { return Now; });
        Report.SetLockTimeout(100ms);
    }
    void TearDown() override { AppParams().SetUserName(QString()); }
    QString Folder() const { return FDir.filePath(QStringLiteral("Reports")); }
    QString Workbook() const {
        return QDir(Folder()).filePath(QStringLiteral("2017.05.10_Иванов.xls"));
    }
    static TSerialRecord Record(const QString &Serial) {
        return {QDateTime(), QStringLiteral("ККТ ЗАРНИК-Ф"), Serial,
                QStringLiteral("9999078900001234"), QStringLiteral("-")};
    }
    // Rows (each its texts from column B on) of the first sheet as our reader sees them.
    static int Rows(const QString &FileName) {
        const QByteArray Bytes = Contents(FileName);
        const xls::ParseResult Book = xls::ParseWorkbook(
            std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())));
        EXPECT_TRUE(Book.Ok()) << Book.Error;
        return Book.Ok() ? Book.Book.Sheets.front().UsedRows() : -1;
    }
    QStringList FolderEntries() const {
        return QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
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
              QStringLiteral("Строка \"Заводской номер: 7\" не записана в отчет: отчет занят "
                             "другой копией программы"));
    EXPECT_FALSE(QFile::exists(ReportFile(QStringLiteral("2017.05.10"))));
    Other.Unlock();
    Report.AddLine(QStringLiteral("Заводской номер: 7"));
    EXPECT_TRUE(QString::fromUtf8(Contents(Report.FileName()))
                    .endsWith(QStringLiteral("Заводской номер: 7\r\n")));
}

TEST_F(LogReportTest, WorkbookHasTheDailyLayoutAndTakesOneRowPerExport) {
    Report.AddLineXLS(Record(QStringLiteral("00012345")));
    Now = Now.addDays(1);
    Report.AddLineXLS(Record(QStringLiteral("12346")));
    Now = Now.addDays(-1);
    Report.AddLineXLS(Record(QStringLiteral("12347")));

    const QJsonObject Book = XlrdRead(Workbook());
    ASSERT_EQ(Book.value(QStringLiteral("sheets")).toArray().size(), 1);
    const QJsonObject Sheet = XlrdSheet(Book, 0);
    EXPECT_EQ(Sheet.value(QStringLiteral("rows")).toInt(), 3) << "the header and two rows";
    QVariantMap Widths;
    for (const auto &[Column, Width] :
         {std::pair{"0", 15}, {"1", 20}, {"2", 25}, {"3", 25}, {"4", 25}})
        Widths[QLatin1String(Column)] = Width * 256;
    EXPECT_EQ(Sheet.value(QStringLiteral("widths")).toObject().toVariantMap(), Widths);
    const QString Text = QStringLiteral("@");
    const struct {
        int Row, Column;
        QJsonArray Seen;
    } Cells[] = {
        {0, 0, {XlrdText, QStringLiteral("Дата"), QStringLiteral("General")}},
        {0, 1, {XlrdText, QStringLiteral("Модель"), Text}},
        {0, 2, {XlrdText, QStringLiteral("ЗН ККТ"), Text}},
        {0, 3, {XlrdText, QString::fromUtf8("3Н ФН"), Text}},
        {0, 4, {XlrdText, QStringLiteral("UIN"), Text}},
        {1, 0, {XlrdDate, QJsonArray{2017, 5, 10}, QStringLiteral("dd.mm.yyyy")}},
        {1, 1, {XlrdText, QStringLiteral("ККТ ЗАРНИК-Ф"), Text}},
        {1, 2, {XlrdText, QStringLiteral("00012345"), Text}},
        {1, 3, {XlrdText, QStringLiteral("9999078900001234"), Text}},
        {1, 4, {XlrdText, QStringLiteral("-"), Text}},
        {2, 2, {XlrdText, QStringLiteral("12347"), Text}},
    };
    for (const auto &C : Cells)
        EXPECT_EQ(XlrdCell(Sheet, C.Row, C.Column), C.Seen) << C.Row << "," << C.Column;
    EXPECT_EQ(
        XlrdCell(XlrdSheet(
                     XlrdRead(QDir(Folder()).filePath(QStringLiteral("2017.05.11_Иванов.xls"))), 0),
                 1, 0),
        QJsonArray({XlrdDate, QJsonArray{2017, 5, 11}, QStringLiteral("dd.mm.yyyy")}))
        << "the next day has a workbook of its own";
}

TEST_F(LogReportTest, AppendsBelowTheRowsOfAWorkbookCalcSaved) {
    QDir().mkdir(Folder());
    ASSERT_TRUE(QFile::copy(QStringLiteral(KALIBRA_TEST_DATA "/calc-resaved.xls"), Workbook()));
    Report.AddLineXLS(Record(QStringLiteral("00077777")));
    const QJsonObject Sheet = XlrdSheet(XlrdRead(Workbook()), 0);
    EXPECT_EQ(Sheet.value(QStringLiteral("rows")).toInt(), 4);
    EXPECT_EQ(XlrdCell(Sheet, 2, 2).at(1).toString(), QStringLiteral("12346"));
    EXPECT_EQ(XlrdCell(Sheet, 3, 2),
              QJsonArray({XlrdText, QStringLiteral("00077777"), QStringLiteral("@")}));
}

TEST_F(LogReportTest, WorkbookThatCannotBeReadOrWrittenStaysAsItWas) {
    QDir().mkdir(Folder());
    const auto Put = [&](const QByteArray &Bytes) {
        QFile File(Workbook());
        ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(File.write(Bytes), Bytes.size());
    };
    const auto ExpectKept = [&](const QByteArray &Bytes, const char *Expected) {
        const QString Message = Failure([&] { Report.AddLineXLS(Record(QStringLiteral("3"))); });
        EXPECT_TRUE(Message.contains(Workbook())) << Message.toStdString();
        EXPECT_TRUE(Message.contains(QString::fromUtf8(Expected))) << Message.toStdString();
        EXPECT_EQ(Contents(Workbook()), Bytes);
        EXPECT_EQ(FolderEntries(), QStringList({QStringLiteral("2017.05.10_Иванов.xls")}));
    };
    Put("Дата;Модель\r\n");
    ExpectKept("Дата;Модель\r\n", "оставлен как есть");
    ASSERT_TRUE(QFile::remove(Workbook()));
    Report.AddLineXLS(Record(QStringLiteral("1")));
    Report.AddLineXLS(Record(QStringLiteral("2")));
    const QByteArray Whole = Contents(Workbook());
    Put(Whole.left(Whole.size() / 2));
    ExpectKept(Whole.left(Whole.size() / 2), "обрезан");

    Put(Whole);
    {
        // A full disk in the middle of the save.
        const TFileSizeLimit Limit(static_cast<rlim_t>(Whole.size() / 2));
        ExpectKept(Whole, "Не удалось записать файл");
    }
    EXPECT_EQ(Rows(Workbook()), 3);

    TMutex Other(QStringLiteral("KalibraLogReport"));
    ASSERT_TRUE(Other.Lock(0ms));
    ExpectKept(Whole, "занят другой копией программы");
    Other.Unlock();

    xls::Workbook Full;
    Full.Sheets.push_back(xls::Sheet{u"Лист1", 0, {}, {}});
    Full.Sheets.front().Set(65535, 0, xls::Cell::MakeText(u"x"));
    const std::string FullBytes = xls::WriteWorkbook(Full);
    const QByteArray FullFile(FullBytes.data(), static_cast<qsizetype>(FullBytes.size()));
    Put(FullFile);
    ExpectKept(FullFile, "не осталось свободных строк");
}

TEST_F(LogReportTest, CopyReplacesAnOlderCopyWhole) {
    const QString Copies = FDir.filePath(QStringLiteral("copies"));
    QDir().mkdir(Copies);
    Report.AddLineXLS(Record(QStringLiteral("1")));
    const QString Target = Report.CopyFileXLS(Copies);
    EXPECT_EQ(Target, QDir(Copies).filePath(QStringLiteral("2017.05.10_Иванов.xls")));
    Report.AddLineXLS(Record(QStringLiteral("2")));
    Report.CopyFileXLS(Copies);
    EXPECT_EQ(Contents(Target), Contents(Workbook()));
    EXPECT_EQ(Rows(Target), 3);

    EXPECT_TRUE(Failure([&] {
                    Report.CopyFileXLS(FDir.filePath(QStringLiteral("missing")));
                }).startsWith(QStringLiteral("Не удалось записать файл")));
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
