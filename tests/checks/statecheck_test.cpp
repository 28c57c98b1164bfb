// The state and exchange-rate check against simulated printers, one branch a case.
#include "checks/checkbaudratestask.h"
#include "tests/checks/checkbench.h"
#include "tests/support/printers.h"
#include "tests/work/workitemtesting.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class StateCheck : public ::testing::Test {
protected:
    TCheckBench &Bench = TCheckBench::Instance();

    void Prepare(const std::string &Kind) { Bench.Fresh(Kind); }
    static std::shared_ptr<TCheckBaudratesWorkTask> NewCheck() {
        auto Item = NewWorkItem<TCheckBaudratesWorkTask>();
        Item->CrystalWait = 1000ms; // the device clock counts whole seconds
        Item->RateChangeWait = 20ms;
        return Item;
    }
    static void Run(TCheckBaudratesWorkTask &Item) {
        Item.Execute();
        EXPECT_TRUE(WaitUntil([&] { return Item.State().Completed(); }, TCheckBench::RunLimitMs));
        Item.WaitForThread();
    }
    std::string State(const std::string &Kind) { return Bench.Control(Kind, {"state"}); }
};

} // namespace

TEST_F(StateCheck, EveryBranchLeavesTheDeviceReadyAt115200) {
    struct TCase {
        const char *Name;
        std::string Kind;
        std::vector<std::vector<std::string>> Setup;
        // After the driver has read the status of the set-up device.
        std::vector<std::vector<std::string>> Later;
        int Steps;
        std::string Printed; // on the roll afterwards
        int Mode = 4;
    };
    const TCase Cases[] = {
        {"idle", "fiscal-ostrel01", {}, {}, 3, ""},
        {"open shift", "fiscal-ostrel02", {{"shift", "on"}}, {}, 3, "СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"},
        {"shift over 24 h", "fiscal-ostrel03", {{"shift", "expired"}}, {}, 3, "СМЕНА 1"},
        {"open document", "fiscal-miradan01k", {{"check", "on"}}, {}, 3, "ЧЕК АННУЛИРОВАН", 2},
        {"mode 9", "fiscal-ostrel04", {{"techreset", "on"}}, {}, 4, ""},
        {"status 116", "fiscal-zarnikfrptk", {}, {{"ramerror", "on"}}, 4, ""},
        // The driver still holds mode 2 from its last status: 121 means the reset all the same.
        {"status 121 in an open shift",
         "fiscal-lmovektor",
         {{"shift", "on"}},
         {{"ramerror", "121"}},
         4,
         ""},
        {"reset answers 147 once",
         "fiscal-miniptk",
         {{"techreset", "on"}, {"error", "0x16", "147", "1"}},
         {},
         4,
         ""},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Prepare(Case.Kind);
        for (const auto &Words : Case.Setup)
            Bench.Control(Case.Kind, Words);
        ASSERT_EQ(FiscalDriver()->GetShortECRStatus(), 0);
        for (const auto &Words : Case.Later)
            Bench.Control(Case.Kind, Words);
        const auto Item = NewCheck();
        Run(*Item);
        ASSERT_TRUE(Item->State().Succeeded()) << Item->State().FailedInfo().toStdString();
        EXPECT_EQ(Item->State().ItemCount(), Case.Steps);
        EXPECT_EQ(Item->State().Percents(), 100);
        const std::string Device = State(Case.Kind);
        EXPECT_NE(Device.find(" mode " + std::to_string(Case.Mode) + " "), std::string::npos)
            << Device;
        EXPECT_NE(Device.find(" baud 115200 "), std::string::npos) << Device;
        const QDateTime Clock = Bench.Read<QDateTime>(
            Case.Kind, [](const auto &P) { return P.DeviceClock(sim::Clock::now()); });
        EXPECT_LE(std::abs(Clock.secsTo(QDateTime::currentDateTime())), 3) << "clock not set";
        const std::string Roll = Bench.Control(Case.Kind, {"roll"});
        if (Case.Printed.empty())
            EXPECT_EQ(Roll, "");
        else
            EXPECT_NE(Roll.find(Case.Printed), std::string::npos) << Roll;
        EXPECT_EQ(FiscalDriver()->Timeout, 1500);
        EXPECT_EQ(TFerrunBaudrate::CodeToBaudrate(FiscalDriver()->BaudRate), 115200);
    }
}

