// The information receipt and the report page against simulated printers, read back from the
// paper roll.
#include "core/appmanager.h"
#include "core/appparams.h"
#include "reports/inforeport.h"
#include "reports/reportpage.h"
#include "tests/checks/checkbench.h"
#include "tests/checks/checkwindow.h"
#include "tests/support/printers.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class InfoReport : public ::testing::Test {
protected:
    TCheckBench &Bench = TCheckBench::Instance();

    void Prepare(const std::string &Kind, const std::vector<std::vector<std::string>> &Setup = {}) {
        for (const auto &Words : Setup)
            Bench.Control(Kind, Words);
        Bench.Control(Kind, {"roll", "clear"});
        Bench.Connect(Kind);
    }
    // What the receipt printed: text lines with their font ("f2 ..."), dot lines, feeds, cuts.
    QStringList Printed(const std::string &Kind) {
        return QString::fromStdString(Bench.Control(Kind, {"roll", "fonts"}))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // The printed lines that start with Prefix (after the font mark), without their padding.
    QStringList Field(const std::string &Kind, const QString &Prefix) {
        QStringList Found;
        for (const QString &Line : Printed(Kind))
            if (Line.mid(3).startsWith(Prefix))
                Found << Line.mid(3).trimmed();
        return Found;
    }
    static void Small(const std::function<void(TInfoReport &)> &Setup = {}) {
        TInfoReport Report;
        Report.SetCompact(true);
        Report.PatternPauseMs = 0;
        if (Setup)
            Setup(Report);
        Report.PrintSmallReport();
        EXPECT_TRUE(Report.Lines().empty());
    }
    static QString Pad(const QString &Text, int Width = 48) { return Text.leftJustified(Width); }
};

} // namespace

TEST_F(InfoReport, AspdNamesTheProcessorsInAnyCase) {
    const std::string Kind = "fiscal-ostrel01";
    for (const char *Name : {"АСПД ЗАРНИК-01", "аСпД-02"}) {
        SCOPED_TRACE(Name);
        Prepare(Kind, {{"description", Name}});
        Small();
        EXPECT_EQ(Field(Kind, QStringLiteral("Название")),
                  QStringList({QStringLiteral("Название: ") + QString::fromUtf8(Name)}));
        EXPECT_EQ(Field(Kind, QStringLiteral("Версия ПО")),
                  QStringList({QStringLiteral("Версия ПО АСПД: A.2"),
                               QStringLiteral("Версия ПО БНП: B.1")}));
        EXPECT_EQ(Field(Kind, QStringLiteral("Время")).value(0).left(11),
                  QStringLiteral("Время ПК  :"))
            << "the PC line lines up with the device's";
        EXPECT_TRUE(Field(Kind, QStringLiteral("Время АСПД:")).size() == 1);
    }
    Bench.Control(Kind, {"description", "ПТК", "Ostrel-01"});
}

TEST_F(InfoReport, ClockDifferenceInDaysAndTime) {
    const std::string Kind = "fiscal-ostrel01";
    const QDateTime Computer(QDate(2026, 3, 1), QTime(10, 0, 0));
    Prepare(Kind, {{"clock", "set", "2026-03-02T12:00:00"}, {"clock", "stop"}});
    Small([&](TInfoReport &Report) { Report.ComputerTime = [&] { return Computer; }; });
    Bench.Control(
        Kind, {"clock", "set", QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()});
    Bench.Control(Kind, {"clock", "run"});
    EXPECT_EQ(Field(Kind, QStringLiteral("Время")),
              QStringList({QStringLiteral("Время ПК: 01.03.2026 10:00:00"),
                           QStringLiteral("Время ФР: 02.03.2026 12:00:00")}));
    EXPECT_EQ(Field(Kind, QStringLiteral("Разница")),
              QStringList({QStringLiteral("Разница во времени:      1 дн. 02:00:00")}));
}

