// Threads of one process writing the records at once: through one report object, and through
// two, whose locks exclude each other as those of two processes do.
#include "core/appparams.h"
#include "reports/logreport.h"
#include "reports/xls/workbook.h"
#include "tests/support/printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int Lines = 300;
constexpr int Rows = 15;

void Write(TLogReport &Report, const QString &Tag) {
    for (int I = 0; I < Lines; ++I) {
        Report.AddLine(QStringLiteral("%1 %2").arg(Tag).arg(I));
        if (I % (Lines / Rows) == 0)
            Report.AddLineXLS({QDateTime(), QStringLiteral("ККТ"), Tag + QString::number(I),
                               QString(), QString()});
    }
}

void ExpectAllThere(const QString &Folder, int Writers) {
    QByteArray Text;
    int RowsSeen = 0;
    for (const QString &Name : QDir(Folder).entryList(QDir::Files)) {
        QFile File(QDir(Folder).filePath(Name));
        ASSERT_TRUE(File.open(QIODevice::ReadOnly));
        const QByteArray Bytes = File.readAll();
        if (Name.endsWith(QStringLiteral(".txt"))) {
            Text += Bytes;
            continue;
        }
        const xls::ParseResult Book = xls::ParseWorkbook(
            std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())));
        ASSERT_TRUE(Book.Ok()) << Book.Error;
        RowsSeen += Book.Book.Sheets.front().UsedRows() - 1;
    }
    EXPECT_EQ(Text.count("\r\n"), Writers * Lines);
    EXPECT_EQ(Text.count('['), Writers * Lines) << "no line cut into another";
    EXPECT_EQ(RowsSeen, Writers * Rows);
}

} // namespace

TEST(ReportThreads, OneReportSharedByTwoThreads) {
    QTemporaryDir Dir;
    TLogReport Report;
    Report.SetFilePath(Dir.path());
    Report.SetLockTimeout(60s);
    std::thread Other([&] { Write(Report, QStringLiteral("B")); });
    Write(Report, QStringLiteral("A"));
    Other.join();
    ExpectAllThere(Dir.path(), 2);
}

TEST(ReportThreads, TwoReportsExcludeEachOther) {
    QTemporaryDir Dir;
    TLogReport First;
    TLogReport Second;
    for (TLogReport *Report : {&First, &Second}) {
        Report->SetFilePath(Dir.path());
        Report->SetLockTimeout(60s);
    }
    std::thread Other([&] { Write(Second, QStringLiteral("B")); });
    Write(First, QStringLiteral("A"));
    Other.join();
    ExpectAllThere(Dir.path(), 2);
}
