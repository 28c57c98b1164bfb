// Real copies of the program writing the day's records into one folder at once, and copies
// killed in the middle of a save. The figures go to the test's output.
#include "core/errors.h"
#include "reports/logreport.h"
#include "reports/xls/workbook.h"
#include "tests/reports/xlrd.h"
#include "tests/support/printers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

using namespace std::chrono_literals;

namespace {

const QString Operator = QStringLiteral("Иванов");

class ProcessesTest : public ::testing::Test {
protected:
    QString Folder() const { return FDir.filePath(QStringLiteral("Reports")); }

    static std::unique_ptr<QProcess> Start(const QStringList &Arguments) {
        auto Process = std::make_unique<QProcess>();
        Process->setProgram(QStringLiteral(KALIBRA_REPORTWRITER));
        Process->setArguments(Arguments);
        Process->start();
        EXPECT_TRUE(Process->waitForStarted());
        return Process;
    }
    // Waits for the next line the writer prints; empty when it printed none in time.
    static QString ReadLine(QProcess &Process) {
        while (!Process.canReadLine())
            if (!Process.waitForReadyRead(60000))
                return {};
        return QString::fromUtf8(Process.readLine()).trimmed();
    }
    QByteArray AllReports() const {
        QByteArray All;
        for (const QString &Name :
             QDir(Folder()).entryList({QStringLiteral("Report_*.txt")}, QDir::Files)) {
            QFile File(QDir(Folder()).filePath(Name));
            EXPECT_TRUE(File.open(QIODevice::ReadOnly));
            All += File.readAll();
        }
        return All;
    }
    // The texts of column C below the header of every workbook in the folder, each workbook
    // checked whole: readable, and its rows without gaps.
    QStringList AllSerials() const {
        QStringList Serials;
        for (const QString &Name :
             QDir(Folder()).entryList({QStringLiteral("*.xls")}, QDir::Files)) {
            QFile File(QDir(Folder()).filePath(Name));
            EXPECT_TRUE(File.open(QIODevice::ReadOnly));
            const QByteArray Bytes = File.readAll();
            const xls::ParseResult Book = xls::ParseWorkbook(
                std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())));
            EXPECT_TRUE(Book.Ok()) << Name.toStdString() << ": " << Book.Error;
            if (!Book.Ok())
                continue;
            const xls::Sheet &Sheet = Book.Book.Sheets.front();
            EXPECT_EQ(Sheet.Cells.size(), static_cast<size_t>(Sheet.UsedRows() * 5))
                << "every row whole, no gap";
            for (int Row = 1; Row < Sheet.UsedRows(); ++Row)
                if (const xls::Cell *Serial = Sheet.At(Row, 2))
                    Serials << QString::fromStdU16String(Serial->Text);
        }
        return Serials;
    }
    // Every line whole: "[dd.mm.yyyy hh:mm:ss] <tag> строка <n>" ending in CR LF.
    static QStringList WholeLines(const QByteArray &Text) {
        static const QRegularExpression Line(
            QStringLiteral(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] (\S+ строка \d+)$)"));
        QStringList Lines = QString::fromUtf8(Text).split(QStringLiteral("\r\n"));
        EXPECT_TRUE(Lines.takeLast().isEmpty()) << "the last line ends in CR LF";
        QStringList Texts;
        for (const QString &L : Lines) {
            const QRegularExpressionMatch Match = Line.match(L);
            EXPECT_TRUE(Match.hasMatch()) << L.toStdString();
            Texts << Match.captured(1);
        }
        return Texts;
    }

    QTemporaryDir FDir;
};

} // namespace

