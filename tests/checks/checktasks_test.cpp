// The printer and register check tasks through the real main window against an in-process
// bench: the test plays the operator (clicks, typed numbers and surname, answered prompts), the
// bench the cables, the power and, with its hands, the sensors.
#include "app/subsystems.h"
#include "checks/checkbaudratestask.h"
#include "checks/checktasks.h"
#include "checks/sensorspage.h"
#include "core/appparams.h"
#include "core/dm.h"
#include "driver/ferrun.h"
#include "driver/fiscaldriver.h"
#include "driver/searchpage.h"
#include "platform/portnames.h"
#include "reports/logreport.h"
#include "reports/reportpage.h"
#include "sim/bench.h"
#include "sim/fiscal/fiscaldevice.h"
#include "sim/fiscal/fiscalprofiles.h"
#include "tests/checks/printedroll.h"
#include "tests/reports/xlrd.h"
#include "tests/support/printers.h"
#include "tests/ui/operator.h"
#include "tests/ui/scriptedprompts.h"
#include "ui/mainwindow.h"
#include "ui/progress.h"
#include "ui/selectdevice.h"
#include "ui/uicontroller.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class CheckTasks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qputenv("KALIBRA_BENCH_DIR", Folder().path().toUtf8());
        sim::BenchOptions Options;
        Options.Folder = Folder().path();
        Options.Pacing = false;
        // Somebody works the sensors while the sensors page watches them.
        Options.HandsFree = 50ms;
        Bench() = std::make_unique<sim::Bench>(sim::BenchSetup::Parse(R"(
device ptk fiscal-ostrel02
port rs0 rs232 ptk
port usb0 usb ptk
device kkt22 fiscal-fnkkt model=22 rndisswitch=on ip=127.0.0.6 tcpport=0 dhcpdelay=200 wifidelay=200
port rs_kkt22 rs232 kkt22
port usb_kkt22 usb kkt22
device kkt fiscal-fnkkt ip=127.0.0.7 tcpport=0 dhcpdelay=200 wifidelay=200
port rs_kkt rs232 kkt
port usb_kkt usb kkt
)"),
                                               Options);
        Bench()->Start();
        for (const char *Device : {"ptk", "kkt22", "kkt"})
            Control(Device, {"linetime", "0"});
    }
    static void TearDownTestSuite() {
        Bench()->Stop();
        Bench().reset();
    }
    static QTemporaryDir &Folder() {
        static QTemporaryDir Instance;
        return Instance;
    }
    static std::unique_ptr<sim::Bench> &Bench() {
        static std::unique_ptr<sim::Bench> Instance;
        return Instance;
    }
    static std::string Control(const std::string &Device, const std::vector<std::string> &Words) {
        std::string Reply;
        Bench()->WithDevice(Device, [&](sim::Device &D) { Reply = D.Control(Words); });
        return Reply;
    }
    template <class TResult>
    static TResult Read(const std::string &Device,
                        const std::function<TResult(const sim::fiscal::FiscalPrinter &)> &Look) {
        TResult Result{};
        Bench()->WithDevice(Device, [&](sim::Device &D) {
            Result = Look(static_cast<sim::fiscal::FiscalDevice &>(D).Printer());
        });
        return Result;
    }

    void SetUp() override {
        AppParams().SetLastDeviceID(0);
        AppParams().SetLastDeviceTask(0);
        ConnectSubsystems();
        Window = std::make_unique<TfmMain>();
        Window->show();
    }
    void TearDown() override {
        Window.reset();
        FiscalDriver()->Disconnect();
    }

    template <class T>
    T *Child(const char *Name) const {
        for (T *Found : Window->findChildren<T *>(QLatin1String(Name)))
            if (Found->isVisible())
                return Found;
        return nullptr;
    }
    template <class T>
    T *Shown() const {
        return qobject_cast<T *>(Window->ShownPage());
    }
    QString Header() const { return Child<QLabel>("lblTop")->text(); }
    QPushButton *NextButton() const { return Child<QPushButton>("btnNext"); }
    void Next() {
        ASSERT_TRUE(NextButton()->isEnabled()) << Header().toStdString();
        Click(NextButton());
    }
    bool OnSelectionPage() const {
        return Window->ShownPage() == static_cast<TPage *>(UIController().HomePage());
    }
    TCheckDeviceTask &Task() const {
        return dynamic_cast<TCheckDeviceTask &>(*UIController().GetCurrentTask());
    }
    // Picks the model and the task with the mouse and presses Next.
    void Choose(const QString &Model, const QString &TaskName) {
        ClickModelAndTask(Window.get(), Model, TaskName);
        Next();
        // The waits of the state check and the polling of the sensors are the bench's pace.
        Task().CheckTask->CrystalWait = 1000ms;
        Task().CheckTask->RateChangeWait = 20ms;
        for (int Index = 0; Index < Task().Pages().Count(); ++Index)
            if (auto *Sensors = dynamic_cast<TfmSensors *>(Task().Pages().Items(Index)))
                Sensors->SetPollInterval(50ms);
    }
    // Waits for the search round and picks the row of the device that Text names.
    void SearchAndPick(const QString &Text) {
        auto *Search = Shown<TfmSearchDevice>();
        ASSERT_NE(Search, nullptr) << Header().toStdString();
        ASSERT_TRUE(WaitFor([Search] { return !Search->Searching(); }));
        auto *Rows = Search->findChild<QTreeWidget *>();
        const auto Found = Rows->findItems(Text, Qt::MatchContains, 3);
        ASSERT_EQ(Found.size(), 1) << Text.toStdString();
        ClickRow(Rows, Found.constFirst());
        Next();
    }
    // Starts the progress page on show (with its button where it has one) and waits for the
    // end of its work.
    void RunProgress(bool Succeeds = true) {
        auto *Progress = Shown<TfmProgress>();
        ASSERT_NE(Progress, nullptr) << Header().toStdString();
        if (Progress->UserStart())
            Click(Child<QPushButton>("btnStart"));
        ASSERT_TRUE(WaitFor([Progress] {
            return Progress->WorkItem()->State().Completed() &&
                   !Progress->WorkItem()->State().IsRunning();
        }));
        EXPECT_EQ(Progress->WorkItem()->State().Succeeded(), Succeeds)
            << Progress->WorkItem()->State().Text().toStdString();
        if (Succeeds) {
            ASSERT_TRUE(WaitFor([this] { return NextButton()->isEnabled(); }));
        }
    }
    void SensorsWork() {
        ASSERT_NE(Shown<TfmSensors>(), nullptr) << Header().toStdString();
        auto *Action = Child<QLabel>("pnlAction");
        ASSERT_TRUE(WaitFor([Action] {
            return Action->text() == QStringLiteral("  Все датчики в порядке. Нажмите \"Далее\"");
        })) << Action->text().toStdString();
        Next();
    }
    // Types into the focused line edit with key events, as a keyboard or scanner does.
    static void Type(QLineEdit *Edit, const QString &Text) {
        QTest::mouseClick(Edit, Qt::LeftButton);
        QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Edit, Qt::Key_Backspace);
        for (const QChar Letter : Text)
            QTest::sendKeyEvent(QTest::Click, Edit, Qt::Key_unknown, QString(Letter),
                                Qt::NoModifier);
    }
    void PrintReports(const QString &Surname) {
        ASSERT_NE(Shown<TfmReport>(), nullptr) << Header().toStdString();
        Type(Child<QLineEdit>("edtUserName"), Surname);
        Click(Child<QPushButton>("btnPrintReport"));
        ASSERT_TRUE(WaitFor([this] { return !Shown<TfmReport>()->Printing(); }));
        ASSERT_TRUE(WaitFor([this] { return Child<QPushButton>("btnPrintReport")->isEnabled(); }));
    }
    // The device alone on the bench, its cables in.
    static void Use(const std::string &Device) {
        ASSERT_EQ(Bench()->Execute("connect " + Device), "ok");
    }
    // The warnings about RNDIS the wizard showed, as "caption: text".
    QStringList Messages() const {
        QStringList Texts;
        for (const auto &Prompt : Prompts.Shown)
            if (Prompt.Title == QStringLiteral("Внимание") &&
                Prompt.Text.contains(QStringLiteral("RNDIS")))
                Texts << Prompt.Title + QStringLiteral(": ") + Prompt.Text;
        return Texts;
    }
    // The network pages of a register: DHCP for LAN, an access point for WiFi, the restarts the
    // pages ask for, and both checks.
    void NetworkChecks(const std::string &Device) {
        ASSERT_NE(Child<QCheckBox>("chkDHCP"), nullptr) << Header().toStdString();
        EXPECT_TRUE(Child<QCheckBox>("chkDHCP")->isChecked());
        Next();
        EXPECT_TRUE(Header().contains(QStringLiteral("Перезагрузите устройство")));
        Control(Device, {"power"});
        Next();
        ASSERT_NO_FATAL_FAILURE(RunProgress());
        EXPECT_TRUE(PageText().contains(QStringLiteral("Успешно подключено 127.0.0.")))
            << PageText().toStdString();
        Next();
        EXPECT_FALSE(DriverConnected()) << "the LAN check leaves the port free";
        Type(Child<QLineEdit>("edtWiFiSSID"), QStringLiteral("Цех 3"));
        Type(Child<QLineEdit>("edtWiFiPass"), QStringLiteral("секрет"));
        Next();
        Control(Device, {"power"});
        Next();
        ASSERT_NO_FATAL_FAILURE(RunProgress());
        EXPECT_TRUE(PageText().contains(QStringLiteral("Успешно подключено по WiFi 127.0.0.")))
            << PageText().toStdString();
        Next();
    }
    QString PageText() const {
        return Window->ShownPage()->findChild<QTextBrowser *>()->toPlainText();
    }
    static bool DriverConnected() { return dynamic_cast<TFerrun &>(*FiscalDriver()).IsConnected(); }
    static QByteArray FileBytes(const QString &FileName) {
        QFile File(FileName);
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }
    int DriverPort() const { return FiscalDriver()->ComNumber; }
    int PortNumber(const std::string &Port) const {
        return platform::SerialPortNumber(Bench()->PortPath(Port));
    }

    TScriptedPrompts Prompts;
    TDM Images;
    std::unique_ptr<TfmMain> Window;
};

