// The search page in the real main window, against the bench's ports, driven by the mouse.
#include "core/appparams.h"
#include "core/dm.h"
#include "driver/ferrunsearch.h"
#include "driver/searchpage.h"
#include "platform/portnames.h"
#include "serial/serialport.h"
#include "sim/bench.h"
#include "tests/support/printers.h"
#include "tests/ui/operator.h"
#include "tests/ui/scriptedprompts.h"
#include "ui/mainwindow.h"
#include "work/devicetask.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// How the test wants the search page set up.
std::function<void(TfmSearchDevice &)> &Configure() {
    static std::function<void(TfmSearchDevice &)> Instance;
    return Instance;
}

// A task of a search page and a page after it, in place of the first catalog task.
class TSearchTask : public TDeviceTask {
public:
    TSearchTask() {
        SetName(QStringLiteral("CheckFR"));
        SetDescription(QStringLiteral("Проверка ПТК"));
        BeginPages();
        auto Search = std::make_unique<TfmSearchDevice>();
        Search->SetSearchClass(std::make_shared<TFerrunSearchDeviceFactory>());
        if (Configure())
            Configure()(*Search);
        AddPage(std::move(Search));
        auto After = std::make_unique<TPage>();
        After->SetCaption(QStringLiteral("После поиска"));
        AddPage(std::move(After));
    }
};

class SearchPage : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDeviceTaskClass<TSearchTask>(TDeviceTaskClass::CheckFR);
        QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") +
                      QStringLiteral("/ZARNIK/Kalibra/Params.xml"));
        AppParams().SetLastDeviceID(0);
        AppParams().SetLastDeviceTask(0);
    }
    void TearDown() override {
        Window.reset();
        if (Bench)
            Bench->Stop();
        Configure() = nullptr;
    }

    void Open(const char *Setup, std::function<void(TfmSearchDevice &)> Setting = {}) {
        StartBench(Setup);
        OpenWindow(std::move(Setting));
    }
    // Faults are set between the two, before the search can reach a device.
    void StartBench(const char *Setup) {
        Bench = std::make_unique<sim::Bench>(sim::BenchSetup::Parse(Setup),
                                             sim::BenchOptions{QString(), /*Pacing=*/false});
        Bench->Start();
    }
    // The window on the selection page, then Next to the search page.
    void OpenWindow(std::function<void(TfmSearchDevice &)> Setting = {}) {
        Configure() = std::move(Setting);
        Window = std::make_unique<TfmMain>();
        Window->show();
        Click(NextButton());
        Page = qobject_cast<TfmSearchDevice *>(Window->ShownPage());
        ASSERT_NE(Page, nullptr);
        List = Page->findChild<QTreeWidget *>(QStringLiteral("lvDevices"));
    }
    bool RoundEnded() {
        return WaitFor([this] { return !Page->Searching(); });
    }
    QPushButton *NextButton() {
        return Window->findChild<QPushButton *>(QStringLiteral("btnNext"));
    }
    QToolButton *Button(const char *Name) {
        return Page->findChild<QToolButton *>(QLatin1String(Name));
    }
    QString Status() { return Page->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(); }
    // The row of a bench port by its setup name.
    QTreeWidgetItem *Row(const std::string &Port) {
        const QString Name =
            platform::SerialPortName(platform::SerialPortNumber(Bench->PortPath(Port)));
        const auto Rows = List->findItems(Name, Qt::MatchExactly, 1);
        return Rows.isEmpty() ? nullptr : Rows.constFirst();
    }
    // The icon of a row by the names of the pictures: question, red_, green_, yellow_.
    static QString Icon(const QTreeWidgetItem *Row) {
        static const char *const Names[] = {"question", "red_", "green_", "yellow_"};
        return QLatin1String(Names[Row->data(0, Qt::UserRole + 1).toInt()]);
    }
    int PortNumber(const std::string &Port) {
        return platform::SerialPortNumber(Bench->PortPath(Port));
    }
    bool OnPageAfterSearch() { return Window->ShownPage() != Page; }

    TScriptedPrompts Prompts;
    TDM Images;
    std::unique_ptr<sim::Bench> Bench;
    std::unique_ptr<TfmMain> Window;
    TfmSearchDevice *Page = nullptr;
    QTreeWidget *List = nullptr;
};

