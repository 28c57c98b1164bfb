// The serial-number pages in the real window against the virtual bench: the operator chooses
// the task with the mouse, types or scans the number, presses the buttons; the records are read
// back by the independent reader.
#include "checks/devicetest.h"
#include "core/appmanager.h"
#include "core/appparams.h"
#include "core/dm.h"
#include "driver/deviceprotocol.h"
#include "driver/fiscaldriver.h"
#include "modules/serialinput.h"
#include "modules/serialpages.h"
#include "platform/portnames.h"
#include "reports/logreport.h"
#include "sim/bench.h"
#include "tests/reports/xlrd.h"
#include "tests/support/printers.h"
#include "tests/ui/scriptedprompts.h"
#include "ui/mainwindow.h"
#include "ui/uicontroller.h"
#include "work/devicetask.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

template <class TPageClass>
class TSerialTask : public TDeviceTask {
public:
    TSerialTask() {
        SetName(QStringLiteral("Serial"));
        SetDescription(QStringLiteral("Заводской номер"));
        BeginPages();
        AddPage(std::make_unique<TPageClass>());
    }
};

class SerialPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim::BenchOptions Options;
        Options.Folder = Dir().filePath(QStringLiteral("bench"));
        Options.Pacing = false;
        qputenv("KALIBRA_BENCH_DIR", Options.Folder.toUtf8());
        Bench() = std::make_unique<sim::Bench>(sim::BenchSetup::Parse(R"(
device kkt fiscal-fnkkt
port rs0 rs232 kkt
device ptk fiscal-ostrel01
port rs1 rs232 ptk
device tab fiscal-zarniktab
port rs2 rs232 tab
device kkt2 fiscal-fnkkt
port rs3 rs232 kkt2
)"),
                                               Options);
        Bench()->Start();
        // Next saves Devices.xml beside the executable: the file other tests read stays as it was.
        QFile Stored(DevicesFile());
        if (Stored.open(QIODevice::ReadOnly))
            StoredDevices() = Stored.readAll();
    }
    static void TearDownTestSuite() {
        Bench()->Stop();
        Bench().reset();
        QFile::remove(DevicesFile());
        if (StoredDevices()) {
            QFile Stored(DevicesFile());
            if (Stored.open(QIODevice::WriteOnly))
                Stored.write(*StoredDevices());
        }
    }
    static QString DevicesFile() { return GetAppFolder() + QStringLiteral("Devices.xml"); }
    static std::optional<QByteArray> &StoredDevices() {
        static std::optional<QByteArray> Instance;
        return Instance;
    }
    static QTemporaryDir &Dir() {
        static QTemporaryDir Instance;
        return Instance;
    }
    static std::unique_ptr<sim::Bench> &Bench() {
        static std::unique_ptr<sim::Bench> Instance;
        return Instance;
    }

    void SetUp() override {
        RegisterDeviceTaskClass<TSerialTask<TfmSerialFN>>(TDeviceTaskClass::CheckFNKKTSerial);
        RegisterDeviceTaskClass<TSerialTask<TfmSerial>>(TDeviceTaskClass::CheckFR);
        for (const char *Device : {"kkt", "ptk", "tab", "kkt2"})
            Control(Device, {"serial", "clear"});
        AppParams().SetUserName(QStringLiteral("Иванов"));
        SetOpenFolderHook([this](const QString &Folder) {
            Opened << Folder;
            return true;
        });
        Restart();
    }
    void Restart() {
        // The old window frees the controller: it goes before the new one comes.
        Window.reset();
        Window = std::make_unique<TfmMain>();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    void TearDown() override {
        Window.reset();
        SetOpenFolderHook(nullptr);
        AppParams().SetUserName(QString());
    }

    static std::string Control(const std::string &Device, const std::vector<std::string> &Words) {
        std::string Reply;
        Bench()->WithDevice(Device, [&](sim::Device &D) { Reply = D.Control(Words); });
        return Reply;
    }
    // Where the search page would leave the driver: on the device's port at its rate.
    static void DriverOn(const std::string &Port, int Baud) {
        FiscalDriver()->ConnectionType = 0;
        FiscalDriver()->ComNumber = platform::SerialPortNumber(Bench()->PortPath(Port));
        FiscalDriver()->BaudRate = devproto::CodeOfBaudRate(Baud);
        FiscalDriver()->Timeout = 100;
    }

    template <class T>
    T *Child(const char *Name) {
        T *Found = Window->findChild<T *>(QLatin1String(Name));
        EXPECT_NE(Found, nullptr) << Name;
        return Found;
    }
    static void ClickRow(QListWidget *List, int Row) {
        List->scrollToItem(List->item(Row));
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {},
                          List->visualItemRect(List->item(Row)).center());
    }
    void Click(const char *Button) {
        QTest::mouseClick(Child<QPushButton>(Button), Qt::LeftButton);
    }
    // The model (with the keys: a mouse click on the model list leaves the task list empty
    // until the selection page's mouse fix lands) and the task (with the mouse), then Next.
    void Choose(int Model, int Task) {
        QListWidget *Models = Child<QListWidget>("lvDevices");
        Models->setFocus();
        QTest::keyClick(Models, Qt::Key_Home);
        for (int Row = 0; Row < Model; ++Row)
            QTest::keyClick(Models, Qt::Key_Down);
        ClickRow(Child<QListWidget>("lvTasks"), Task);
        Click("btnNext");
        ASSERT_EQ(Child<QLabel>("lblTop")->text(),
                  QStringLiteral("Заводской номер: Заводской номер"))
            << Shown().join(QLatin1Char('\n')).toStdString() << " rows "
            << Child<QListWidget>("lvDevices")->currentRow() << ","
            << Child<QListWidget>("lvTasks")->currentRow();
    }
    // Replaces an edit's text by typing, as the operator does.
    void Type(const char *Edit, const QString &Text) {
        QLineEdit *Line = Child<QLineEdit>(Edit);
        Line->setFocus();
        QTest::keyClick(Line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Line, Qt::Key_Backspace);
        // Key by key with its text, as a keyboard or a scanner sends them, Cyrillic and control
        // characters included.
        for (const QChar C : Text)
            QTest::sendKeyEvent(QTest::Click, Line, Qt::Key_unknown, QString(C), Qt::NoModifier);
    }
    QString Text(const char *Edit) { return Child<QLineEdit>(Edit)->text(); }
    QStringList Shown() const {
        QStringList Texts;
        for (const auto &Prompt : Prompts.Shown)
            Texts << Prompt.Title + QStringLiteral(": ") + Prompt.Text;
        return Texts;
    }
    static QByteArray FileBytes(const QString &FileName) {
        QFile File(FileName);
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }

    TScriptedPrompts Prompts;
    TDM Images;
    std::unique_ptr<TfmMain> Window;
    QStringList Opened;
};

