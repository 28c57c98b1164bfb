// The five module tasks through the real main window, from the selection page to "Успешно": the
// test plays the operator (clicks, typed addresses and names, answered prompts) and the bench
// plays the cables and the power.
#include "app/subsystems.h"
#include "core/appmanager.h"
#include "core/appparams.h"
#include "core/dm.h"
#include "core/log.h"
#include "modules/ipaddressedit.h"
#include "platform/portnames.h"
#include "reports/logreport.h"
#include "tests/modules/modulebench.h"
#include "tests/support/printers.h"
#include "tests/ui/operator.h"
#include "tests/ui/scriptedprompts.h"
#include "ui/mainwindow.h"
#include "ui/progress.h"
#include "ui/selectdevice.h"
#include "ui/uicontroller.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// The caption of the last page of every task; Finish clicks Next on it.
const QString Success = QStringLiteral("Успешно");
// The caption of the page that asks for the module to be switched off and on; PowerCycle expects
// to be on it.
const QString Reboot = QStringLiteral("Перезагрузите устройство");

// The fixture takes the bench setup from its subclass and builds the bench before the window.
// Window is created in SetUp and destroyed in TearDown, while the bench, prompts and device name
// live for the whole fixture.
class ModuleTasksOn : public ::testing::Test {
protected:
    explicit ModuleTasksOn(sim::BenchSetup ASetup)
        : Bench(std::move(ASetup)) {}

    // Runs once per suite, before any window is built.
    static void SetUpTestSuite() { ConnectSubsystems(); }
    // Beside the program, in a folder of its own (see CMakeLists.txt).
    static QString DevicesFile() { return GetAppFolder() + QStringLiteral("Devices.xml"); }

    void SetUp() override {
        // Devices.xml is removed before the window exists, so no settings stored by an earlier
        // test fill in a page. A test that needs stored settings writes the file after SetUp and
        // before choosing a task.
        QFile::remove(DevicesFile());
        AppParams().SetUserName(QStringLiteral("Иванов"));
        Window = std::make_unique<TfmMain>();
        Window->show();
        // Waiting for the window to be exposed lets the clicks and key presses that follow reach
        // the widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    void TearDown() override {
        Window.reset();
        AppParams().SetUserName(QString());
    }