TEST_F(CheckTasks, PrinterFromTheSelectionPageToTheReceipts) {
    Use("ptk");
    for (const auto &Words : std::vector<std::vector<std::string>>{
             {"serial", "clear"}, {"roll", "clear"}, {"baud", "0", "4800"}, {"clock", "run"}})
        Control("ptk", Words);
    const auto &P = *sim::fiscal::FindFiscalProfile("fiscal-ostrel02");
    Choose(QStringLiteral("ПТК Ostrel-02"), QStringLiteral("Проверка ПТК"));
    EXPECT_EQ(Window->windowTitle().contains(QStringLiteral("[Проверка ПТК]")), true)
        << Window->windowTitle().toStdString();
    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Подключение устройства (1/9)"));
    ExpectIconButtonsNamed(Window.get());
    Next();

    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("4800, ПТК Ostrel-02")));
    EXPECT_EQ(DriverPort(), PortNumber("rs0"));
    EXPECT_EQ(FiscalDriver()->BaudRate, TFerrunBaudrate::BaudrateToCode(4800));
    EXPECT_EQ(FiscalDriver()->Timeout, 1000);

    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Проверка состояния ПТК (3/9)"));
    ASSERT_NO_FATAL_FAILURE(RunProgress());
    EXPECT_EQ(Read<int>("ptk", [](const auto &D) { return D.BaudRate(0); }), 115200);
    const QDateTime Clock =
        Read<QDateTime>("ptk", [](const auto &D) { return D.DeviceClock(sim::Clock::now()); });
    EXPECT_LE(std::abs(Clock.secsTo(QDateTime::currentDateTime())), 3) << "clock not set";
    Next();

    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Подключение устройства (4/9)"));
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("ПТК Ostrel-02")));
    EXPECT_EQ(DriverPort(), PortNumber("usb0"));

    Prompts.Answer(true); // "Ящик открылся?"
    ASSERT_NO_FATAL_FAILURE(SensorsWork());

    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Заводской номер (7/9)"));
    Type(Child<QLineEdit>("edtSerialNumber"), QStringLiteral("4321"));
    Click(Child<QPushButton>("btnSetSerial"));
    EXPECT_NE(Control("ptk", {"state"}).find("serial 4321 "), std::string::npos)
        << Control("ptk", {"state"});
    Next();

    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Тест печати и отрезки (8/9)"));
    Control("ptk", {"roll", "clear"});
    const int Sessions = Read<int>("ptk", [](const auto &D) { return D.SessionNumber(); });
    ASSERT_NO_FATAL_FAILURE(RunProgress());
    ExpectRoll(Read<std::vector<sim::fiscal::RollEntry>>(
                   "ptk", [](const auto &D) { return D.Paper().Entries(); }),
               ExpectedPrintTestRoll(P, Sessions));
    Next();

    Control("ptk", {"roll", "clear"});
    ASSERT_NO_FATAL_FAILURE(PrintReports(QStringLiteral("Кузнецов")));
    const QString Roll = QString::fromStdString(Control("ptk", {"roll", "fonts"}));
    EXPECT_TRUE(Roll.contains(QStringLiteral("Кузнецов\n"))) << Roll.toStdString();
    EXPECT_FALSE(Roll.contains(QStringLiteral("ТЕХ. ПРОГОН ЗАВЕРШЕН")));
    EXPECT_EQ(Roll.count(QStringLiteral("[feed 8]")), 2) << "both receipts";
    EXPECT_EQ(Prompts.ErrorTexts(), QStringList());
    Next();
    EXPECT_TRUE(OnSelectionPage());
}