TEST_F(InfoReport, IdentityBranches) {
    struct TCase {
        const char *Name;
        std::string Kind;
        std::vector<std::vector<std::string>> Setup;
        QStringList Lines; // every one must be printed, in this order
        QStringList Absent;
    };
    const TCase Cases[] = {
        {"EKLZ",
         "fiscal-ostrel04",
         {{"eklz", "present"}, {"serial", "12345"}},
         {QStringLiteral("Зав. номер : 12345"), QStringLiteral("Номер ЭКЛЗ : 1234567890"),
          QStringLiteral("Версия ЭКЛЗ: ЭКЛЗ 02.04.08"), QStringLiteral("Версия ПО ФП: B.1")},
         {QStringLiteral("Объем")}},
        {"EKLZ missing",
         "fiscal-ostrel02",
         {{"eklz", "present"}, {"error", "0xAB", "161", "1"}},
         {QStringLiteral("ЭКЛЗ: отсутствует")},
         {QStringLiteral("Номер ЭКЛЗ")}},
        {"no EKLZ", "fiscal-tm40k", {}, {QStringLiteral("ЭКЛЗ: отсутствует")}, {}},
        {"large fiscal memory",
         "fiscal-zarnikfrptk",
         {{"freefm", "3990"}, {"session", "10"}},
         {QStringLiteral("Объем ФП : 512Кб")},
         {}},
        {"fiscal drive",
         "fiscal-merido01fa",
         {{"table", "18", "1", "0123456789"}},
         {QStringLiteral("Зав. номер: 0123456789"), QStringLiteral("Номер ФН: 9999078900012345"),
          QStringLiteral("Версия ПО ФР: A.2")},
         {QStringLiteral("Версия ПО ФП"), QStringLiteral("ЭКЛЗ"), QStringLiteral("Объем")}},
        {"fiscal drive not answering",
         "fiscal-fnkkt",
         {{"error", "0xFF02", "48", "1"}},
         {QStringLiteral("ФН: НЕДОСТУПЕН")},
         {QStringLiteral("Номер ФН")}},
        // The tables a printer lacks read "-"; a model with them shows their values.
        {"no SD card or UIN table",
         "fiscal-solant",
         {{"table", "14", "1", "254"}},
         {QStringLiteral("SD Card: ОТСУТСТВУЕТ"), QStringLiteral("UIN: НЕ ВВЕДЕН")},
         {}},
        {"tables missing",
         "fiscal-lmovektor",
         {},
         {QStringLiteral("SD Card: -"), QStringLiteral("UIN: -")},
         {}},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Prepare(Case.Kind, Case.Setup);
        Small();
        QStringList Texts;
        for (const QString &Line : Printed(Case.Kind))
            Texts << Line.mid(3).trimmed();
        qsizetype At = 0;
        for (const QString &Line : Case.Lines) {
            const qsizetype Found = Texts.indexOf(Line, At);
            EXPECT_GE(Found, 0) << Line.toStdString() << "\n" << Texts.join(u'\n').toStdString();
            At = std::max(At, Found + 1);
        }
        for (const QString &Prefix : Case.Absent)
            for (const QString &Line : Texts)
                EXPECT_FALSE(Line.startsWith(Prefix)) << Line.toStdString();
    }
}

TEST_F(InfoReport, ThermalHeadPatternAndItsFallback) {
    struct TCase {
        const char *Name;
        std::string Kind;
        std::vector<std::vector<std::string>> Setup;
        QStringList Lines;
    };
    const QString Frame384 =
        QStringLiteral("01") + QStringLiteral("00").repeated(46) + QStringLiteral("80");
    const QString Frame2400 =
        QStringLiteral("01") + QStringLiteral("00").repeated(298) + QStringLiteral("80");
    const TCase Cases[] = {
        {"384 dots",
         "fiscal-miniptk",
         {},
         {QStringLiteral("[line x36 ") + Frame384 + QStringLiteral("]"),
          QStringLiteral("[line x36 ") + QStringLiteral("AA").repeated(48) + QStringLiteral("]"),
          QStringLiteral("[line x36 ") + QStringLiteral("55").repeated(48) + QStringLiteral("]")}},
        {"no line printing",
         "fiscal-ostrel02",
         {},
         {QStringLiteral("f5 ") + QString(40, u'$'), QStringLiteral("f1 ") + QString(36, u'$')}},
        {"line refused with 126",
         "fiscal-ostrel01",
         {{"error", "0xC5", "126", "1"}},
         {QStringLiteral("f5 ") + QString(40, u'$'), QStringLiteral("f1 ") + QString(40, u'$')}},
        // Wider than one frame: the line goes in pieces that each fit.
        {"2400 dots",
         "fiscal-zarnikfrptk",
         {{"printwidth", "2400"}},
         {QStringLiteral("[line x36 ") + Frame2400.left(2 * 247) + QStringLiteral("]"),
          QStringLiteral("[line x36 ") + Frame2400.mid(2 * 247) + QStringLiteral("]"),
          QStringLiteral("[line x36 ") + QStringLiteral("AA").repeated(247) + QStringLiteral("]"),
          QStringLiteral("[line x36 ") + QStringLiteral("AA").repeated(300 - 247) +
              QStringLiteral("]")}},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Prepare(Case.Kind, Case.Setup);
        TInfoReport Report;
        Report.PatternPauseMs = 0;
        Report.PrintThermalHeadTest();
        EXPECT_EQ(Printed(Case.Kind).mid(0, Case.Lines.size()), Case.Lines);
    }
    Bench.Control("fiscal-zarnikfrptk", {"printwidth", "576"});
}

