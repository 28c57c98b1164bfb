// The three firmware updates from the real main window against an in-process bench: the test
// plays the operator (clicks, typed file names, answered prompts), the bench the jumper.
#include "app/subsystems.h"
#include "core/appparams.h"
#include "core/dm.h"
#include "core/log.h"
#include "driver/searchpage.h"
#include "isp/filenamepage.h"
#include "isp/tcpconnectionpage.h"
#include "isp/writeflashtask.h"
#include "sim/bench.h"
#include "sim/lpc/heximage.h"
#include "tests/support/printers.h"
#include "tests/ui/operator.h"
#include "tests/ui/scriptedprompts.h"
#include "ui/mainwindow.h"
#include "ui/progress.h"
#include "ui/selectdevice.h"
#include "ui/uicontroller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class FirmwareTasks : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") +
                      QStringLiteral("/ZARNIK/Kalibra/Params.xml"));
        // The pages' stored input of an earlier run: each test starts from the defaults.
        QFile::remove(GetAppFolder() + QStringLiteral("Devices.xml"));
        AppParams().SetLastDeviceID(0);
        AppParams().SetLastDeviceTask(0);
        ConnectSubsystems();
    }
    void TearDown() override {
        Window.reset();
        if (Bench)
            Bench->Stop();
    }

    void Open(const char *Setup) { Open(sim::BenchSetup::Parse(Setup), false); }
    void Open(sim::BenchSetup Setup, bool Pacing) {
        Bench =
            std::make_unique<sim::Bench>(std::move(Setup), sim::BenchOptions{QString(), Pacing});
        Bench->Start();
        Window = std::make_unique<TfmMain>();
        Window->show();
    }
    // Picks the model and the task with the mouse and presses Next.
    void Choose(const QString &Model, const QString &Task) {
        ClickModelAndTask(Window.get(), Model, Task);
        Next();
    }
    template <class T>
    T *Child(const char *Name) {
        return Window->findChild<T *>(QLatin1String(Name));
    }
    template <class T>
    T *Shown() {
        return qobject_cast<T *>(Window->ShownPage());
    }
    QPushButton *NextButton() { return Child<QPushButton>("btnNext"); }
    void Next() { Click(NextButton()); }
    QString Header() { return Child<QLabel>("lblTop")->text(); }
    // Waits for the file page and names the file there.
    void FileAndGoOn(const QString &File) {
        ASSERT_NE(Shown<TfmFileName>(), nullptr) << Header().toStdString();
        TypeFileName(File);
        ASSERT_TRUE(NextButton()->isEnabled());
        Next();
    }
    // Waits for the one work item of the progress page on show to end.
    void ProgressSucceeds() {
        auto *Progress = Shown<TfmProgress>();
        ASSERT_NE(Progress, nullptr) << Header().toStdString();
        ASSERT_TRUE(WaitFor([Progress] { return Progress->WorkItem()->State().Completed(); },
                            std::chrono::minutes(3)));
        EXPECT_TRUE(Progress->WorkItem()->State().Succeeded())
            << Progress->WorkItem()->State().Text().toStdString();
        // The page has shown the end too.
        ASSERT_TRUE(WaitFor([this] { return NextButton()->isEnabled(); }));
    }
    // One main board on rs0, its update chosen and the board found: the file page shows.
    void OneMainBoardToTheFilePage() {
        Open(R"(
device b0 lpc-isp part=655966023
port rs0 rs232 b0
)");
        Choose(QStringLiteral("ПТК Ostrel-01"), QStringLiteral("Обновление прошивки ПТК"));
        Next();
        ASSERT_NO_FATAL_FAILURE(SearchAndGoOn());
    }
    // Waits for the search page on show to end its round and goes on from it.
    void SearchAndGoOn() {
        auto *Search = Shown<TfmSearchDevice>();
        ASSERT_NE(Search, nullptr) << Header().toStdString();
        ASSERT_TRUE(WaitFor([Search] { return !Search->Searching(); }));
        ASSERT_TRUE(NextButton()->isEnabled()) << Header().toStdString();
        Next();
    }
    QString DeviceText(int Row) {
        return Window->ShownPage()->findChild<QTreeWidget *>()->topLevelItem(Row)->text(3);
    }
    // Types the name into the file page's field, as the operator does.
    void TypeFileName(const QString &Name) {
        auto *Page = Shown<TfmFileName>();
        ASSERT_NE(Page, nullptr) << Header().toStdString();
        QLineEdit *Edit = Page->findChild<QComboBox *>(QStringLiteral("cbFileName"))->lineEdit();
        QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Edit, Qt::Key_Delete);
        QTest::keyClicks(Edit, Name);
    }
    // The file page's option box of that name, clicked on its indicator as the operator does.
    QCheckBox *Option(const char *Name) {
        return Shown<TfmFileName>()->findChild<QCheckBox *>(QLatin1String(Name));
    }
    void ClickOption(const char *Name) {
        QCheckBox *Box = Option(Name);
        QTest::mouseClick(Box, Qt::LeftButton, {}, QPoint(Box->height() / 2, Box->height() / 2));
    }
    QString Image(const std::string &Name, std::size_t Size, unsigned Seed) {
        const QString Path = Files.filePath(QString::fromStdString(Name));
        sim::lpc::WriteHexImage(Path.toStdString(), sim::lpc::RandomUserImage(Size, Seed));
        return Path;
    }
    bool OnSelectionPage() {
        return Window->ShownPage() == static_cast<TPage *>(UIController().HomePage());
    }

    QTemporaryDir Files;
    TScriptedPrompts Prompts;
    TDM Images;
    std::unique_ptr<sim::Bench> Bench;
    std::unique_ptr<TfmMain> Window;
};