TEST_F(CheckTasks, PrinterUnpluggedDuringThePrintTestAndCheckedAgain) {
    Use("ptk");
    Control("ptk", {"roll", "clear"});
    Choose(QStringLiteral("ПТК Ostrel-02"), QStringLiteral("Проверка ПТК"));
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("ПТК Ostrel-02")));
    ASSERT_NO_FATAL_FAILURE(RunProgress());
    Next();
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("ПТК Ostrel-02")));
    EXPECT_EQ(DriverPort(), PortNumber("usb0"));

    // Back to the RS-232 search through the steps list: leaving it again moves the driver back.
    auto *Steps = Child<QListWidget>("lvSteps");
    ASSERT_NE(Steps, nullptr);
    ClickRow(Steps, Steps->item(1));
    ASSERT_TRUE(WaitFor(
        [this] { return Header() == QStringLiteral("Проверка ПТК: Поиск устройства (2/9)"); }));
    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("ПТК Ostrel-02")));
    EXPECT_EQ(DriverPort(), PortNumber("rs0"));
    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Проверка состояния ПТК (3/9)"));

    ClickRow(Steps, Steps->item(7));
    ASSERT_TRUE(WaitFor([this] {
        return Header() == QStringLiteral("Проверка ПТК: Тест печати и отрезки (8/9)");
    }));
    // Slow lines, so that the cable goes while the paper moves.
    Control("ptk", {"linetime", "30"});
    auto *Progress = Shown<TfmProgress>();
    Click(Child<QPushButton>("btnStart"));
    ASSERT_TRUE(WaitFor([Progress] { return Progress->WorkItem()->State().ItemNumber() > 2; }));
    Bench()->Execute("unplug rs0");
    ASSERT_NO_FATAL_FAILURE(RunProgress(false));
    Use("ptk");
    Control("ptk", {"linetime", "0"});
    auto *Status = Progress->findChild<QLabel *>(QStringLiteral("imgStatus"));
    ASSERT_TRUE(WaitFor([Status] { return Status->isVisible(); }));
    const QString Result =
        Progress->findChild<QTextBrowser *>(QStringLiteral("Html"))->toPlainText();
    EXPECT_TRUE(Result.startsWith(QStringLiteral("Ошибка: "))) << Result.toStdString();
    EXPECT_TRUE(Result.endsWith(QStringLiteral("Вернитесь в начало"))) << Result.toStdString();
    EXPECT_FALSE(NextButton()->isEnabled());
    EXPECT_EQ(Prompts.ErrorTexts(), QStringList());

    Prompts.Answer(true); // "Вернуться в начало?"
    Click(Child<QToolButton>("btnHome"));
    ASSERT_TRUE(OnSelectionPage());
    Control("ptk", {"power"});
    Choose(QStringLiteral("ПТК Ostrel-02"), QStringLiteral("Проверка ПТК"));
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("ПТК Ostrel-02")));
    ASSERT_NO_FATAL_FAILURE(RunProgress());
}