    std::string Control(const std::string &Device, const std::string &Words) {
        return Bench.Control(Device, Words);
    }
    TPage *Page() const { return Window->ShownPage(); }
    // Gives an empty string when no page is shown, so it can be used in failure messages at any
    // time.
    QString Caption() const { return Page() ? Page()->Caption() : QString(); }
    QString Header() const { return Window->findChild<QLabel *>(QStringLiteral("lblTop"))->text(); }
    template <class T>
    T *OnPage(const char *Name) const {
        // A missing widget is reported as a non-fatal failure naming the widget and the page
        // caption, and the null result is still returned.
        T *Found = Page()->findChild<T *>(QLatin1String(Name));
        EXPECT_NE(Found, nullptr) << Name << " on " << Caption().toStdString();
        return Found;
    }
    QPushButton *NextButton() const {
        // Next belongs to the window rather than the page, so it is looked up on the window.
        return Window->findChild<QPushButton *>(QStringLiteral("btnNext"));
    }
    // The model with the keys, the task with the mouse, then Next.
    void Choose(const QString &Model, const QString &Task) {
        auto *Models = Window->findChild<QListWidget *>(QStringLiteral("lvDevices"));
        Models->setFocus();
        // From the top, Down is pressed until the model's text matches or the last row is reached;
        // the assertion below then catches a model that is not listed.
        QTest::keyClick(Models, Qt::Key_Home);
        while (Models->currentItem()->text() != Model && Models->currentRow() + 1 < Models->count())
            QTest::keyClick(Models, Qt::Key_Down);
        ASSERT_EQ(Models->currentItem()->text(), Model);
        auto *Tasks = Window->findChild<QListWidget *>(QStringLiteral("lvTasks"));
        const auto Found = Tasks->findItems(Task, Qt::MatchExactly);
        ASSERT_EQ(Found.size(), 1) << Task.toStdString();
        // The task row is scrolled into view first, so that its rectangle lies inside the viewport
        // when its centre is clicked.
        Tasks->scrollToItem(Found[0]);
        QTest::mouseClick(Tasks->viewport(), Qt::LeftButton, {},
                          Tasks->visualItemRect(Found[0]).center());
        Click(NextButton());
    }
    // On the expected page once it allows Next (its work done, its device found).
    void Reach(const QString &Expected) {
        // The caption is asserted at once, without waiting, and then Next must become enabled. On
        // failure the message shows the header, the page's text and every recorded prompt.
        ASSERT_EQ(Caption(), Expected) << Header().toStdString() << "\n" << Errors();
        ASSERT_TRUE(WaitFor([this] { return NextButton()->isEnabled(); }))
            << Caption().toStdString() << ": " << PageText() << Errors();
    }
    void Next(const QString &Expected) {
        Reach(Expected);
        Click(NextButton());
    }
    // The operator switches the module off and on as the page asks.
    void PowerCycle(const std::string &Device) {
        ASSERT_EQ(Caption(), Reboot);
        // The "power" command to the bench stands for the operator's switch; Next is then clicked
        // on the same restart page.
        Control(Device, "power");
        Next(Reboot);
    }
    void Type(const char *Edit, const QString &Text) {
        auto *Line = OnPage<QLineEdit>(Edit);
        Click(Line);
        // Ctrl+A and Backspace clear the field. Then each character is sent as its own key event
        // with only its text, so the widget's own input filtering decides what stays.
        QTest::keyClick(Line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Line, Qt::Key_Backspace);
        for (const QChar C : Text)
            QTest::sendKeyEvent(QTest::Click, Line, Qt::Key_unknown, QString(C), Qt::NoModifier);
    }
    void Click(QWidget *Widget) { QTest::mouseClick(Widget, Qt::LeftButton); }
    // The search page's row of a bench port.
    void ClickPortRow(const std::string &Port) {
        // The search is done once the status text starts with "Найдено".
        auto *Status = OnPage<QLabel>("lblStatus");
        ASSERT_TRUE(WaitFor([&] { return Status->text().startsWith(QStringLiteral("Найдено")); }))
            << Status->text().toStdString();
        auto *List = OnPage<QTreeWidget>("lvDevices");
        // The bench port's path becomes a serial port number and then that port's name, which is
        // matched against column 1 of the found devices.
        const QString Name =
            platform::SerialPortName(platform::SerialPortNumber(Bench.Bench().PortPath(Port)));
        const auto Rows = List->findItems(Name, Qt::MatchExactly, 1);
        ASSERT_EQ(Rows.size(), 1) << Name.toStdString();
        ClickRow(List, Rows.front());
    }
    // A check box is ticked or cleared by a click on its box.
    void ClickCheckBox(QCheckBox *Box) {
        // The click lands 8 pixels from the left edge at half the height.
        QTest::mouseClick(Box, Qt::LeftButton, {}, QPoint(8, Box->height() / 2));
    }
    std::string PageText() const {
        const auto Browsers = Page()->findChildren<QTextBrowser *>();
        // Gives the plain text of the page's first text browser, or an empty string when the page
        // has none.
        return Browsers.isEmpty() ? std::string() : Browsers.front()->toPlainText().toStdString();
    }
    std::string Errors() const {
        std::string Texts;
        // Every prompt recorded by Prompts is listed as "title: text" on its own line, including
        // success messages. Tests clear Shown after an expected prompt, because Finish requires
        // the list to be empty.
        for (const auto &Prompt : Prompts.Shown)
            Texts += (Prompt.Title + QStringLiteral(": ") + Prompt.Text).toStdString() + "\n";
        return Texts;
    }
    // Connection, search and the module check, up to the LAN settings page.
    void CheckTheModule(const QString &Description, bool SelectRs = false) {
        // The header must show the first of six steps before anything is clicked.
        ASSERT_EQ(Header(), Description + QStringLiteral(": Подключение устройства (1/6)"));
        Next(QStringLiteral("Подключение устройства"));
        // Needed when two ports of the module answer, so the operator picks the RS-232 one.
        if (SelectRs)
            ClickPortRow("rs_" + FDevice);
        Next(QStringLiteral("Поиск устройства"));
        // Ends with Next clicked on the module check page, so the caller is on the LAN settings
        // page.
        Next(QStringLiteral("Проверка состояния УМ и ФН"));
    }
    void LanWithDHCP() {
        // With Devices.xml removed in SetUp, DHCP is ticked by default and the static address box
        // is disabled.
        EXPECT_TRUE(OnPage<QCheckBox>("chkDHCP")->isChecked());
        EXPECT_FALSE(OnPage<TIPAddressEdit>("ipStatic")->isEnabled());
        Next(QStringLiteral("Настройка сети "));
        PowerCycle(FDevice);
        // Stops on the LAN check page with Next enabled, so the caller can read that page's text
        // before going on.
        Reach(QStringLiteral("Проверка сетевого интерфейса LAN"));
    }
    void Wifi(const QString &Ssid, const QString &Password) {
        // Both fields are typed over, then Next is clicked, the module is power-cycled, and the
        // wait ends on the WiFi check page.
        Type("edtWiFiSSID", Ssid);
        Type("edtWiFiPass", Password);
        Next(QStringLiteral("Настройка WiFi"));
        PowerCycle(FDevice);
        Reach(QStringLiteral("Проверка интерфейса WiFi"));
    }
    void Finish() {
        Next(Success);
        // Next on the last page must lead back to the home page, and no prompt may have appeared
        // since the last clear.
        EXPECT_EQ(Page(), UIController().HomePage());
        EXPECT_EQ(Errors(), "");
    }
    // The module on the bench alone, cables in.
    void Use(const std::string &Device) {
        FDevice = Device;
        // The bench's "connect" command must answer "ok". FDevice is then the device that Table,
        // LanWithDHCP, Wifi and CheckTheModule use.
        ASSERT_EQ(Bench.Bench().Execute("connect " + Device), "ok");
    }
    std::string Table(const std::string &Table, const std::string &Field) {
        // Reads a table field of the current device through the bench.
        return Control(FDevice, "table " + Table + " " + Field);
    }
    static QString StoredSettings() {
        QFile File(DevicesFile());
        // Gives an empty string when the file is missing or cannot be opened.
        return File.open(QIODevice::ReadOnly) ? QString::fromUtf8(File.readAll()) : QString();
    }