TEST_F(SearchPage, RowsOfEveryPortWithTheirDevicesIconsAndTexts) {
    StartBench(R"(
device wanted fiscal-ostrel04
port rs0 rs232 wanted Порт ПТК
device slow fiscal-ostrel01 baud=2400
port rs1 rs232 slow
device erring fiscal-miniptk
port rs2 rs232 erring
device quiet printer-link
port rs3 rs232 quiet
)");
    Bench->Execute("erring error 252 55");
    Bench->Execute("quiet fault silent");
    OpenWindow([](TfmSearchDevice &Search) { Search.SetPreferDeviceID(25); });
    ASSERT_EQ(List->topLevelItemCount(), 4);
    EXPECT_EQ(List->headerItem()->text(3), QStringLiteral("Устройство"));
    EXPECT_EQ(List->columnWidth(0), 24);
    EXPECT_EQ(Row("rs0")->text(2), QStringLiteral("Порт ПТК"));
    EXPECT_FALSE(NextButton()->isEnabled()) << "nothing found yet";
    EXPECT_TRUE(Page->findChild<QProgressBar *>(QStringLiteral("Animation"))->isVisible());
    EXPECT_FALSE(Button("btnSearch")->isEnabled());
    ExpectIconButtonsNamed(Window.get());

    ASSERT_TRUE(RoundEnded());
    EXPECT_EQ(Row("rs0")->text(3), QStringLiteral("115200, ПТК Ostrel-04"));
    EXPECT_EQ(Icon(Row("rs0")), QStringLiteral("green_"));
    EXPECT_TRUE(Row("rs0")->font(3).bold());
    EXPECT_TRUE(Row("rs0")->isSelected());
    // Found, but not the model the task wants.
    EXPECT_EQ(Row("rs1")->text(3), QStringLiteral("2400, ПТК Ostrel-01"));
    EXPECT_EQ(Icon(Row("rs1")), QStringLiteral("yellow_"));
    EXPECT_FALSE(Row("rs1")->font(3).bold());
    EXPECT_EQ(Row("rs2")->text(3),
              QStringLiteral("115200, : 55, Команда не поддерживается в данной реализации ККТ"));
    EXPECT_EQ(Row("rs3")->text(3), QStringLiteral("Не найдено"));
    EXPECT_EQ(Icon(Row("rs3")), QStringLiteral("red_"));
    EXPECT_EQ(Status(), QStringLiteral("Найдено устройств: 3. Выберите и нажмите \"Далее\""));
    EXPECT_FALSE(Page->findChild<QProgressBar *>(QStringLiteral("Animation"))->isVisible());
    EXPECT_TRUE(Button("btnSearch")->isEnabled());
    EXPECT_FALSE(Button("btnStop")->isEnabled());

    // A row without a device cannot be taken; the slow one can.
    EXPECT_TRUE(NextButton()->isEnabled());
    ClickRow(List, Row("rs3"));
    EXPECT_FALSE(NextButton()->isEnabled());
    ClickRow(List, Row("rs1"));
    EXPECT_TRUE(NextButton()->isEnabled());
    Click(NextButton());
    ASSERT_TRUE(OnPageAfterSearch());
    EXPECT_EQ(Page->Params().FParams.PortNumber, PortNumber("rs1"));
    EXPECT_EQ(Page->Params().FParams.Baudrate, 2400);
    EXPECT_EQ(Page->Params().FParams.Timeout, 1000);
}

