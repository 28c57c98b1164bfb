// The sensors page in the real window against simulated printers whose sensors the test
// toggles while the page polls.
#include "checks/sensorspage.h"
#include "tests/checks/checkbench.h"
#include "tests/checks/checkwindow.h"
#include "tests/support/printers.h"
#include "ui/information.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

class SensorsPage : public ::testing::Test {
protected:
    TCheckBench &Bench = TCheckBench::Instance();
    std::unique_ptr<TCheckWindow> Window;

    // The sensors page, then a page to move on to.
    void Open(const std::string &Kind, const std::vector<std::vector<std::string>> &Setup) {
        for (const auto &Words : Setup)
            Bench.Control(Kind, Words);
        Bench.Connect(Kind);
        Window = std::make_unique<TCheckWindow>([] {
            TCheckWindow::TPageList Pages;
            Pages.push_back(std::make_unique<TfmSensors>());
            auto Done = std::make_unique<TfmInformation>();
            Done->SetCaption(QStringLiteral("Готово"));
            Pages.push_back(std::move(Done));
            return Pages;
        });
        Window->Choose(TCheckBench::CatalogRow(Kind));
        ASSERT_NE(Window->Page<TfmSensors>(), nullptr)
            << Window->Header().toStdString() << " "
            << Window->Prompts.ErrorTexts().join(QStringLiteral("; ")).toStdString();
    }
    QListWidget *List() const { return Window->Child<QListWidget>("ListView"); }
    QStringList Rows() const {
        QStringList Texts;
        for (int Row = 0; Row < List()->count(); ++Row)
            Texts << List()->item(Row)->text();
        return Texts;
    }
    int Image(int Row) const { return List()->item(Row)->data(TfmSensors::ImageRole).toInt(); }
    // Waits for the row to be in the given state.
    bool WaitImage(int Row, int Value) const {
        return WaitUntil([&] { return List()->count() > Row && Image(Row) == Value; });
    }
    QString Action() const { return Window->Child<QLabel>("pnlAction")->text(); }
    unsigned StatusRequests(const std::string &Kind) {
        return Bench.Read<unsigned>(Kind, [](const auto &P) { return P.Received(0x11); });
    }
    void SkipSensor(int Row) {
        ASSERT_TRUE(WaitImage(Row, TfmSensors::siChecking)) << "row " << Row;
        Window->Click("btnNextSensor");
        ASSERT_TRUE(WaitImage(Row, TfmSensors::siFailed)) << "row " << Row;
    }
    // Toggles the device while the page watches the row; the row must turn to working.
    void Work(int Row, const QString &Action_, std::vector<std::string> Toggle,
              const std::string &Kind) {
        ASSERT_TRUE(WaitImage(Row, TfmSensors::siChecking)) << "row " << Row;
        EXPECT_EQ(Action(), QStringLiteral("  ") + Action_) << "row " << Row;
        Bench.Control(Kind, Toggle);
        ASSERT_TRUE(WaitImage(Row, TfmSensors::siWorking)) << "row " << Row;
    }
};

} // namespace