const QString Today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
const QString Success =
    QStringLiteral("Информация: Заводской номер успешно введен!\r\nПерезагрузите устройство");

} // namespace

TEST(SerialInput, ThirdFieldOfAScannedCode) {
    const struct {
        const char *Text, *Serial;
    } Cases[] = {
        {"a;b;ABC123;d", "ABC123"},
        {"a;b", "a;b"},
        {"ABC123", "ABC123"},
        {"a;;c", "c"},
        {"a b;c", "c"},
        {"\"x;y\";b;\"c\"\"d\"", "c\"d"},
        {"a;b;", ""},
        {" a ; b ; c ", "c"},
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(ExtractSerialNumber(QString::fromUtf8(Case.Text)), QString::fromUtf8(Case.Serial))
            << Case.Text;
}

TEST_F(SerialPages, ScannedNumberIsWrittenOnceAndRecorded) {
    const QString Reports = Dir().filePath(QStringLiteral("scan/Reports/Смена 1"));
    const QString Copies = Dir().filePath(QStringLiteral("scan/copies"));
    QDir().mkpath(Copies);
    DriverOn("rs0", 115200);
    Choose(14, 1);
    EXPECT_EQ(Text("edtSerialNumber"), QString()) << "emptied when shown";
    Type("edtReportsPath", Reports);
    Type("edtSNCopyPath", Copies);

    // The scanner types Cyrillic letters, blanks and a group separator too: they are dropped.
    Type("edtSerialNumber", QStringLiteral("ab;Жc1;00123456;\x1dx y"));
    EXPECT_EQ(Text("edtSerialNumber"), QStringLiteral("ab;c1;00123456;xy"));
    QTest::keyClick(Child<QLineEdit>("edtSerialNumber"), Qt::Key_Return);
    EXPECT_EQ(Text("edtSerialNumber"), QStringLiteral("00123456"));
    EXPECT_EQ(Child<QLabel>("lblTop")->text(), QStringLiteral("Заводской номер: Заводской номер"))
        << "Enter stays on the page";

    Click("btnSetSerial");
    EXPECT_EQ(Shown(), QStringList({Success}));
    EXPECT_NE(Control("kkt", {"state"}).find("serial 123456 "), std::string::npos);

    const QString Line = QString::fromUtf8(FileBytes(QDir(Reports).filePath(
        QStringLiteral("Report_%1.txt")
            .arg(QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"))))));
    EXPECT_TRUE(Line.startsWith(QStringLiteral("[") + Today)) << Line.toStdString();
    EXPECT_TRUE(Line.endsWith(QStringLiteral("] Заводской номер: 00123456\r\n")))
        << Line.toStdString();
    EXPECT_EQ(Line.count(QStringLiteral("\r\n")), 1);

    const QString Workbook = LogReport().GetFileNameXLS();
    EXPECT_EQ(QFileInfo(Workbook).absolutePath(), QDir(Reports).absolutePath());
    const QJsonObject Sheet = XlrdSheet(XlrdRead(Workbook), 0);
    EXPECT_EQ(Sheet.value(QStringLiteral("rows")).toInt(), 2);
    const QDate Date = QDate::currentDate();
    const QString At = QStringLiteral("@");
    EXPECT_EQ(XlrdCell(Sheet, 1, 0),
              QJsonArray({XlrdDate, QJsonArray{Date.year(), Date.month(), Date.day()},
                          QStringLiteral("dd.mm.yyyy")}));
    EXPECT_EQ(XlrdCell(Sheet, 1, 1), QJsonArray({XlrdText, QStringLiteral("ККТ ЗАРНИК-Ф"), At}));
    EXPECT_EQ(XlrdCell(Sheet, 1, 2), QJsonArray({XlrdText, QStringLiteral("00123456"), At}));
    EXPECT_EQ(XlrdCell(Sheet, 1, 3),
              QJsonArray({XlrdText, QStringLiteral("9999078900012345"), At}));
    EXPECT_EQ(XlrdCell(Sheet, 1, 4), QJsonArray({XlrdText, QStringLiteral("-"), At}));
    EXPECT_EQ(FileBytes(QDir(Copies).filePath(QFileInfo(Workbook).fileName())),
              FileBytes(Workbook));

    // The device has its number now: it is shown, and nothing is written or recorded.
    Prompts.Shown.clear();
    Type("edtSerialNumber", QStringLiteral("777"));
    Click("btnSetSerial");
    ASSERT_EQ(Prompts.Shown.size(), 1u);
    EXPECT_EQ(Shown().front(), QStringLiteral("Внимание: Заводской номер уже введен!\r\n123456"));
    EXPECT_EQ(Prompts.Shown.front().Icon, TPromptIcon::Error);
    EXPECT_NE(Control("kkt", {"state"}).find("serial 123456 "), std::string::npos);
    EXPECT_EQ(XlrdSheet(XlrdRead(Workbook), 0).value(QStringLiteral("rows")).toInt(), 2);

    // The paths are kept with the task and come back with it.
    Click("btnNext");
    Restart();
    Choose(14, 1);
    EXPECT_EQ(Text("edtReportsPath"), Reports);
    EXPECT_EQ(Text("edtSNCopyPath"), Copies);

    Click("btnOpenFolder");
    EXPECT_EQ(Opened, QStringList({Reports}));
}

TEST_F(SerialPages, UnreadableFieldsAndFailingFilesAreToldAndTheRestRecorded) {
    // The tablet keeps its numbers in table 17: the fiscal drive's number in table 18 cannot
    // be read after the number is written.
    const QString Reports = Dir().filePath(QStringLiteral("tab/Reports"));
    DriverOn("rs2", 115200);
    Choose(14, 1);
    Type("edtReportsPath", Reports);
    Type("edtSNCopyPath", QString());
    Type("edtSerialNumber", QStringLiteral("4321"));
    Click("btnSetSerial");
    const QStringList Texts = Shown();
    ASSERT_EQ(Texts.size(), 2) << Texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Texts[0], Success);
    EXPECT_TRUE(
        Texts[1].startsWith(QStringLiteral("Внимание: Заводской номер записан в устройство, "
                                           "но прочитать не удалось: заводской номер ФН (")))
        << Texts[1].toStdString();
    const QJsonObject Sheet = XlrdSheet(XlrdRead(LogReport().GetFileNameXLS()), 0);
    EXPECT_EQ(XlrdCell(Sheet, 1, 2).at(1).toString(), QStringLiteral("4321"));
    EXPECT_EQ(XlrdCell(Sheet, 1, 3).at(1).toString(), QString());
    EXPECT_EQ(XlrdCell(Sheet, 1, 4).at(1).toString(), QStringLiteral("-"));
    EXPECT_EQ(QDir(Reports).entryList(QDir::Files).size(), 2) << "no copy without a copy folder";

    // A report folder that cannot exist (a file stands in its path): every failure is told, the
    // number is written all the same.
    const QString Blocker = Dir().filePath(QStringLiteral("blocker"));
    QFile(Blocker).open(QIODevice::WriteOnly);
    const QString Broken = Blocker + QStringLiteral("/Reports");
    DriverOn("rs3", 115200);
    Prompts.Shown.clear();
    Type("edtReportsPath", Broken);
    Type("edtSerialNumber", QStringLiteral("5555"));
    Click("btnSetSerial");
    const QStringList Failures = Shown();
    ASSERT_EQ(Failures.size(), 4) << Failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Failures[0], QStringLiteral("Ошибка: Невозможно создать папку: \"%1\" ").arg(Broken));
    EXPECT_EQ(Failures[1], Success);
    EXPECT_TRUE(Failures[2].startsWith(QStringLiteral("Ошибка: Не удалось записать XLS файл: ")));
    EXPECT_EQ(Failures[3],
              QStringLiteral("Произошла ошибка: Не удалось создать папку для ведения отчета \"%1\"")
                  .arg(Broken));
    EXPECT_NE(Control("kkt2", {"state"}).find("serial 5555 "), std::string::npos);
}

TEST_F(SerialPages, HandTypedNumberOfDigitsWithRefusalsAndTheQuestion) {
    DriverOn("rs1", 4800);
    Choose(0, 0);
    EXPECT_EQ(Text("edtSerialNumber"), QStringLiteral("0"));
    QTest::keyClick(Child<QLineEdit>("edtSerialNumber"), Qt::Key_Return);
    EXPECT_EQ(Shown(), QStringList({QStringLiteral("Внимание: Заводской номер не может быть пустым "
                                                   "или нулевым. Введите номер устройства.")}));
    EXPECT_NE(Control("ptk", {"state"}).find("serial none "), std::string::npos);

    // The driver still holds the number of the device checked before: this one has none, so
    // no question comes.
    FiscalDriver()->SerialNumber = QStringLiteral("99999");
    Prompts.Shown.clear();
    Type("edtSerialNumber", QStringLiteral("0001a2-345б67"));
    EXPECT_EQ(Text("edtSerialNumber"), QStringLiteral("00012345")) << "digits only, eight at most";
    QTest::keyClick(Child<QLineEdit>("edtSerialNumber"), Qt::Key_Return);
    EXPECT_EQ(Shown(),
              QStringList({QStringLiteral("Информация: Заводской номер успешно введен!")}));
    EXPECT_NE(Control("ptk", {"state"}).find("serial 12345 "), std::string::npos);

    Prompts.Shown.clear();
    Type("edtSerialNumber", QStringLiteral("555"));
    Prompts.Answer(false);
    Click("btnSetSerial");
    Prompts.Answer(true);
    Click("btnSetSerial");
    EXPECT_EQ(
        Shown(),
        QStringList({QStringLiteral("Внимание: Заводской номер уже введен: 12345\r\nПродолжить?"),
                     QStringLiteral("Внимание: Заводской номер уже введен: 12345\r\nПродолжить?"),
                     QStringLiteral("Внимание: Заводской номер уже введен!")}));
    EXPECT_NE(Control("ptk", {"state"}).find("serial 12345 "), std::string::npos);

    // The report folder is the one the last recording page chose; made one level deep.
    const QString Reports = Dir().filePath(QStringLiteral("typed"));
    LogReport().SetFilePath(Reports);
    Click("btnOpenFolder");
    EXPECT_EQ(Opened, QStringList({Reports}));
    EXPECT_TRUE(QDir(Reports).exists());
}
