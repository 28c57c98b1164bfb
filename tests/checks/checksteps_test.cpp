// The four steps of the printer check in the real window, one after the other, against every
// simulated printer of the catalog: state and rate check, sensors, print test and receipts.
#include "checks/checkbaudratestask.h"
#include "checks/printtesttask.h"
#include "checks/sensorspage.h"
#include "reports/reportpage.h"
#include "tests/checks/checkbench.h"
#include "tests/checks/checkwindow.h"
#include "tests/checks/printedroll.h"
#include "tests/support/printers.h"
#include "ui/progress.h"

#include <QLineEdit>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class CheckSteps : public ::testing::Test {
protected:
    TCheckBench &Bench = TCheckBench::Instance();
    std::unique_ptr<TCheckWindow> Window;

    static TCheckWindow::TPageList Pages() {
        TCheckWindow::TPageList List;
        auto State = std::make_unique<TfmProgress>();
        State->SetCaption(QStringLiteral("Проверка состояния ПТК"));
        State->SetUserStart(true);
        auto Check = NewWorkItem<TCheckBaudratesWorkTask>();
        Check->CrystalWait = 1000ms;
        Check->RateChangeWait = 20ms;
        State->SetWorkItem(Check);
        List.push_back(std::move(State));
        auto Sensors = std::make_unique<TfmSensors>();
        Sensors->SetPollInterval(20ms);
        List.push_back(std::move(Sensors));
        auto Print = std::make_unique<TfmProgress>();
        Print->SetCaption(QStringLiteral("Тест печати и отрезки"));
        Print->SetUserStart(true);
        Print->SetWorkItem(NewWorkItem<TPrintTestWorkTask>());
        List.push_back(std::move(Print));
        List.push_back(std::make_unique<TfmReport>());
        return List;
    }

    unsigned Flags(const std::string &Kind) {
        return Bench.Read<unsigned>(Kind, [](const auto &P) { return P.Flags(); });
    }
    // Lifts, opens, inserts or moves what the sensor watches, as the operator does.
    void Operate(const std::string &Kind, const TPrinterSensorRec &Sensor) {
        const unsigned Now = Flags(Kind);
        const auto Set = [](unsigned Word, int Bit) { return ((Word >> Bit) & 1u) != 0; };
        if (Sensor.ID == 21)
            Bench.Control(Kind, {"vroll", Set(Now, 1) ? "out" : "in"});
        else if (Sensor.Bit == 1 || Sensor.Bit == 7)
            Bench.Control(Kind, {"paper", Set(Now, Sensor.Bit) ? "out" : "in"});
        else if (Sensor.Bit == 12 && DeviceTest().FModel.CapCashDrawerAsPresenter)
            Bench.Control(Kind, {"drawer", Set(Now, 11) ? "close" : "open"});
        else
            Bench.Control(
                Kind, {"sensor", std::to_string(Sensor.Bit), Set(Now, Sensor.Bit) ? "off" : "on"});
    }
    QListWidget *SensorRows() const { return Window->Child<QListWidget>("ListView"); }
    int Image(int Row) const {
        return SensorRows()->item(Row)->data(TfmSensors::ImageRole).toInt();
    }
    // Starts the progress page's work and waits for its end.
    void RunProgress() {
        Window->Click("btnStart");
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto &Item = Window->Page<TfmProgress>()->WorkItem();
                return Item->State().Completed() && !Item->State().IsRunning();
            },
            TCheckBench::RunLimitMs));
        ASSERT_TRUE(WaitUntil([&] {
            return Window->Child<QAbstractButton>("btnNext")->isEnabled();
        })) << Window->Page<TfmProgress>()->WorkItem()->State().FailedInfo().toStdString();
    }
    QString ResultText() const {
        return Window->Page<TfmProgress>()
            ->findChild<QTextBrowser *>(QStringLiteral("Html"))
            ->toPlainText();
    }

    void StateCheckStep(const std::string &Kind) {
        EXPECT_EQ(Window->Header(), QStringLiteral("Проверка ПТК: Проверка состояния ПТК (1/4)"));
        RunProgress();
        EXPECT_TRUE(ResultText().contains(QStringLiteral("Скорость: 115200")))
            << ResultText().toStdString();
        EXPECT_EQ(Bench.Read<int>(Kind, [](const auto &P) { return P.BaudRate(0); }), 115200);
        const QDateTime Clock = Bench.Read<QDateTime>(
            Kind, [](const auto &P) { return P.DeviceClock(sim::Clock::now()); });
        EXPECT_LE(std::abs(Clock.secsTo(QDateTime::currentDateTime())), 3) << "clock not set";
        Window->Click("btnNext");
    }

    void SensorsStep(const std::string &Kind) {
        ASSERT_NE(Window->Page<TfmSensors>(), nullptr) << Window->Header().toStdString();
        const unsigned Before = Flags(Kind);
        Window->Prompts.Answer(true); // "Ящик открылся?", on the models with a drawer
        const TPrinterSensors &Sensors = DeviceTest().FModel.FSensors;
        ASSERT_EQ(SensorRows()->count(), Sensors.Count());
        ASSERT_GT(Sensors.Count(), 0);
        for (int Row = 0; Row < Sensors.Count(); ++Row) {
            const TPrinterSensorRec Sensor = Sensors.Items(Row).Data();
            if (Sensor.Bit == 11) {
                ASSERT_TRUE(WaitUntil([&] { return Image(Row) == TfmSensors::siWorking; }));
                continue;
            }
            ASSERT_TRUE(WaitUntil([&] { return Image(Row) == TfmSensors::siChecking; }))
                << Sensor.Text.toStdString();
            Operate(Kind, Sensor);
            ASSERT_TRUE(WaitUntil([&] { return Image(Row) == TfmSensors::siWorking; }))
                << Sensor.Text.toStdString();
        }
        EXPECT_EQ(Window->Child<QLabel>("pnlAction")->text(),
                  QStringLiteral("  Все датчики в порядке. Нажмите \"Далее\""));
        EXPECT_EQ(Bench.Control(Kind, {"table", "1", "36"}), "0");
        // The operator puts everything back before the print test.
        for (const auto &Words : std::vector<std::vector<std::string>>{
                 {"flags", std::to_string(Before)}, {"paper", "in"}, {"vroll", "in"}})
            Bench.Control(Kind, Words);
        Window->Click("btnNext");
    }

    void PrintTestStep(const std::string &Kind) {
        EXPECT_EQ(Window->Header(), QStringLiteral("Проверка ПТК: Тест печати и отрезки (3/4)"));
        Bench.Control(Kind, {"roll", "clear"});
        const int Sessions = Bench.Read<int>(Kind, [](const auto &P) { return P.SessionNumber(); });
        RunProgress();
        const auto &P = TCheckBench::Profile(Kind);
        EXPECT_EQ(Bench.Read<int>(Kind, [](const auto &D) { return D.SessionNumber(); }),
                  Sessions + (P.FiscalDrive ? 0 : 10))
            << "closed shifts in the fiscal memory";
        ExpectRoll(Bench.Roll(Kind), ExpectedPrintTestRoll(P, Sessions));
        Window->Click("btnNext");
    }

    void ReportStep(const std::string &Kind) {
        ASSERT_NE(Window->Page<TfmReport>(), nullptr) << Window->Header().toStdString();
        Bench.Control(Kind, {"roll", "clear"});
        auto *Surname = Window->Child<QLineEdit>("edtUserName");
        QTest::mouseClick(Surname, Qt::LeftButton);
        QTest::keyClick(Surname, Qt::Key_A, Qt::ControlModifier);
        TCheckWindow::Type(Surname, QStringLiteral("Кузнецов"));
        Window->Click("btnPrintReport");
        ASSERT_TRUE(WaitUntil([&] { return !Window->Page<TfmReport>()->Printing(); },
                              TCheckBench::RunLimitMs));
        ASSERT_TRUE(WaitUntil(
            [&] { return Window->Child<QAbstractButton>("btnPrintReport")->isEnabled(); }));
        EXPECT_EQ(Window->Prompts.ErrorTexts(), QStringList());
        const auto &P = TCheckBench::Profile(Kind);
        const QString Roll = QString::fromStdString(Bench.Control(Kind, {"roll", "fonts"}));
        EXPECT_TRUE(
            Roll.contains(QStringLiteral("f1 Название: ") + QString::fromStdString(P.Description)))
            << Roll.toStdString();
        EXPECT_TRUE(Roll.contains(QStringLiteral("Кузнецов\n")));
        const QString Head = P.LinePrint ? QStringLiteral("[line x36 01") +
                                               QStringLiteral("00").repeated(P.PrintWidth / 8 - 2) +
                                               QStringLiteral("80]")
                                         : QStringLiteral("f5 ") + QString(40, u'$');
        EXPECT_EQ(Roll.count(Head), 2) << "one head test a receipt";
        EXPECT_EQ(Roll.count(QStringLiteral("[feed 8]")), 2);
        Window->Click("btnNext");
    }
};

} // namespace

TEST_F(CheckSteps, EveryPrinterOfTheCatalogThroughAllFourSteps) {
    for (const std::string &Kind : TCheckBench::PrinterKinds()) {
        SCOPED_TRACE(Kind);
        Bench.Fresh(Kind);
        Window = std::make_unique<TCheckWindow>(&CheckSteps::Pages);
        Window->Choose(TCheckBench::CatalogRow(Kind));
        StateCheckStep(Kind);
        SensorsStep(Kind);
        PrintTestStep(Kind);
        ReportStep(Kind);
        EXPECT_NE(Window->Page<TfmSelectDevice>(), nullptr) << "Next on the report ends the task";
        EXPECT_FALSE(TCheckBench::DriverConnected());
        Window.reset();
    }
}