TEST_F(FirmwareTasks, MainBoardsOnThreePortsAtOnce) {
    Open(R"(
device b0 lpc-isp part=655966023
device b1 lpc-isp part=655966023
device b2 lpc-isp part=655966023
device fm lpc-isp part=131106
port rs0 rs232 b0
port rs1 rs232 b1
port rs2 rs232 b2
port rs3 rs232 fm
)");
    const QString File = Image("board.hex", 6 * 1024 + 100, 7);
    Choose(QStringLiteral("ПТК Ostrel-01"), QStringLiteral("Обновление прошивки ПТК"));
    EXPECT_EQ(Header(), QStringLiteral("Обновление ПО ПТК: Подключение (1/4)"));
    ExpectIconButtonsNamed(Window.get());
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndGoOn());

    EXPECT_FALSE(NextButton()->isEnabled()) << "no file named yet";
    TypeFileName(File + QStringLiteral(".missing"));
    EXPECT_FALSE(NextButton()->isEnabled());
    EXPECT_TRUE(Shown<TfmFileName>()
                    ->findChild<QLabel *>(QStringLiteral("lblFileDoesentExist"))
                    ->isVisible());
    // A file that is there but holds no image the update could write: the page says so and stays.
    const QString Corrupt = Files.filePath(QStringLiteral("corrupt.hex"));
    {
        QFile Text(Corrupt);
        ASSERT_TRUE(Text.open(QIODevice::WriteOnly));
        Text.write("This is no HEX file\r\n");
    }
    TypeFileName(Corrupt);
    ASSERT_TRUE(NextButton()->isEnabled());
    Next();
    EXPECT_EQ(Prompts.ErrorTexts(),
              QStringList({QStringLiteral("Файл поврежден или имеет неверный формат")}));
    EXPECT_NE(Shown<TfmFileName>(), nullptr) << Header().toStdString();
    TypeFileName(File);
    ASSERT_TRUE(NextButton()->isEnabled());
    ExpectIconButtonsNamed(Window.get());
    // By default the flash is read back, sending ahead.
    EXPECT_FALSE(Option("chkVerifyOnChip")->isChecked());
    EXPECT_TRUE(Option("chkLineByLine")->isVisible());
    EXPECT_FALSE(Option("chkLineByLine")->isChecked());
    Next();

    auto *Progress = Shown<TfmMultiProgress>();
    ASSERT_NE(Progress, nullptr) << Header().toStdString();
    ASSERT_EQ(Progress->WorkList().size(), 3u) << "the LPC1112 is not a main board";
    ASSERT_TRUE(WaitFor([this] { return NextButton()->isEnabled(); }));
    auto *Rows = Progress->findChild<QTreeWidget *>(QStringLiteral("lvTasks"));
    for (int Row = 0; Row < 3; ++Row) {
        EXPECT_EQ(Rows->topLevelItem(Row)->text(1), QStringLiteral("ttyBENCH%1").arg(Row));
        EXPECT_EQ(Rows->topLevelItem(Row)->text(3), QStringLiteral("Операция выполнена успешно"));
        EXPECT_EQ(
            Bench->Execute("b" + std::to_string(Row) + " flash-compare " + File.toStdString()),
            "equal 6244 bytes");
    }
    Next();
    EXPECT_TRUE(OnSelectionPage());
}