TEST_F(CheckTasks, RegisterOfModel22WithTheRNDISSwitch) {
    Use("kkt22");
    EXPECT_EQ(Control("kkt22", {"table", "21", "9"}), "1");
    Choose(QStringLiteral("ККТ с ФН"), QStringLiteral("Проверка ККT с ФН (ОТК)"));
    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Подключение устройства (1/14)"));
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("ККТ ЗАРНИК-Ф")));
    EXPECT_EQ(DriverPort(), PortNumber("rs_kkt22"));

    ASSERT_NO_FATAL_FAILURE(RunProgress());
    ASSERT_TRUE(WaitFor([this] { return !Messages().isEmpty(); }));
    EXPECT_EQ(Messages(), QStringList({QStringLiteral(
                              "Внимание: RNDIS Отключен. \r\nПерезагрузите устройство и "
                              "дождитесь\r\nзвукового сигнала. Затем нажмите \"ОК\" \r\n")}));
    EXPECT_EQ(Control("kkt22", {"table", "21", "9"}), "0");
    Prompts.Shown.clear();
    Control("kkt22", {"power"});
    Next();
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("ККТ ЗАРНИК-Ф")));
    EXPECT_EQ(DriverPort(), PortNumber("usb_kkt22"));

    ASSERT_NO_FATAL_FAILURE(NetworkChecks("kkt22"));
    Prompts.Answer(true); // "Ящик открылся?"
    ASSERT_NO_FATAL_FAILURE(SensorsWork());

    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Тест печати и отрезки (13/14)"));
    Control("kkt22", {"roll", "clear"});
    Prompts.Shown.clear();
    ASSERT_NO_FATAL_FAILURE(RunProgress());
    const QString Printed = QString::fromStdString(Control("kkt22", {"roll", "fonts"}));
    for (const char *Line :
         {"f1 ТЕСТОВЫЙ ПРОГОН\n", "f2 Неполн.отрезка,тест № 3\n", "f2 ТЕХ. ПРОГОН ЗАВЕРШЕН\n"})
        EXPECT_TRUE(Printed.contains(QString::fromUtf8(Line))) << Line << Printed.toStdString();
    ASSERT_TRUE(WaitFor([this] { return !Messages().isEmpty(); }));
    EXPECT_EQ(Messages(), QStringList({QStringLiteral("Внимание: RNDIS успешно Включен")}));
    EXPECT_EQ(Control("kkt22", {"table", "21", "9"}), "1");
    Next();

    Control("kkt22", {"roll", "clear"});
    ASSERT_NO_FATAL_FAILURE(PrintReports(QStringLiteral("Смирнова")));
    const QString Roll = QString::fromStdString(Control("kkt22", {"roll", "fonts"}));
    EXPECT_TRUE(Roll.contains(QStringLiteral("ТЕХ. ПРОГОН ЗАВЕРШЕН"))) << Roll.toStdString();
    EXPECT_TRUE(Roll.contains(QStringLiteral("Смирнова\n")));
    EXPECT_EQ(Roll.count(QStringLiteral("[feed 8]")), 2) << "both receipts";
    EXPECT_EQ(Prompts.ErrorTexts(), QStringList());
    Next();
    EXPECT_TRUE(OnSelectionPage());
}