TEST_F(InfoReport, FontWithoutCharacterWidthNeitherDividesByZeroNorLoops) {
    const std::string Kind = "fiscal-tc40md";
    Prepare(Kind, {{"font", "1", "0"}, {"font", "2", "0"}});
    Small();
    Bench.Control(Kind, {"font", "1", "48"});
    Bench.Control(Kind, {"font", "2", "24"});
    const QStringList Lines = Printed(Kind);
    ASSERT_FALSE(Lines.isEmpty());
    EXPECT_EQ(Lines[0], QStringLiteral("f1 ") + QString(40, u'-'));
}

namespace {

class ReportPage : public InfoReport {
protected:
    std::unique_ptr<TCheckWindow> Window;

    void Open(const std::string &Kind, bool TechRunLine = false) {
        Bench.Connect(Kind);
        Window = std::make_unique<TCheckWindow>([TechRunLine] {
            TCheckWindow::TPageList Pages;
            auto Report = std::make_unique<TfmReport>();
            Report->SetTechRunLine(TechRunLine);
            Pages.push_back(std::move(Report));
            return Pages;
        });
        Window->Choose(TCheckBench::CatalogRow(Kind));
        ASSERT_NE(Window->Page<TfmReport>(), nullptr) << Window->Header().toStdString();
    }
    QLineEdit *UserName() const { return Window->Child<QLineEdit>("edtUserName"); }
    void Type(const QString &Surname) {
        QTest::mouseClick(UserName(), Qt::LeftButton);
        QTest::keyClick(UserName(), Qt::Key_A, Qt::ControlModifier);
        TCheckWindow::Type(UserName(), Surname);
    }
    // Clicks the print button and waits until the printing has ended.
    void Print() {
        Window->Click("btnPrintReport");
        EXPECT_FALSE(Window->Child<QAbstractButton>("btnNext")->isEnabled())
            << "Next while printing";
        ASSERT_TRUE(WaitUntil([&] { return !Window->Page<TfmReport>()->Printing(); },
                              TCheckBench::RunLimitMs));
        ASSERT_TRUE(WaitUntil(
            [&] { return Window->Child<QAbstractButton>("btnPrintReport")->isEnabled(); }));
    }
    // Literal lines, or "~" and a pattern.
    static void ExpectLines(const QStringList &Actual, const QStringList &Wanted) {
        ASSERT_EQ(Actual.size(), Wanted.size()) << Actual.join(u'\n').toStdString();
        for (qsizetype Index = 0; Index < Wanted.size(); ++Index) {
            if (Wanted[Index].startsWith(u'~'))
                EXPECT_TRUE(
                    QRegularExpression(Wanted[Index].mid(1)).match(Actual[Index]).hasMatch())
                    << Actual[Index].toStdString();
            else
                EXPECT_EQ(Actual[Index], Wanted[Index]);
        }
    }
};

} // namespace