TEST_F(FirmwareTasks, TheFilePageOptionsReachTheUpdateAndAreKept) {
    const QString File = Image("board.hex", 5 * 1024, 13);
    ASSERT_NO_FATAL_FAILURE(OneMainBoardToTheFilePage());
    TypeFileName(File);
    ClickOption("chkVerifyOnChip");
    ClickOption("chkLineByLine");
    ASSERT_TRUE(Option("chkVerifyOnChip")->isChecked());
    ASSERT_TRUE(Option("chkLineByLine")->isChecked());
    Next();

    auto *Progress = Shown<TfmMultiProgress>();
    ASSERT_NE(Progress, nullptr) << Header().toStdString();
    ASSERT_TRUE(WaitFor([this] { return NextButton()->isEnabled(); }));
    const IWorkItemPtr &Item = Progress->WorkList()[0];
    EXPECT_TRUE(Item->State().Succeeded()) << Item->State().Text().toStdString();
    EXPECT_EQ(Bench->Execute("b0 flash-compare " + File.toStdString()), "equal 5120 bytes");
    // Five blocks written and compared on the chip, none read back.
    EXPECT_EQ(Item->State().ItemCount(), 5);
    Next();

    // The next update finds the file and both choices as they were left.
    Choose(QStringLiteral("ПТК Ostrel-01"), QStringLiteral("Обновление прошивки ПТК"));
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndGoOn());
    EXPECT_EQ(Shown<TfmFileName>()->FileName(), File);
    EXPECT_TRUE(Option("chkVerifyOnChip")->isChecked());
    EXPECT_TRUE(Option("chkLineByLine")->isChecked());
    ClickOption("chkLineByLine");
    EXPECT_FALSE(Option("chkLineByLine")->isChecked());
}

TEST_F(FirmwareTasks, HomeDuringTheFlashLetsGoOfThePorts) {
    const QString File = Image("big.hex", 400 * 1024, 8);
    ASSERT_NO_FATAL_FAILURE(OneMainBoardToTheFilePage());
    TypeFileName(File);
    Next();
    auto *Progress = Shown<TfmMultiProgress>();
    ASSERT_NE(Progress, nullptr);
    ASSERT_TRUE(WaitFor([Progress] { return Progress->WorkList()[0]->State().ItemNumber() > 2; }));
    Prompts.Answer(true);
    Click(Child<QToolButton>("btnHome"));
    EXPECT_TRUE(OnSelectionPage());
    EXPECT_TRUE(Progress->WorkList()[0]->State().UserCancelled());

    // The same chip is found again at once.
    Choose(QStringLiteral("ПТК Ostrel-01"), QStringLiteral("Обновление прошивки ПТК"));
    Next();
    auto *Search = Shown<TfmSearchDevice>();
    ASSERT_TRUE(WaitFor([Search] { return !Search->Searching(); }));
    EXPECT_EQ(DeviceText(0), QStringLiteral("57600, Системная плата (NXP LPC1778)"));
}