TEST_F(SensorsPage, EverySensorWorkedByHandAndTheDrawerConfirmed) {
    const std::string Kind = "fiscal-ostrel01";
    Open(Kind, {{"cover", "close"}, {"paper", "in"}, {"sensor", "9", "on"}, {"drawer", "close"}});
    Window->Prompts.Answer(true);
    EXPECT_EQ(Window->Header(), QStringLiteral("Проверка ПТК: Датчики (1/2)"));
    EXPECT_EQ(Rows(), QStringList({QStringLiteral("Датчик состояния крышки корпуса ФР"),
                                   QStringLiteral("Датчик рулона чековой ленты"),
                                   QStringLiteral("Оптический датчик чековой ленты"),
                                   QStringLiteral("Рычаг термоголовки чековой ленты"),
                                   QStringLiteral("Денежный ящик")}));
    EXPECT_TRUE(Window->Child<QAbstractButton>("btnNext")->isEnabled()) << "Next at any time";
    Work(0, QStringLiteral("Поднимите крышку"), {"cover", "open"}, Kind);
    Work(1, QStringLiteral("Поднимите рулон чековой ленты"), {"paper", "out"}, Kind);
    Work(2, QStringLiteral("Вставьте чековую ленту"), {"paper", "in"}, Kind);
    Work(3, QStringLiteral("Поднимите рычаг чековой ленты"), {"sensor", "9", "off"}, Kind);
    ASSERT_TRUE(WaitImage(4, TfmSensors::siWorking));
    EXPECT_EQ(Action(), QStringLiteral("  Все датчики в порядке. Нажмите \"Далее\""));
    ASSERT_FALSE(Window->Prompts.Shown.empty());
    EXPECT_EQ(Window->Prompts.Shown.back().Title, QStringLiteral("Внимание"));
    EXPECT_EQ(Window->Prompts.Shown.back().Text, QStringLiteral("Ящик открылся?"));
    EXPECT_EQ(Window->Prompts.Shown.back().Icon, TPromptIcon::Question);
    EXPECT_TRUE(Bench.Read<bool>(Kind, [](const auto &P) { return (P.Flags() >> 11) & 1u; }))
        << "the drawer was opened by command";
    EXPECT_FALSE(TCheckBench::DriverConnected());
    EXPECT_EQ(Window->Child<QLineEdit>("edtResult")->text(), QString());
}

TEST_F(SensorsPage, SkippedSensorAndDrawerNotOpenedFailThePass) {
    const std::string Kind = "fiscal-ostrel01";
    Open(Kind, {{"drawer", "close"}});
    Window->Prompts.Answer(false);
    for (int Row = 0; Row < 4; ++Row)
        SkipSensor(Row);
    ASSERT_TRUE(WaitImage(4, TfmSensors::siFailed));
    EXPECT_EQ(Action(), QStringLiteral("  Датчики работают некорректно. Вернитесь в начало."));
    EXPECT_TRUE(Window->Prompts.AllAnswered());
}

TEST_F(SensorsPage, VerticalRollSensorInItsOwnModeAndBackInEveryPath) {
    const std::string Kind = "fiscal-ostrel03";
    const auto Mode = [&] { return Bench.Control(Kind, {"table", "1", "36"}); };
    Open(Kind, {{"paper", "in"}, {"vroll", "in"}, {"table", "1", "36", "1"}});
    EXPECT_EQ(Rows().value(2), QStringLiteral("Вертикальный датчик рулона чековой ленты"));
    SkipSensor(0);
    Work(1, QStringLiteral("Поднимите рулон чековой ленты"), {"paper", "out"}, Kind);
    ASSERT_TRUE(WaitImage(2, TfmSensors::siChecking));
    EXPECT_EQ(Mode(), "1");
    Bench.Control(Kind, {"paper", "in"}); // the horizontal sensor does not count now
    QTest::qWait(500);
    EXPECT_EQ(Image(2), TfmSensors::siChecking);
    Bench.Control(Kind, {"vroll", "out"});
    ASSERT_TRUE(WaitImage(2, TfmSensors::siWorking));
    EXPECT_EQ(Mode(), "0");

    // Leaving in the middle of the vertical sensor puts the mode back as well.
    Window->Click("btnReset");
    SkipSensor(0);
    SkipSensor(1);
    ASSERT_TRUE(WaitImage(2, TfmSensors::siChecking));
    ASSERT_EQ(Mode(), "1");
    Window->Click("btnNext");
    EXPECT_EQ(Window->Header(), QStringLiteral("Проверка ПТК: Готово (2/2)"));
    EXPECT_EQ(Mode(), "0");
}