TEST_F(CheckTasks, RegisterWithTheFactoryNumberRecorded) {
    Use("kkt");
    Control("kkt", {"serial", "clear"});
    const QString Reports = Folder().filePath(QStringLiteral("Reports"));
    Choose(QStringLiteral("ККТ с ФН"), QStringLiteral("Проверка ККT с ФН (Ввод зав. номера)"));
    EXPECT_EQ(Header(),
              QStringLiteral("Проверка ПТК (ввод зав. номера): Подключение устройства (1/15)"));
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("ККТ ЗАРНИК-Ф")));
    ASSERT_NO_FATAL_FAILURE(RunProgress());
    Next();
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("ККТ ЗАРНИК-Ф")));
    EXPECT_EQ(DriverPort(), PortNumber("usb_kkt"));
    ASSERT_NO_FATAL_FAILURE(NetworkChecks("kkt"));
    Prompts.Answer(true); // "Ящик открылся?"
    ASSERT_NO_FATAL_FAILURE(SensorsWork());
    Control("kkt", {"roll", "clear"});
    const int Sessions = Read<int>("kkt", [](const auto &D) { return D.SessionNumber(); });
    ASSERT_NO_FATAL_FAILURE(RunProgress());
    ExpectRoll(Read<std::vector<sim::fiscal::RollEntry>>(
                   "kkt", [](const auto &D) { return D.Paper().Entries(); }),
               ExpectedPrintTestRoll(*sim::fiscal::FindFiscalProfile("fiscal-fnkkt"), Sessions));
    Next();
    EXPECT_EQ(Messages(), QStringList()) << "no RNDIS on a register of another model";

    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК (ввод зав. номера): Заводской номер (14/15)"));
    Type(Child<QLineEdit>("edtReportsPath"), Reports);
    Type(Child<QLineEdit>("edtSNCopyPath"), QString());
    Type(Child<QLineEdit>("edtSerialNumber"), QStringLiteral("00012345"));
    Click(Child<QPushButton>("btnSetSerial"));
    EXPECT_NE(Control("kkt", {"state"}).find("serial 12345 "), std::string::npos);
    const QString Line = QString::fromUtf8(FileBytes(QDir(Reports).filePath(
        QStringLiteral("Report_%1.txt")
            .arg(QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"))))));
    EXPECT_TRUE(Line.endsWith(QStringLiteral("] Заводской номер: 00012345\r\n")))
        << Line.toStdString();
    const QJsonObject Sheet = XlrdSheet(XlrdRead(LogReport().GetFileNameXLS()), 0);
    ASSERT_EQ(Sheet.value(QStringLiteral("rows")).toInt(), 2);
    EXPECT_EQ(XlrdCell(Sheet, 1, 1).at(1), QStringLiteral("ККТ ЗАРНИК-Ф"));
    EXPECT_EQ(XlrdCell(Sheet, 1, 2).at(1), QStringLiteral("00012345"));
    Next();

    Control("kkt", {"roll", "clear"});
    ASSERT_NO_FATAL_FAILURE(PrintReports(QStringLiteral("Смирнова")));
    const QString Roll = QString::fromStdString(Control("kkt", {"roll", "fonts"}));
    EXPECT_TRUE(Roll.contains(QStringLiteral("12345"))) << Roll.toStdString();
    EXPECT_EQ(Roll.count(QStringLiteral("[feed 8]")), 2) << "both receipts";
    EXPECT_EQ(Prompts.ErrorTexts(), QStringList());
    EXPECT_EQ(Messages(), QStringList());
    Next();
    EXPECT_TRUE(OnSelectionPage());
}

TEST_F(CheckTasks, RNDISSwitchFailuresAreShown) {
    Use("kkt22");
    Choose(QStringLiteral("ККТ с ФН"), QStringLiteral("Проверка ККT с ФН (ОТК)"));
    Next();
    ASSERT_NO_FATAL_FAILURE(SearchAndPick(QStringLiteral("ККТ ЗАРНИК-Ф")));
    // The register refuses every table write from now on; the state check writes none.
    Control("kkt22", {"error", "0x1E", "51"});
    ASSERT_NO_FATAL_FAILURE(RunProgress());
    ASSERT_TRUE(WaitFor([this] { return !Prompts.ErrorTexts().isEmpty(); }));
    ASSERT_EQ(Prompts.ErrorTexts().size(), 1);
    EXPECT_TRUE(
        Prompts.ErrorTexts()[0].startsWith(QStringLiteral("Не удалось отключить RNDIS: 51, ")))
        << Prompts.ErrorTexts()[0].toStdString();
    EXPECT_EQ(Messages(), QStringList());
    EXPECT_EQ(Control("kkt22", {"table", "21", "9"}), "1");
    EXPECT_TRUE(NextButton()->isEnabled()) << "the check itself has passed";

    auto *Steps = Child<QListWidget>("lvSteps");
    ClickRow(Steps, Steps->item(12));
    ASSERT_TRUE(WaitFor([this] {
        return Header() == QStringLiteral("Проверка ПТК: Тест печати и отрезки (13/14)");
    }));
    ASSERT_NO_FATAL_FAILURE(RunProgress());
    ASSERT_TRUE(WaitFor([this] { return !Messages().isEmpty(); }));
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(
        Messages()[0].startsWith(QStringLiteral("Внимание: Не удалось включить RNDIS: 51, ")))
        << Messages()[0].toStdString();
    EXPECT_EQ(Prompts.ErrorTexts().size(), 1);
    Control("kkt22", {"error", "0x1E", "0"});
    Prompts.Answer(true); // "Вернуться в начало?"
    Click(Child<QToolButton>("btnHome"));
    EXPECT_TRUE(OnSelectionPage());
}

} // namespace