TEST_F(FirmwareTasks, FiscalMemoryOverUSBWithTheSwitch) {
    // The printer's link runs at 4800; its fiscal memory's bootloader at what the host uses.
    Open(R"(
device ptk fiscal-tc40md baud=4800
port usb0 usb ptk
port rs0 rs232 ptk
)");
    const QString File = Image("fm.hex", 20 * 1024, 9);
    Choose(QStringLiteral("TENGRA C40 MD"), QStringLiteral("Обновление прошивки ФП"));
    EXPECT_EQ(Header(), QStringLiteral("Обновление ПО ФП: Подключение устройства (1/7)"));
    Next();
    auto *Search = Shown<TfmSearchDevice>();
    ASSERT_NE(Search, nullptr);
    ASSERT_TRUE(WaitFor([Search] { return !Search->Searching(); }));
    EXPECT_EQ(Search->findChild<QTreeWidget *>()->topLevelItemCount(), 1) << "USB ports only";
    EXPECT_EQ(DeviceText(0), QStringLiteral("4800, TENGRA C40 MD"));
    Next();

    // The jumper is not fitted: the printer still answers, the wizard stays.
    EXPECT_EQ(Header(), QStringLiteral("Обновление ПО ФП: Подключение к ФП (3/7)"));
    Next();
    EXPECT_EQ(Prompts.ErrorTexts(),
              QStringList({QStringLiteral(
                  "Ошибка переключения протокола.\r\nВозможно, не установлена "
                  "перемычка на плате.\r\nУстановите перемычку и попробуйте еще раз")}));
    EXPECT_EQ(Header(), QStringLiteral("Обновление ПО ФП: Подключение к ФП (3/7)"));
    // A port that cannot be opened is a failed switch with the port's own words.
    Bench->Execute("unplug usb0");
    Next();
    ASSERT_EQ(Prompts.ErrorTexts().size(), 2);
    EXPECT_EQ(Prompts.ErrorTexts()[1], QStringLiteral("Невозможно открыть порт \"ttyBENCH0\""));
    EXPECT_EQ(Header(), QStringLiteral("Обновление ПО ФП: Подключение к ФП (3/7)"));
    Bench->Execute("plug usb0");
    // Fitted: the next try switches.
    Bench->Execute("ptk jumper on");
    Next();
    EXPECT_EQ(Prompts.ErrorTexts().size(), 2);
    EXPECT_EQ(Header(), QStringLiteral("Обновление ПО ФП: Подключение к ФП (4/7)"));
    Next();

    Search = Shown<TfmSearchDevice>();
    ASSERT_NE(Search, nullptr);
    ASSERT_TRUE(WaitFor([Search] { return !Search->Searching(); }));
    EXPECT_EQ(DeviceText(0), QStringLiteral("115200, Фискальная память (NXP LPC1114/302)"));
    Next();
    TypeFileName(File);
    Next();

    auto *Progress = Shown<TfmProgress>();
    ASSERT_NE(Progress, nullptr) << Header().toStdString();
    const auto Done = [Progress] { return Progress->WorkItem()->State().Completed(); };
    ASSERT_TRUE(WaitFor(Done));
    EXPECT_TRUE(Progress->WorkItem()->State().Succeeded())
        << Progress->WorkItem()->State().Text().toStdString();
    EXPECT_EQ(Bench->Execute("ptk fm flash-compare " + File.toStdString()), "equal 20480 bytes");

    // Repeat writes the same file once more.
    Bench->Execute("ptk fm flash-erase");
    auto *Repeat = Progress->findChild<QPushButton *>(QStringLiteral("btnRepeat"));
    ASSERT_TRUE(Repeat->isVisible());
    // The page has taken the end of the run (its start button is free again).
    auto *Start = Progress->findChild<QPushButton *>(QStringLiteral("btnStart"));
    ASSERT_TRUE(WaitFor([Repeat, Start] { return Repeat->isEnabled() && Start->isEnabled(); }));
    Click(Repeat);
    ASSERT_TRUE(WaitFor([Progress] { return !Progress->WorkItem()->State().Completed(); }));
    ASSERT_TRUE(WaitFor(Done));
    EXPECT_TRUE(Progress->WorkItem()->State().Succeeded());
    EXPECT_EQ(Bench->Execute("ptk fm flash-compare " + File.toStdString()), "equal 20480 bytes");
}

TEST_F(FirmwareTasks, FiscalMemoryThroughTheNetworkTunnel) {
    Open(R"(
device ptk fiscal-tm40k
tcp 0 ptk
)");
    const QString File = Image("fm.hex", 12 * 1024, 10);
    Choose(QStringLiteral("TENGRA M40К"), QStringLiteral("Обновление прошивки ФП"));
    Next();
    auto *Page = Shown<TfmTCPConnection>();
    ASSERT_NE(Page, nullptr) << Header().toStdString();
    EXPECT_FALSE(NextButton()->isEnabled());
    auto *Port = Page->findChild<QLineEdit *>(QStringLiteral("edtTCPPort"));
    auto *State = Page->findChild<QLabel *>(QStringLiteral("lblState"));
    auto *Check = Page->findChild<QPushButton *>(QStringLiteral("btnCheckConnection"));
    const auto CheckWith = [&](const QString &Text) {
        Port->selectAll();
        QTest::keyClicks(Port, Text);
        Click(Check);
        return WaitFor([Check] { return Check->isEnabled(); });
    };

    ASSERT_TRUE(CheckWith(QStringLiteral("abc")));
    EXPECT_EQ(State->text(),
              QStringLiteral("Ошибка: Неверный TCP порт \"abc\": введите число от 1 до 65535"));
    EXPECT_FALSE(NextButton()->isEnabled());
    ASSERT_TRUE(CheckWith(QStringLiteral("70000")));
    EXPECT_FALSE(NextButton()->isEnabled());

    // A loopback port where nothing listens.
    QTcpServer Vacant;
    ASSERT_TRUE(Vacant.listen(QHostAddress::LocalHost));
    const quint16 Nobody = Vacant.serverPort();
    Vacant.close();
    ASSERT_TRUE(CheckWith(QString::number(Nobody)));
    EXPECT_TRUE(State->text().startsWith(QStringLiteral("Ошибка: ")))
        << State->text().toStdString();
    EXPECT_FALSE(NextButton()->isEnabled());

    ASSERT_TRUE(CheckWith(QString::number(Bench->TcpPort("ptk"))));
    EXPECT_EQ(State->text(), QStringLiteral("Найдено: Фискальная память (NXP LPC1114/302)\r\n"
                                            "Нажмите \"Далее\""));
    ASSERT_TRUE(NextButton()->isEnabled());
    Next();
    TypeFileName(File);
    // The tunnel keeps its own exchange; the compare on the chip goes through it.
    EXPECT_FALSE(Option("chkLineByLine")->isVisible());
    ClickOption("chkVerifyOnChip");
    Next();

    auto *Progress = Shown<TfmProgress>();
    ASSERT_NE(Progress, nullptr) << Header().toStdString();
    ASSERT_TRUE(WaitFor([Progress] { return Progress->WorkItem()->State().Completed(); }));
    EXPECT_EQ(Progress->WorkItem()->State().ItemCount(), 12);
    EXPECT_TRUE(Progress->WorkItem()->State().Succeeded())
        << Progress->WorkItem()->State().Text().toStdString();
    EXPECT_EQ(Bench->Execute("ptk fm flash-compare " + File.toStdString()), "equal 12288 bytes");
}