TEST_F(SearchPage, OneFoundDeviceOfAnotherModelEnablesNextWithoutASelection) {
    Open(R"(
device other fiscal-ostrel01
port rs0 rs232 other
)",
         [](TfmSearchDevice &Search) { Search.SetPreferDeviceID(25); });
    ASSERT_TRUE(RoundEnded());
    EXPECT_EQ(Icon(Row("rs0")), QStringLiteral("yellow_"));
    EXPECT_TRUE(List->selectedItems().isEmpty());
    EXPECT_EQ(Status(), QStringLiteral("Нажмите \"Далее\""));
    EXPECT_TRUE(NextButton()->isEnabled());
    EXPECT_EQ(Page->Params().FParams.PortNumber, PortNumber("rs0"));
    EXPECT_EQ(Page->Params().FParams.Baudrate, 4800);
    EXPECT_EQ(Page->Params().FParams.Timeout, 1000);
    Click(NextButton());
    EXPECT_TRUE(OnPageAfterSearch());
    EXPECT_EQ(Page->Params().FParams.Baudrate, 4800);
}

TEST_F(SearchPage, StopLeavesUnfinishedRowsCancelledAndRepeatSearchesAgain) {
    StartBench(R"(
device quiet printer-link
port rs0 rs232 quiet
port rs1 rs232 quiet
device p fiscal-ostrel04
port rs2 rs232 p
)");
    Bench->Execute("quiet fault silent");
    OpenWindow();
    ASSERT_TRUE(WaitFor([this] { return Row("rs0")->text(3) == QStringLiteral("Поиск: 4800"); }));
    Click(Button("btnStop"));
    ASSERT_TRUE(RoundEnded());
    for (const char *Port : {"rs0", "rs1"}) {
        EXPECT_EQ(Row(Port)->text(3), QStringLiteral("Поиск отменен")) << Port;
        EXPECT_EQ(Icon(Row(Port)), QStringLiteral("red_")) << Port;
    }
    EXPECT_EQ(Icon(Row("rs2")), QStringLiteral("green_"));
    // Every port has been let go.
    TSerialPort Port;
    Port.SetClosePause(0ms);
    Port.SetPortName(Bench->PortPath("rs0"));
    EXPECT_NO_THROW(Port.Open());
    Port.Close();

    Click(Button("btnSearch"));
    EXPECT_TRUE(Page->Searching());
    EXPECT_EQ(Icon(Row("rs0")), QStringLiteral("question"));
    ASSERT_TRUE(WaitFor([this] { return Icon(Row("rs2")) == QStringLiteral("green_"); }));
    // Home while searching: the question, then the searches end and the ports are free.
    Prompts.Answer(true);
    Click(Window->findChild<QToolButton *>(QStringLiteral("btnHome")));
    EXPECT_NE(Window->ShownPage(), Page);
    EXPECT_NO_THROW(Port.Open());
}

TEST_F(SearchPage, DoubleClickOnTheFoundRowGoesOn) {
    Open(R"(
device p fiscal-ostrel04
port rs0 rs232 p
)");
    ASSERT_TRUE(RoundEnded());
    DoubleClickRow(List, Row("rs0"));
    EXPECT_TRUE(OnPageAfterSearch());
    EXPECT_EQ(Page->Params().FParams.PortNumber, PortNumber("rs0"));
}