TEST_F(StateCheck, ReportShowsTheDeviceAsTheCheckLeftIt) {
    const std::string Kind = "fiscal-tm40k";
    Prepare(Kind);
    Bench.Control(Kind, {"table", "23", "11", "-"});
    Bench.Control(Kind, {"table", "14", "1", "254"});
    auto Item = NewCheck();
    Run(*Item);
    ASSERT_TRUE(Item->State().Succeeded()) << Item->State().FailedInfo().toStdString();
    const QString Report = Item->State().SuccessText();
    const QString Port = platform::SerialPortName(Bench.PortNumber(Kind));
    EXPECT_TRUE(Port.startsWith(QStringLiteral("ttyBENCH"))) << Port.toStdString();
    for (const QString &Piece : {QStringLiteral("<html><body>Состояние ПТК:<b> 4, "),
                                 QStringLiteral("Напряжение питания ПТК:<b> 12.00 В </b><br>"),
                                 QStringLiteral("Порт:<b> ") + Port + QStringLiteral(" </b><br>"),
                                 QStringLiteral("Скорость:<b> 115200</b><br>"),
                                 QStringLiteral("UIN :<b> НЕ ВВЕДЕН</b> <br>"),
                                 QStringLiteral("SD Card :<b> ОТСУТСТВУЕТ</b> <br>"),
                                 QStringLiteral("</b> <br></body></html>")})
        EXPECT_TRUE(Report.contains(Piece)) << Piece.toStdString() << "\n" << Report.toStdString();

    Prepare(Kind);
    Bench.Control(Kind, {"table", "23", "11", "A1B2C3"});
    Bench.Control(Kind, {"table", "14", "1", "1"});
    Item = NewCheck();
    Run(*Item);
    EXPECT_TRUE(Item->State().SuccessText().contains(QStringLiteral("UIN :<b> A1B2C3</b>")));
    EXPECT_TRUE(Item->State().SuccessText().contains(QStringLiteral("SD Card :<b> ПРИСУТСТВУЕТ")));
    // A model without the tables says so with "-".
    Prepare("fiscal-ostrel01");
    Item = NewCheck();
    Run(*Item);
    EXPECT_TRUE(Item->State().SuccessText().contains(QStringLiteral("UIN :<b> -</b>")));
    EXPECT_TRUE(Item->State().SuccessText().contains(QStringLiteral("SD Card :<b> -</b>")));
}

TEST_F(StateCheck, ClockPassingMidnightIsAGoodClock) {
    const std::string Kind = "fiscal-ostrel01";
    Prepare(Kind);
    auto Item = NewCheck();
    Item->ComputerTime = [] { return QDateTime(QDate::currentDate(), QTime(23, 59, 59, 500)); };
    Run(*Item);
    EXPECT_TRUE(Item->State().Succeeded()) << Item->State().FailedInfo().toStdString();
    const QDateTime Clock =
        Bench.Read<QDateTime>(Kind, [](const auto &P) { return P.DeviceClock(sim::Clock::now()); });
    EXPECT_EQ(Clock.date(), QDate::currentDate().addDays(1));
}

TEST_F(StateCheck, FailuresEndTheCheckWithTheirMessage) {
    struct TCase {
        std::vector<std::vector<std::string>> Setup;
        QString Message;
    };
    const std::string Kind = "fiscal-zarnikfrptkbel";
    for (const TCase &Case : {
             TCase{{{"clock", "stop"}},
                   QStringLiteral("Ошибка времени: кварц работает некорректно")},
             TCase{{{"techreset", "on"}, {"error", "0x16", "147", "2"}}, QStringLiteral("147, ")},
             TCase{{{"mute-after-rate", "on"}}, QStringLiteral("-1, Нет связи")},
         }) {
        SCOPED_TRACE(Case.Message.toStdString());
        Prepare(Kind);
        for (const auto &Words : Case.Setup)
            Bench.Control(Kind, Words);
        const auto Item = NewCheck();
        Run(*Item);
        EXPECT_FALSE(Item->State().Succeeded());
        EXPECT_TRUE(Item->State().FailedInfo().startsWith(Case.Message))
            << Item->State().FailedInfo().toStdString();
    }
    // The driver is free again: the next check starts cleanly.
    Prepare(Kind);
    const auto Item = NewCheck();
    Run(*Item);
    EXPECT_TRUE(Item->State().Succeeded()) << Item->State().FailedInfo().toStdString();
}

TEST_F(StateCheck, CancelEndsTheCrystalWaitAtOnce) {
    const std::string Kind = "fiscal-ostrel01";
    Prepare(Kind);
    auto Item = NewCheck();
    Item->CrystalWait = 60s;
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Item->State().Text() == QStringLiteral("Проверка кварца"); },
                          TCheckBench::RunLimitMs));
    const auto Start = std::chrono::steady_clock::now();
    Item->Cancel();
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 30s);
    EXPECT_TRUE(Item->State().UserCancelled());
    EXPECT_EQ(Item->State().FailedInfo(), QStringLiteral("Операция отменена"));
}