TEST_F(FirmwareTasks, TheDefaultBenchTakesEachUpdateAtItsLineRates) {
    // The demo's bench, bytes paced at the line rates; its network endpoints and interfaces on
    // free ports, so that it runs beside the demo's own bench.
    Open(sim::BenchSetup::Default().OnFreePorts(), true);
    const QString Board = Image("board.hex", 3 * 1024, 11);
    const QString Memory = Image("fm.hex", 2 * 1024, 12);

    Choose(QStringLiteral("ПТК Ostrel-01"), QStringLiteral("Обновление прошивки ПТК"));
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndGoOn());
    ASSERT_NO_FATAL_FAILURE(FileAndGoOn(Board));
    auto *Boards = Shown<TfmMultiProgress>();
    ASSERT_NE(Boards, nullptr);
    ASSERT_EQ(Boards->WorkList().size(), 1u);
    ASSERT_TRUE(WaitFor([this] { return NextButton()->isEnabled(); }, std::chrono::minutes(3)));
    EXPECT_TRUE(Boards->WorkList()[0]->State().Succeeded());
    EXPECT_EQ(Bench->Execute("board1 flash-compare " + Board.toStdString()), "equal 3072 bytes");
    Next();

    Choose(QStringLiteral("TENGRA C40 MD"), QStringLiteral("Обновление прошивки ФП"));
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndGoOn());
    Next();
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndGoOn());
    ASSERT_NO_FATAL_FAILURE(FileAndGoOn(Memory));
    ASSERT_NO_FATAL_FAILURE(ProgressSucceeds());
    EXPECT_EQ(Bench->Execute("ptk2 fm flash-compare " + Memory.toStdString()), "equal 2048 bytes");
    Next();

    // As the result asks: the printer is switched off and on again, its fiscal memory with it.
    EXPECT_EQ(Bench->Execute("ptk2 power"), "ok");
    Bench->Execute("ptk2 fm flash-erase");
    Choose(QStringLiteral("TENGRA M40К"), QStringLiteral("Обновление прошивки ФП"));
    Next();
    auto *Connection = Shown<TfmTCPConnection>();
    ASSERT_NE(Connection, nullptr);
    auto *Port = Connection->findChild<QLineEdit *>(QStringLiteral("edtTCPPort"));
    Port->selectAll();
    QTest::keyClicks(Port, QString::number(Bench->TcpPort("ptk2")));
    Click(Connection->findChild<QPushButton *>(QStringLiteral("btnCheckConnection")));
    ASSERT_TRUE(WaitFor([this] { return NextButton()->isEnabled(); }));
    Next();
    ASSERT_NO_FATAL_FAILURE(FileAndGoOn(Memory));
    ASSERT_NO_FATAL_FAILURE(ProgressSucceeds());
    EXPECT_EQ(Bench->Execute("ptk2 fm flash-compare " + Memory.toStdString()), "equal 2048 bytes");
    EXPECT_TRUE(Prompts.ErrorTexts().isEmpty())
        << Prompts.ErrorTexts().join(QStringLiteral("; ")).toStdString();
}

} // namespace