TEST_F(ReportPage, PrinterWithEklzPrintsBothReceiptsAndKeepsTheSurname) {
    const std::string Kind = "fiscal-ostrel01";
    Prepare(Kind, {{"eklz", "present"}, {"serial", "clear"}, {"description", "ПТК", "Ostrel-01"}});
    Open(Kind);
    EXPECT_EQ(Window->Header(), QStringLiteral("Проверка ПТК: Отчет"));
    Type(QStringLiteral("Петров"));
    Print();
    EXPECT_EQ(Window->Prompts.ErrorTexts(), QStringList());
    EXPECT_TRUE(Window->Child<QAbstractButton>("btnNext")->isEnabled());
    EXPECT_FALSE(TCheckBench::DriverConnected());

    const QString Dash = QStringLiteral("f1 ") + QString(48, u'-');
    const auto F1 = [](const QString &Text) { return QStringLiteral("f1 ") + Pad(Text); };
    const auto F2 = [](const QString &Text) {
        return QStringLiteral("f2 ") + Text.rightJustified(24);
    };
    const QString Time = QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d");
    const QStringList Head = {
        QStringLiteral("[line x36 01") + QStringLiteral("00").repeated(70) + QStringLiteral("80]"),
        QStringLiteral("[line x36 ") + QStringLiteral("AA").repeated(72) + QStringLiteral("]"),
        QStringLiteral("[line x36 ") + QStringLiteral("55").repeated(72) + QStringLiteral("]"),
        QStringLiteral("[feed 8]"), QStringLiteral("[cut partial]")};
    const QLocale Locale = QLocale::system();
    QStringList Wanted = {Dash,
                          QStringLiteral("f1 ") + QString(15, u' ') +
                              QStringLiteral("Информационный чек") + QString(15, u' '),
                          Dash,
                          F1(QStringLiteral("Название: ПТК Ostrel-01")),
                          F1(QStringLiteral("Зав. номер : не введен")),
                          F1(QStringLiteral("Номер ЭКЛЗ : 1234567890")),
                          F1(QStringLiteral("Версия ЭКЛЗ: ЭКЛЗ 02.04.08")),
                          Dash,
                          F1(QStringLiteral("Версия ПО ФР: A.2")),
                          F1(QStringLiteral("Сборка ПО ФР: 24310")),
                          F1(QStringLiteral("Дата ПО ФР  : ") +
                             Locale.toString(QDate(2026, 10, 1), QLocale::ShortFormat)),
                          Dash,
                          F1(QStringLiteral("Версия ПО ФП: B.1")),
                          F1(QStringLiteral("Сборка ПО ФП: 101")),
                          F1(QStringLiteral("Дата ПО ФП  : ") +
                             Locale.toString(QDate(2025, 3, 14), QLocale::ShortFormat)),
                          Dash,
                          F1(QStringLiteral("Напряж. питания: ") + Locale.toString(12.0, 'f', 2) +
                             QStringLiteral(" В")),
                          F1(QStringLiteral("Напряж. батареи: ") +
                             Locale.toString(210 / 255.0 * 5, 'f', 2) + QStringLiteral(" В")),
                          Dash,
                          F1(QStringLiteral("SD Card: -")),
                          F1(QStringLiteral("UIN: -")),
                          Dash,
                          QStringLiteral("~^f1 Время ПК: ") + Time + QStringLiteral(" +$"),
                          QStringLiteral("~^f1 Время ФР: ") + Time + QStringLiteral(" +$"),
                          QStringLiteral("~^f1 Разница во времени: 00:00:0\\d +$"),
                          Dash};
    Wanted << Head;
    Wanted << QStringList{Dash,
                          F1(QStringLiteral("Фамилия:")),
                          F2(QStringLiteral("Петров")),
                          F1(QStringLiteral("Устройство:")),
                          F2(QStringLiteral("ПТК Ostrel-01")),
                          F1(QStringLiteral("Зав. номер:")),
                          F2(QStringLiteral("не введен")),
                          F1(QStringLiteral("Номер ЭКЛЗ:")),
                          F2(QStringLiteral("1234567890")),
                          F1(QStringLiteral("Версия ЭКЛЗ:")),
                          F2(QStringLiteral("ЭКЛЗ 02.04.08")),
                          F1(QStringLiteral("Время отчета:")),
                          QStringLiteral("~^f2 +") + Time + QStringLiteral("$"),
                          Dash};
    Wanted << Head;
    ExpectLines(Printed(Kind), Wanted);

    // The surname is in the stored parameters, and the page shows it after a restart.
    AppParams().SetUserName(QString());
    AppParams().Load();
    EXPECT_EQ(AppParams().UserName(), QStringLiteral("Петров"));
    Window.reset();
    Open(Kind);
    EXPECT_EQ(UserName()->text(), QStringLiteral("Петров"));
}