    TModuleBench Bench;
    TScriptedPrompts Prompts;
    TDM Images;
    std::unique_ptr<TfmMain> Window;
    std::string FDevice;
};

class ModuleTasks : public ModuleTasksOn {
protected:
    // Runs the tasks on the bench from TModuleBench::Setup, which has the um, umlan, merido, tab
    // and quiet devices.
    ModuleTasks()
        : ModuleTasksOn(sim::BenchSetup::Parse(TModuleBench::Setup)) {}
};

// The demo's default bench, on free ports so that it runs beside a demo.
class DefaultBenchModuleTasks : public ModuleTasksOn {
protected:
    DefaultBenchModuleTasks()
        : ModuleTasksOn(sim::BenchSetup::Default().OnFreePorts()) {}
};

} // namespace

TEST_F(ModuleTasks, CheckOnTwoPortsWithWifi) {
    Use("um");
    // The serial is set because the WiFi check names the access point after the module.
    Control("um", "serial 12345678");
    Choose(QStringLiteral("УМ"), QStringLiteral("Проверка УМ (ОТК)"));
    CheckTheModule(QStringLiteral("Проверка УМ"));
    // On the LAN settings page the header counts ten steps, because this module has WiFi pages.
    EXPECT_EQ(Header(), QStringLiteral("Проверка УМ: Настройка сети  (4/10)"));
    LanWithDHCP();
    EXPECT_THAT(PageText(), HasSubstr("Успешно подключено 127.0.0.2:"));
    Next(QStringLiteral("Проверка сетевого интерфейса LAN"));
    Wifi(QStringLiteral("Цех 3"), QStringLiteral("секрет"));
    EXPECT_THAT(PageText(), HasSubstr("Успешно подключено по WiFi 127.0.0.2:"));
    Next(QStringLiteral("Проверка интерфейса WiFi"));
    Finish();

    EXPECT_EQ(Table("16", "1"), "0");
    EXPECT_EQ(Table("16", "2"), "10");
    EXPECT_EQ(Table("21", "6"), "1");
    // The check named the access point after the module.
    EXPECT_EQ(Table("21", "7"), "123456");
    EXPECT_EQ(Table("21", "8"), "12345678");
    EXPECT_THAT(Control("um", "state"),
                HasSubstr("clock " + QDate::currentDate().toString(Qt::ISODate).toStdString()));
    const QString Stored = StoredSettings();
    // The values entered on the pages must also be stored in Devices.xml.
    for (const char *Value : {"<UseDHCPLan>1</UseDHCPLan>", "<SSIDWiFi>Цех 3</SSIDWiFi>",
                              "<PassWiFi>секрет</PassWiFi>", "<UseDHCPWiFi>1</UseDHCPWiFi>"})
        EXPECT_TRUE(Stored.contains(QString::fromUtf8(Value))) << Value;
}