TEST_F(SearchPage, PortsThatGoAwayLeaveTheList) {
    StartBench(R"(
device p fiscal-ostrel04
port rs0 rs232 p
port usb0 usb p
port usb1 usb p
device quiet printer-link
port usb2 usb quiet
)");
    Bench->Execute("quiet fault silent");
    OpenWindow([](TfmSearchDevice &Search) { Search.SetUSBOnly(true); });
    EXPECT_EQ(Row("rs0"), nullptr) << "USB ports only";
    ASSERT_EQ(List->topLevelItemCount(), 3);
    // Unplugged during the search: the row fails with the port's message.
    ASSERT_TRUE(
        WaitFor([this] { return Row("usb2")->text(3).startsWith(QStringLiteral("Поиск: 4800")); }));
    Bench->Execute("unplug usb0");
    ASSERT_TRUE(RoundEnded());
    EXPECT_EQ(Row("usb0"), nullptr) << "the list is refreshed when the round ends";
    // Two at once while no search runs.
    Bench->Execute("unplug usb1");
    Bench->Execute("unplug usb2");
    ASSERT_TRUE(WaitFor([this] { return List->topLevelItemCount() == 0; }));
    Bench->Execute("plug usb1");
    EXPECT_TRUE(WaitFor([this] { return Row("usb1") != nullptr; }));
}

TEST_F(SearchPage, NoPortsAtAll) {
    Open(R"(
device p fiscal-ostrel04
tcp 0 p
)");
    ASSERT_TRUE(RoundEnded());
    EXPECT_EQ(List->topLevelItemCount(), 0);
    EXPECT_EQ(Status(), QStringLiteral("Не найдено устройств соответствующих выбору"));
    EXPECT_FALSE(NextButton()->isEnabled());
}

TEST_F(SearchPage, TwoPortModeWantsOneModelOnTwoPorts) {
    // One device on its RS-232 and USB ports, at different rates.
    Open(R"(
device um fiscal-ostrel04
port rs0 rs232 um
port usb0 usb um
)",
         [](TfmSearchDevice &Search) { Search.SetUMSearch(true); });
    ASSERT_TRUE(RoundEnded());
    EXPECT_EQ(Status(), QStringLiteral("Нажмите \"Далее\""));
    EXPECT_TRUE(Page->UMFound());
    EXPECT_TRUE(NextButton()->isEnabled());
}

TEST_F(SearchPage, TwoPortModeRefusesTwoDifferentModels) {
    StartBench(R"(
device a fiscal-ostrel04
port rs0 rs232 a
device b fiscal-miniptk
port rs1 rs232 b
device quiet printer-link
port rs2 rs232 quiet
)");
    Bench->Execute("quiet fault silent");
    OpenWindow([](TfmSearchDevice &Search) { Search.SetUMSearch(true); });
    ASSERT_TRUE(RoundEnded());
    EXPECT_EQ(Status(), QStringLiteral("Названия устройств не совпадают"));
    EXPECT_FALSE(Page->UMFound());
    EXPECT_FALSE(NextButton()->isEnabled());
    // Two found ports end the search on the others.
    EXPECT_EQ(Row("rs2")->text(3), QStringLiteral("Поиск отменен"));
}

TEST_F(SearchPage, MultiSelectionTakesTheTickedFoundRows) {
    Open(R"(
device a fiscal-ostrel04
port rs0 rs232 a
device b fiscal-ostrel04
port rs1 rs232 b
device c fiscal-ostrel04
port rs2 rs232 c
)",
         [](TfmSearchDevice &Search) { Search.SetMultiSearch(true); });
    EXPECT_EQ(List->columnWidth(0), 40);
    ASSERT_TRUE(RoundEnded());
    for (const char *Port : {"rs0", "rs1", "rs2"})
        EXPECT_EQ(Row(Port)->checkState(0), Qt::Checked) << Port;
    ClickCheckBox(List, Row("rs1"));
    ASSERT_EQ(Row("rs1")->checkState(0), Qt::Unchecked);
    Click(NextButton());
    ASSERT_TRUE(OnPageAfterSearch());
    ASSERT_EQ(Page->ParamsList().Count(), 2);
    EXPECT_EQ(Page->ParamsList().Items(0)->FParams.PortNumber, PortNumber("rs0"));
    EXPECT_EQ(Page->ParamsList().Items(1)->FParams.PortNumber, PortNumber("rs2"));
    EXPECT_EQ(Page->ParamsList().Items(1)->FParams.Baudrate, 115200);
}

} // namespace