TEST_F(ReportPage, CashRegisterReceiptBeginsWithTheEndOfTheTechnologicalRun) {
    const std::string Kind = "fiscal-fnkkt";
    Prepare(Kind, {{"table", "18", "1", "0000123456"}});
    Open(Kind, true);
    Type(QStringLiteral("Сидорова"));
    Print();
    EXPECT_EQ(Window->Prompts.ErrorTexts(), QStringList());
    const QStringList Lines = Printed(Kind);
    const qsizetype Family =
        Lines.indexOf(QStringLiteral("f1 ") + Pad(QStringLiteral("ТЕХ. ПРОГОН ЗАВЕРШЕН")));
    ASSERT_GT(Family, 0) << Lines.join(u'\n').toStdString();
    EXPECT_EQ(Lines[Family - 1], QStringLiteral("[cut partial]"))
        << "the first line of the second receipt";
    EXPECT_EQ(Lines.mid(Family + 2, 8),
              QStringList(
                  {QStringLiteral("f1 ") + Pad(QStringLiteral("Фамилия:")),
                   QStringLiteral("f2 ") + QStringLiteral("Сидорова").rightJustified(24),
                   QStringLiteral("f1 ") + Pad(QStringLiteral("Устройство:")),
                   QStringLiteral("f2 ") + QStringLiteral("ККТ ЗАРНИК-Ф").rightJustified(24),
                   QStringLiteral("f1 ") + Pad(QStringLiteral("Зав. номер:")),
                   QStringLiteral("f2 ") + QStringLiteral("0000123456").rightJustified(24),
                   QStringLiteral("f1 ") + Pad(QStringLiteral("Номер ФН:")),
                   QStringLiteral("f2 ") + QStringLiteral("9999078900012345").rightJustified(24)}));
}

TEST_F(ReportPage, DeviceThatStopsAnsweringEndsInTheErrorBox) {
    const std::string Kind = "fiscal-zarnikfrptk";
    Prepare(Kind, {{"linetime", "20"}});
    Open(Kind);
    Window->Click("btnPrintReport");
    ASSERT_TRUE(WaitUntil([&] { return Bench.Roll(Kind).size() >= 5; }, TCheckBench::RunLimitMs));
    Bench.Control(Kind, {"noanswer", "1000000"});
    ASSERT_TRUE(
        WaitUntil([&] { return !Window->Page<TfmReport>()->Printing(); }, TCheckBench::RunLimitMs));
    Bench.Control(Kind, {"noanswer", "0"});
    Bench.Control(Kind, {"linetime", "0"});
    ASSERT_TRUE(WaitUntil([&] { return !Window->Prompts.ErrorTexts().isEmpty(); }));
    EXPECT_EQ(Window->Prompts.ErrorTexts(), QStringList({QStringLiteral("-1, Нет связи")}));
    EXPECT_TRUE(Window->Child<QAbstractButton>("btnPrintReport")->isEnabled());
    EXPECT_TRUE(Window->Child<QAbstractButton>("btnNext")->isEnabled());
    EXPECT_FALSE(TCheckBench::DriverConnected());

    Bench.Control(Kind, {"roll", "clear"});
    Print();
    EXPECT_EQ(Window->Prompts.ErrorTexts().size(), 1) << "the next print starts cleanly";
    EXPECT_EQ(QString::fromStdString(Bench.Control(Kind, {"roll"})).count(QStringLiteral("[cut ")),
              2);
}

TEST_F(ReportPage, HomeWhilePrintingStopsThePrinting) {
    const std::string Kind = "fiscal-miniptk";
    Prepare(Kind, {{"linetime", "50"}});
    Open(Kind);
    Window->Click("btnPrintReport");
    ASSERT_TRUE(WaitUntil([&] { return Bench.Roll(Kind).size() >= 3; }, TCheckBench::RunLimitMs));
    Window->Prompts.Answer(true);
    Window->Click("btnHome");
    EXPECT_EQ(Window->Page<TfmReport>(), nullptr) << "still on the report page";
    const size_t Stopped = Bench.Roll(Kind).size();
    QTest::qWait(500);
    Bench.Control(Kind, {"linetime", "0"});
    EXPECT_EQ(Bench.Roll(Kind).size(), Stopped) << "printing went on after Home";
    EXPECT_EQ(Window->Prompts.ErrorTexts(), QStringList()) << "a stop is no error";
    EXPECT_FALSE(TCheckBench::DriverConnected());
}