TEST_F(ModuleTasks, CheckOnOnePortWithATypedStaticAddress) {
    Use("umlan");
    Choose(QStringLiteral("УМ"), QStringLiteral("Проверка УМ без USB (ОТК)"));
    CheckTheModule(QStringLiteral("Проверка УМ"));
    // Clearing DHCP enables the static address box, as the assertion below requires.
    ClickCheckBox(OnPage<QCheckBox>("chkDHCP"));
    ASSERT_TRUE(OnPage<TIPAddressEdit>("ipStatic")->isEnabled());
    // Letters and numbers over 255 never reach the box.
    Type("ipStatic", QStringLiteral("1x27.300.0.1"));
    EXPECT_EQ(OnPage<TIPAddressEdit>("ipStatic")->text(), QStringLiteral("127.30.0.1"));
    Type("ipStatic", QStringLiteral("127.0.0.9"));
    Type("ipMask", QStringLiteral("255.0.0.0"));
    Type("ipGateway", QStringLiteral("127.0.0.1"));
    Type("ipDNS", QStringLiteral("8.8.8.8"));
    // A mask cut short stops the page with the module untouched.
    Control("umlan", "table 21 3 7");
    Type("ipMask", QStringLiteral("255.0"));
    Next(QStringLiteral("Настройка сети "));
    EXPECT_THAT(Errors(), HasSubstr("Неполный адрес в поле \"Маска\": 255.0"));
    EXPECT_EQ(Caption(), QStringLiteral("Настройка сети "));
    EXPECT_EQ(Table("21", "3"), "7");
    // The expected prompt is cleared, so that Finish's empty check covers only later prompts.
    Prompts.Shown.clear();
    Type("ipMask", QStringLiteral("255.0.0.0"));
    Next(QStringLiteral("Настройка сети "));
    // The module listens where it was told.
    ASSERT_TRUE(WaitFor([&] { return Bench.Bench().Network("umlan").has_value(); }));
    EXPECT_EQ(Bench.Bench().Network("umlan")->Address, "127.0.0.9");
    PowerCycle("umlan");
    Reach(QStringLiteral("Проверка сетевого интерфейса LAN"));
    EXPECT_THAT(PageText(), HasSubstr("Успешно подключено 127.0.0.9:"));
    // No WiFi on this module: no WiFi pages.
    EXPECT_EQ(Header(), QStringLiteral("Проверка УМ: Проверка сетевого интерфейса LAN (6/7)"));
    Next(QStringLiteral("Проверка сетевого интерфейса LAN"));
    Finish();

    EXPECT_EQ(Table("16", "1"), "1");
    const std::string Address[] = {"127", "0", "0",   "9", "127", "0",
                                   "0",   "1", "255", "0", "0",   "0"};
    for (int Field = 3; Field <= 14; ++Field)
        EXPECT_EQ(Table("16", std::to_string(Field)), Address[Field - 3]) << Field;
    EXPECT_TRUE(StoredSettings().contains(QStringLiteral("<DNSLan>8.8.8.8</DNSLan>")));
}

