// The print test against every simulated printer of the catalog, read back from the paper roll.
#include "checks/printtesttask.h"
#include "driver/modeltable.h"
#include "tests/checks/checkbench.h"
#include "tests/support/printers.h"
#include "tests/work/workitemtesting.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

constexpr char RandomLine = '?';

struct TPrinted {
    unsigned Font = 1;
    std::string Text; // RandomLine then the length: a line of random letters A..T
};

class PrintTest : public ::testing::Test {
protected:
    TCheckBench &Bench = TCheckBench::Instance();

    void Prepare(const std::string &Kind) {
        Bench.Connect(Kind);
        for (const auto &Words : std::vector<std::vector<std::string>>{
                 {"check", "off"}, {"shift", "off"}, {"paper", "in"}, {"roll", "clear"}})
            Bench.Control(Kind, Words);
    }
    int Sessions(const std::string &Kind) {
        return Bench.Read<int>(Kind, [](const auto &P) { return P.SessionNumber(); });
    }
    static std::shared_ptr<TPrintTestWorkTask> Run() {
        auto Item = NewWorkItem<TPrintTestWorkTask>();
        Item->Execute();
        EXPECT_TRUE(WaitUntil([&] { return Item->State().Completed(); }, TCheckBench::RunLimitMs));
        Item->WaitForThread();
        return Item;
    }

    // What the whole run prints on a printer whose auto cut is off.
    static std::vector<TPrinted> Expected(const sim::fiscal::FiscalProfile &P, int FirstSession) {
        const auto *Model = devproto::FindBuiltInModel(P.Model);
        const bool Cutter = (Model->Capabilities >> devproto::cap::Cutter) & 1u;
        const auto Cut1 = [&](const QString &Text) {
            return Text.left(static_cast<int>(Model->Font1Width)).toStdString();
        };
        const auto Cut2 = [&](const QString &Text) {
            return Text.left(static_cast<int>(Model->Font2Width)).toStdString();
        };
        std::vector<TPrinted> Roll;
        const auto FeedAndCut = [&] {
            Roll.push_back({1, "[feed 8]"});
            if (Cutter)
                Roll.push_back({1, "[cut partial]"});
        };
        FeedAndCut();
        const unsigned Length = P.PrintWidth / (P.PrintWidth / Model->Font1Width);
        for (int Line = 0; Line < 15; ++Line)
            Roll.push_back({1, RandomLine + std::to_string(Length)});
        for (int Shift = 0; !Model->FiscalDrive && Shift < 10; ++Shift) {
            const std::string Number = std::to_string(FirstSession + Shift + 1);
            for (const std::string &Line :
                 {"ОТКРЫТИЕ СМЕНЫ " + Number, std::string("Булка"), std::string("1 X 100.00"),
                  Cut1(QString(36, u'=')), std::string("Оплата наличными"), std::string("ИТОГ 100"),
                  std::string("СДАЧА 100")})
                Roll.push_back({1, Line});
            FeedAndCut();
            Roll.push_back({1, "СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"});
            Roll.push_back({1, "СМЕНА " + Number});
        }
        Roll.push_back({1, Cut1(QStringLiteral("ПТК ") + QString::fromStdString(P.Description))});
        Roll.push_back({1, "ТЕСТОВЫЙ ПРОГОН"});
        Roll.push_back({1, "ЗАВЕРШЕН"});
        if (Cutter) {
            for (const bool Partial : {false, true})
                for (int Test = 1; Test <= 3; ++Test) {
                    const QString Label = Partial ? QStringLiteral("Неполн.отрезка,тест № ")
                                                  : QStringLiteral("Полн.отрезка,тест № ");
                    Roll.push_back({2, Cut2(Label + QString::number(Test))});
                    Roll.push_back({1, "[feed 30]"});
                    Roll.push_back({1, Partial ? "[cut partial]" : "[cut full]"});
                }
            Roll.push_back({2, Cut2(QStringLiteral("ТЕХ. ПРОГОН ЗАВЕРШЕН"))});
            Roll.push_back({1, "[feed 10]"});
            Roll.push_back({1, "[cut partial]"});
        }
        return Roll;
    }

    static void ExpectRoll(const std::vector<sim::fiscal::RollEntry> &Actual,
                           const std::vector<TPrinted> &Wanted) {
        std::string Printed;
        for (const auto &Entry : Actual)
            Printed += Entry.Show() + "\n";
        ASSERT_EQ(Actual.size(), Wanted.size()) << Printed;
        for (size_t Index = 0; Index < Wanted.size(); ++Index) {
            const std::string Shown = Actual[Index].Show();
            const TPrinted &Want = Wanted[Index];
            if (Want.Text[0] == RandomLine) {
                const QRegularExpression Letters(
                    QStringLiteral("^[A-T]{%1}$").arg(QString::fromStdString(Want.Text.substr(1))));
                EXPECT_TRUE(Letters.match(QString::fromStdString(Shown)).hasMatch())
                    << "line " << Index << ": " << Shown;
            } else {
                EXPECT_EQ(Shown, Want.Text) << "line " << Index;
            }
            if (Actual[Index].What == sim::fiscal::RollEntry::Kind::Text) {
                EXPECT_EQ(Actual[Index].Font, Want.Font) << "line " << Index << ": " << Shown;
            }
        }
    }
};

} // namespace