TEST_F(SensorsPage, DrawerStandsInForThePresenterInput) {
    const std::string Kind = "fiscal-ostrel04";
    Open(Kind, {{"drawer", "close"}, {"sensor", "13", "off"}});
    EXPECT_EQ(Rows(), QStringList({QStringLiteral("Датчик рулона чековой ленты"),
                                   QStringLiteral("Оптический датчик чековой ленты"),
                                   QStringLiteral("Рычаг термоголовки чековой ленты"),
                                   QStringLiteral("Датчик бумаги на входе в презентер"),
                                   QStringLiteral("Датчик бумаги на выходе из презентера")}));
    for (int Row = 0; Row < 3; ++Row)
        SkipSensor(Row);
    Bench.Control(Kind, {"sensor", "12", "on"}); // the device's own bit 12 is not looked at
    Work(3, QStringLiteral("Вставьте бумагу"), {"drawer", "open"}, Kind);
    Work(4, QStringLiteral("Вставьте бумагу"), {"sensor", "13", "on"}, Kind);
    Bench.Control(Kind, {"sensor", "12", "off"});
}

TEST_F(SensorsPage, LeavingMidPassStopsTheStatusRequests) {
    const std::string Kind = "fiscal-zarnikfrptk";
    for (const char *Leave : {"btnNext", "btnHome"}) {
        SCOPED_TRACE(Leave);
        Open(Kind, {{"cover", "close"}});
        ASSERT_TRUE(WaitImage(0, TfmSensors::siChecking));
        const unsigned Before = StatusRequests(Kind);
        ASSERT_TRUE(WaitUntil([&] { return StatusRequests(Kind) > Before; })) << "not polling";
        if (std::string(Leave) == "btnHome")
            Window->Prompts.Answer(true);
        Window->Click(Leave);
        EXPECT_FALSE(TCheckBench::DriverConnected());
        EXPECT_NE(Image(0), TfmSensors::siChecking);
        const unsigned Left = StatusRequests(Kind);
        QTest::qWait(700);
        EXPECT_EQ(StatusRequests(Kind), Left) << "the page kept polling after it was left";
        Window.reset(); // the task and its page go away
    }
}

TEST_F(SensorsPage, DeviceThatStopsAnsweringEndsThePassWithItsMessage) {
    const std::string Kind = "fiscal-miniptk";
    Open(Kind, {{"cover", "close"}});
    ASSERT_TRUE(WaitImage(0, TfmSensors::siChecking));
    Bench.Control(Kind, {"noanswer", "1000000"});
    auto *Result = Window->Child<QLineEdit>("edtResult");
    ASSERT_TRUE(WaitUntil([&] { return !Result->text().isEmpty(); }, TCheckBench::RunLimitMs));
    EXPECT_EQ(Result->text(), QStringLiteral("-1, Нет связи"));
    EXPECT_EQ(Image(0), TfmSensors::siChecking) << "the rows keep their images";
    EXPECT_FALSE(TCheckBench::DriverConnected());
    EXPECT_FALSE(Window->Page<TfmSensors>()->PassRunning());

    // "Повторить проверку" once the device is back: a new pass from the first sensor.
    Bench.Control(Kind, {"noanswer", "0"});
    Window->Click("btnReset");
    EXPECT_TRUE(WaitImage(0, TfmSensors::siChecking));
    EXPECT_EQ(Result->text(), QString());
    Window->Click("btnNext");
}

TEST_F(SensorsPage, SilentDeviceAtTheStartIsTheWizardsError) {
    const std::string Kind = "fiscal-miniptk";
    Open(Kind, {{"noanswer", "1000000"}});
    Bench.Control(Kind, {"noanswer", "0"});
    EXPECT_EQ(Window->Prompts.ErrorTexts(), QStringList({QStringLiteral("-1, Нет связи")}));
    EXPECT_EQ(List()->count(), 0);
    EXPECT_FALSE(TCheckBench::DriverConnected());
}