TEST_F(ModuleTasks, SerialNumberOfAModuleWithoutWifiGoesWhereTheStoredPathsSay) {
    // The folders stored on an earlier day.
    QTemporaryDir Folders;
    const QString Reports = Folders.filePath(QStringLiteral("Отчеты"));
    const QString Copies = Folders.filePath(QStringLiteral("Копии"));
    // Only Copies is created here. The report file opened below also needs the Reports folder,
    // which the task must make.
    QDir().mkpath(Copies);
    {
        QFile File(DevicesFile());
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        // Devices.xml is written after SetUp removed it, so the serial number page must prefill
        // both paths from this file.
        File.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Devices>"
                                  "<Device ModelID=\"255\" Name=\"MERIDO-01-ФА\"><Tasks>"
                                  "<CheckUMSerial><SNCopyPath>%1</SNCopyPath>"
                                  "<SNReportsPath>%2</SNReportsPath></CheckUMSerial>"
                                  "</Tasks></Device></Devices>\n")
                       .arg(Copies, Reports)
                       .toUtf8());
    }
    Use("merido");
    Choose(QStringLiteral("MERIDO-01-ФА"), QStringLiteral("Проверка УМ (ввод зав. номера)"));
    CheckTheModule(QStringLiteral("Проверка УМ (Ввод зав. номера)"));
    LanWithDHCP();
    Next(QStringLiteral("Проверка сетевого интерфейса LAN"));
    ASSERT_EQ(Caption(), QStringLiteral("Заводской номер"));
    EXPECT_EQ(OnPage<QLineEdit>("edtReportsPath")->text(), Reports);
    EXPECT_EQ(OnPage<QLineEdit>("edtSNCopyPath")->text(), Copies);
    Type("edtSerialNumber", QStringLiteral("00012345"));
    Click(OnPage<QPushButton>("btnSetSerial"));
    EXPECT_THAT(Errors(), HasSubstr("Заводской номер успешно введен!"));
    Prompts.Shown.clear();
    Next(QStringLiteral("Заводской номер"));
    Finish();

    // The typed "00012345" is stored on the module as 12345.
    EXPECT_THAT(Control("merido", "state"), HasSubstr("serial 12345 "));
    QFile Report(QDir(Reports).filePath(
        QStringLiteral("Report_%1.txt")
            .arg(QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd")))));
    ASSERT_TRUE(Report.open(QIODevice::ReadOnly));
    // The day's report, named after the current date, must end with the entered serial as it was
    // typed, leading zeros included.
    EXPECT_TRUE(QString::fromUtf8(Report.readAll())
                    .endsWith(QStringLiteral("] Заводской номер: 00012345\r\n")));
    EXPECT_TRUE(QFileInfo::exists(
        QDir(Copies).filePath(QFileInfo(LogReport().GetFileNameXLS()).fileName())));
    // Nothing was stored as "0".
    EXPECT_TRUE(StoredSettings().contains(
        QStringLiteral("<SNReportsPath>%1</SNReportsPath>").arg(Reports)));
}

TEST_F(ModuleTasks, SerialNumberOnOnePortAfterWifi) {
    Use("um");
    Choose(QStringLiteral("УМ"), QStringLiteral("Проверка УМ без USB (ввод зав. номера)"));
    // Two ports answer: the operator picks the RS-232 one.
    CheckTheModule(QStringLiteral("Проверка УМ (Ввод зав. номера)"), true);
    LanWithDHCP();
    Next(QStringLiteral("Проверка сетевого интерфейса LAN"));
    Wifi(QStringLiteral("Склад"), QStringLiteral("12345"));
    Next(QStringLiteral("Проверка интерфейса WiFi"));
    ASSERT_EQ(Caption(), QStringLiteral("Заводской номер"));
    // The field is given "a;b;7654321;d" and Return, and the module must end up with serial
    // 7654321.
    Type("edtSerialNumber", QStringLiteral("a;b;7654321;d"));
    QTest::keyClick(OnPage<QLineEdit>("edtSerialNumber"), Qt::Key_Return);
    Click(OnPage<QPushButton>("btnSetSerial"));
    EXPECT_THAT(Errors(), HasSubstr("Заводской номер успешно введен!"));
    Prompts.Shown.clear();
    Next(QStringLiteral("Заводской номер"));
    Finish();
    EXPECT_THAT(Control("um", "state"), HasSubstr("serial 7654321 "));
    // Field 6 of table 21 reads 1 after the WiFi pages, as it does after the two-port check.
    EXPECT_EQ(Table("21", "6"), "1");
}

TEST_F(ModuleTasks, RndisOnTheTablet) {
    Use("tab");
    Choose(QStringLiteral("Зарник-Таб"), QStringLiteral("Установка RNDIS"));
    // The RNDIS task has only three steps.
    ASSERT_EQ(Header(), QStringLiteral("Установка RNDIS: Подключение устройства (1/3)"));
    Next(QStringLiteral("Подключение устройства"));
    Next(QStringLiteral("Поиск устройства"));
    Reach(QStringLiteral("Проверка состояния и установка RNDIS"));
    EXPECT_THAT(PageText(), HasSubstr("RNDIS : Включен"));
    EXPECT_EQ(Header(),
              QStringLiteral("Установка RNDIS: Проверка состояния и установка RNDIS (3/3)"));
    Next(QStringLiteral("Проверка состояния и установка RNDIS"));
    Finish();
    EXPECT_EQ(Table("21", "9"), "1");
}

// What the operator meets at the demo: its module and tablet, only their cables in.
// As the hands-free demo runs it: the hands bring DHCP and WiFi up, and nobody switches the
// module off and on at the restart pages.
TEST_F(DefaultBenchModuleTasks, HandsFreeCheckWithTheWizardsClicksAlone) {
    // The bench's hands bring DHCP and WiFi up by themselves, so Next is clicked on the restart
    // pages without the "power" command that LanWithDHCP and Wifi would send.
    ASSERT_EQ(Bench.Bench().Execute("hands on 50"), "ok");
    Use("um1");
    Choose(QStringLiteral("УМ"), QStringLiteral("Проверка УМ (ОТК)"));
    CheckTheModule(QStringLiteral("Проверка УМ"));
    Next(QStringLiteral("Настройка сети "));
    Next(Reboot);
    Reach(QStringLiteral("Проверка сетевого интерфейса LAN"));
    EXPECT_THAT(PageText(), HasSubstr("Успешно подключено 127.0.0.2:"));
    Next(QStringLiteral("Проверка сетевого интерфейса LAN"));
    // The SSID and password are typed directly, because the Wifi helper would also power-cycle the
    // module.
    Type("edtWiFiSSID", QStringLiteral("Цех"));
    Type("edtWiFiPass", QStringLiteral("пароль"));
    Next(QStringLiteral("Настройка WiFi"));
    Next(Reboot);
    Reach(QStringLiteral("Проверка интерфейса WiFi"));
    EXPECT_THAT(PageText(), HasSubstr("Успешно подключено по WiFi 127.0.0.2:"));
    Next(QStringLiteral("Проверка интерфейса WiFi"));
    Finish();
}

TEST_F(DefaultBenchModuleTasks, CheckAndRndisAsAtTheDemo) {
    Use("um1");
    Choose(QStringLiteral("УМ"), QStringLiteral("Проверка УМ (ОТК)"));
    CheckTheModule(QStringLiteral("Проверка УМ"));
    LanWithDHCP();
    EXPECT_THAT(PageText(), HasSubstr("Успешно подключено 127.0.0.2:"));
    Next(QStringLiteral("Проверка сетевого интерфейса LAN"));
    Wifi(QStringLiteral("Цех"), QStringLiteral("пароль"));
    Next(QStringLiteral("Проверка интерфейса WiFi"));
    Finish();

    // The same window goes on to a second task. Finish has already returned to the home page, so
    // Choose can pick the tablet from there.
    Use("tab1");
    Choose(QStringLiteral("Зарник-Таб"), QStringLiteral("Установка RNDIS"));
    Next(QStringLiteral("Подключение устройства"));
    Next(QStringLiteral("Поиск устройства"));
    Reach(QStringLiteral("Проверка состояния и установка RNDIS"));
    Next(QStringLiteral("Проверка состояния и установка RNDIS"));
    Finish();
    EXPECT_EQ(Table("21", "9"), "1");
}