TEST_F(PrintTest, EveryPrinterOfTheCatalog) {
    for (const std::string &Kind : TCheckBench::PrinterKinds()) {
        SCOPED_TRACE(Kind);
        Prepare(Kind);
        const auto &P = TCheckBench::Profile(Kind);
        const int Before = Sessions(Kind);
        const auto Item = Run();
        ASSERT_TRUE(Item->State().Succeeded()) << Item->State().FailedInfo().toStdString();
        const bool Drive = P.FiscalDrive;
        EXPECT_EQ(Item->SessionCount, Drive ? 0 : 10);
        EXPECT_EQ(Sessions(Kind), Before + Item->SessionCount) << "closed shifts in the memory";
        const auto *Model = devproto::FindBuiltInModel(P.Model);
        const bool Cutter = (Model->Capabilities >> devproto::cap::Cutter) & 1u;
        EXPECT_EQ(Item->State().ItemCount(), Item->SessionCount + 17 + (Cutter ? 6 : 0));
        EXPECT_EQ(Item->State().Percents(), 100);
        EXPECT_EQ(Item->State().SuccessText(),
                  QStringLiteral("<html><body>Тестовый прогон прошел успешно. <br> Нажмите "
                                 "\"Далее\"</body></html>"));
        ExpectRoll(Bench.Roll(Kind), Expected(P, Before));
    }
}

TEST_F(PrintTest, AutoCutOnSkipsTheTextAndTheFeeds) {
    const std::string Kind = "fiscal-ostrel01";
    Prepare(Kind);
    Bench.Control(Kind, {"table", "1", "7", "1"});
    const auto Item = Run();
    Bench.Control(Kind, {"table", "1", "7", "0"});
    ASSERT_TRUE(Item->State().Succeeded()) << Item->State().FailedInfo().toStdString();
    EXPECT_LT(Item->State().Percents(), 100) << "the text lines never count";
    const std::string Roll = Bench.Control(Kind, {"roll"});
    EXPECT_EQ(Roll.find("[feed 8]"), std::string::npos);
    EXPECT_EQ(QString::fromStdString(Roll).count(QStringLiteral("Булка")), 10);
    EXPECT_NE(Roll.find("Полн.отрезка,тест № 3\n[feed 30]\n[cut full]\n"), std::string::npos);
}

TEST_F(PrintTest, FontWithoutCharacterWidthGivesFortyLetters) {
    const std::string Kind = "fiscal-merido01fa";
    Prepare(Kind);
    Bench.Control(Kind, {"font", "1", "0"});
    const auto Item = Run();
    Bench.Control(Kind, {"font", "1", "48"});
    ASSERT_TRUE(Item->State().Succeeded()) << Item->State().FailedInfo().toStdString();
    const auto Roll = Bench.Roll(Kind);
    ASSERT_GT(Roll.size(), 3u);
    EXPECT_EQ(Roll[2].Text.size(), 40u) << Roll[2].Text;
}

TEST_F(PrintTest, DeviceErrorsEndTheRunWithTheirMessage) {
    const std::string Kind = "fiscal-zarnikfrptk";
    struct TCase {
        std::vector<std::string> Fault;
        std::vector<std::string> Clear;
        QString Message;
    };
    for (const TCase &Case :
         {TCase{{"paper", "out"}, {"paper", "in"}, QStringLiteral("107, ")},
          TCase{{"error", "0x80", "0x4E"}, {"error", "0x80", "0"}, QStringLiteral("78, ")}}) {
        SCOPED_TRACE(Case.Fault[0]);
        Prepare(Kind);
        Bench.Control(Kind, Case.Fault);
        const auto Failed = Run();
        Bench.Control(Kind, Case.Clear);
        EXPECT_FALSE(Failed->State().Succeeded());
        EXPECT_TRUE(Failed->State().FailedInfo().startsWith(Case.Message))
            << Failed->State().FailedInfo().toStdString();
    }
}

TEST_F(PrintTest, SilentDeviceMidRunFailsAndTheNextRunStartsClean) {
    const std::string Kind = "fiscal-merido01fa";
    Prepare(Kind);
    Bench.Control(Kind, {"linetime", "20"});
    auto Item = NewWorkItem<TPrintTestWorkTask>();
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Bench.Roll(Kind).size() >= 10; }, TCheckBench::RunLimitMs));
    Bench.Control(Kind, {"noanswer", "1000000"});
    ASSERT_TRUE(WaitUntil([&] { return Item->State().Completed(); }, TCheckBench::RunLimitMs));
    Item->WaitForThread();
    Bench.Control(Kind, {"noanswer", "0"});
    Bench.Control(Kind, {"linetime", "0"});
    EXPECT_EQ(Item->State().FailedInfo(), QStringLiteral("-1, Нет связи"));
    EXPECT_FALSE(Item->State().UserCancelled());

    Prepare(Kind);
    const auto Again = Run();
    EXPECT_TRUE(Again->State().Succeeded()) << Again->State().FailedInfo().toStdString();
}

TEST_F(PrintTest, CancelBetweenShiftsStopsThePrinting) {
    const std::string Kind = "fiscal-ostrel04";
    Prepare(Kind);
    const int Before = Sessions(Kind);
    Bench.Control(Kind, {"linetime", "20"});
    auto Item = NewWorkItem<TPrintTestWorkTask>();
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Sessions(Kind) >= Before + 2; }, TCheckBench::RunLimitMs));
    Item->Cancel();
    Bench.Control(Kind, {"linetime", "0"});
    EXPECT_TRUE(Item->State().Completed());
    EXPECT_TRUE(Item->State().UserCancelled());
    EXPECT_FALSE(Item->State().Succeeded());
    const int Stopped = Sessions(Kind);
    EXPECT_LE(Stopped, Before + 3);
    const std::string Roll = Bench.Control(Kind, {"roll"});
    EXPECT_EQ(Roll.find("ЗАВЕРШЕН"), std::string::npos) << "printing went on after the cancel";

    Prepare(Kind);
    const auto Again = Run();
    EXPECT_TRUE(Again->State().Succeeded()) << Again->State().FailedInfo().toStdString();
    EXPECT_EQ(Sessions(Kind), Stopped + 10);
}