TEST_F(ProcessesTest, TwoCopiesWritingAtOnceLoseNothing) {
    constexpr int Lines = 1000;
    constexpr int Rows = 200;
    QElapsedTimer Timer;
    Timer.start();
    std::vector<std::unique_ptr<QProcess>> Writers;
    for (const char *Tag : {"A", "B"})
        Writers.push_back(Start({QStringLiteral("write"), Folder(), Operator, QLatin1String(Tag),
                                 QString::number(Lines), QString::number(Rows)}));
    for (const auto &Writer : Writers) {
        ASSERT_TRUE(Writer->waitForFinished(600000));
        EXPECT_EQ(Writer->exitCode(), 0) << Writer->readAllStandardError().toStdString();
    }
    std::cout << "two processes, " << Lines << " lines and " << Rows
              << " rows each: " << Timer.elapsed() << " ms" << std::endl;

    QStringList Expected;
    QStringList ExpectedSerials;
    for (const QString &Tag : {QStringLiteral("A"), QStringLiteral("B")}) {
        for (int I = 0; I < Lines; ++I)
            Expected << QStringLiteral("%1 строка %2").arg(Tag).arg(I);
        for (int I = 0; I < Rows; ++I)
            ExpectedSerials << Tag + QString::number(I);
    }
    QStringList Texts = WholeLines(AllReports());
    Texts.sort();
    Expected.sort();
    EXPECT_EQ(Texts, Expected) << "every line there once, whole";
    QStringList Serials = AllSerials();
    Serials.sort();
    ExpectedSerials.sort();
    EXPECT_EQ(Serials, ExpectedSerials) << "every row there once";

    const QString Today = QDir(Folder()).entryList({QStringLiteral("*.xls")}).value(0);
    const QJsonObject Sheet = XlrdSheet(XlrdRead(QDir(Folder()).filePath(Today)), 0);
    EXPECT_EQ(Sheet.value(QStringLiteral("rows")).toInt(), 1 + Serials.size())
        << "the independent reader sees them all (unless the day changed during the test)";
}

TEST_F(ProcessesTest, KilledInTheMiddleOfASaveLeavesTheOldOrTheNewWorkbook) {
    constexpr int Kills = 20;
    std::mt19937 Random(7);
    int Saved = 0;
    int KilledDuringSave = 0;
    for (int Kill = 0; Kill < Kills; ++Kill) {
        const auto Writer =
            Start({QStringLiteral("loop"), Folder(), Operator, QStringLiteral("K%1-").arg(Kill)});
        int Ended = 0;
        QString Last;
        // Let it save a row or two, then kill it at a random moment.
        while (Ended < 1 + Kill % 3) {
            Last = ReadLine(*Writer);
            ASSERT_FALSE(Last.isEmpty()) << Writer->readAllStandardError().toStdString();
            Ended += Last.startsWith(QStringLiteral("end")) ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(Random() % 30));
        Writer->kill();
        ASSERT_TRUE(Writer->waitForFinished());
        for (const QByteArray &Line : Writer->readAllStandardOutput().split('\n')) {
            if (Line.isEmpty())
                continue;
            Last = QString::fromUtf8(Line);
            Ended += Last.startsWith(QStringLiteral("end")) ? 1 : 0;
        }
        const bool InSave = Last.startsWith(QStringLiteral("begin"));
        KilledDuringSave += InSave ? 1 : 0;

        const int Rows = static_cast<int>(AllSerials().size());
        EXPECT_GE(Rows, Saved + Ended) << "kill " << Kill << ": a saved row was lost";
        EXPECT_LE(Rows, Saved + Ended + (InSave ? 1 : 0)) << "kill " << Kill;
        Saved = Rows;
        WholeLines(AllReports());
    }
    std::cout << Kills << " kills -9, " << KilledDuringSave
              << " of them between the start and the end of a workbook save; " << Saved
              << " rows kept, the workbook readable after every kill" << std::endl;
    EXPECT_GT(KilledDuringSave, 0) << "no kill landed in a save";
    const QString Today = QDir(Folder()).entryList({QStringLiteral("*.xls")}).value(0);
    EXPECT_EQ(XlrdSheet(XlrdRead(QDir(Folder()).filePath(Today)), 0)
                  .value(QStringLiteral("rows"))
                  .toInt(),
              1 + Saved);
}

TEST_F(ProcessesTest, ALineWaitsForAnotherCopyAndALockDiesWithItsHolder) {
    TLogReport Report;
    Report.SetFilePath(Folder());
    Report.SetLockTimeout(60s);

    const auto Holder = Start({QStringLiteral("hold"), QStringLiteral("300")});
    ASSERT_EQ(ReadLine(*Holder), QStringLiteral("held"));
    Report.AddLine(QStringLiteral("после ожидания"));
    ASSERT_TRUE(Holder->waitForFinished());
    EXPECT_EQ(Holder->exitCode(), 0);

    const auto Killed = Start({QStringLiteral("hold"), QStringLiteral("600000")});
    ASSERT_EQ(ReadLine(*Killed), QStringLiteral("held"));
    Killed->kill();
    ASSERT_TRUE(Killed->waitForFinished());
    Report.SetLockTimeout(5s);
    Report.AddLine(QStringLiteral("после гибели держателя"));
    const QString Text = QString::fromUtf8(AllReports());
    EXPECT_TRUE(Text.contains(QStringLiteral("] после ожидания\r\n")));
    EXPECT_TRUE(Text.endsWith(QStringLiteral("] после гибели держателя\r\n")));
}
