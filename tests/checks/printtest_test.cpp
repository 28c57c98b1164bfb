// The print test's branches and failures, read back from the paper roll. Every printer of the
// catalog runs it in the window test of all the check steps.
#include "checks/printtesttask.h"
#include "tests/checks/checkbench.h"
#include "tests/support/printers.h"
#include "tests/work/workitemtesting.h"

#include <gtest/gtest.h>

namespace {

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
};

} // namespace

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
