#include "modules/serialpages.h"

#include "checks/devicetest.h"
#include "core/appmanager.h"
#include "core/errors.h"
#include "core/xmlutils.h"
#include "driver/fiscaldriver.h"
#include "modules/serialinput.h"
#include "reports/logreport.h"
#include "ui/uicontroller.h"
#include "ui/uifonts.h"
#include "ui/userprompts.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

const QString Attention = QStringLiteral("Внимание");
constexpr int DriverSerialAlreadySet = 18;

QString DefaultReportsFolder() {
    return GetAppFolder() + QStringLiteral("Reports");
}

QLabel *NewLabel(const QString &Text, const char *Name, QWidget *Parent) {
    auto *Label = new QLabel(Text, Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->setFont(PixelFont(QStringLiteral("Arial"), 15));
    return Label;
}

// An edit named after its label, so that screen readers and tests find it by that text.
QLineEdit *NewEdit(const QString &Label, const char *Name, QWidget *Parent) {
    auto *Edit = new QLineEdit(QStringLiteral("0"), Parent);
    Edit->setObjectName(QLatin1String(Name));
    Edit->setAccessibleName(QString(Label).remove(QLatin1Char(':')));
    Edit->setFont(PixelFont(QStringLiteral("Arial"), 15));
    return Edit;
}

QPushButton *NewButton(const QString &Text, const char *Name, QWidget *Parent) {
    auto *Button = new QPushButton(Text, Parent);
    Button->setObjectName(QLatin1String(Name));
    Button->setAccessibleName(Text);
    return Button;
}

// Every page that talked to the device leaves the driver with the system administrator's
// password and the port closed, whatever happened.
class TDriverSessionEnd {
public:
    TDriverSessionEnd() = default;
    TDriverSessionEnd(const TDriverSessionEnd &) = delete;
    TDriverSessionEnd &operator=(const TDriverSessionEnd &) = delete;
    ~TDriverSessionEnd() {
        FiscalDriver()->Password = DeviceTest().FSysPassword;
        FiscalDriver()->Disconnect();
    }
};

// A number of zeros is what a device has before its number is written: never write it.
bool RefuseEmptySerialNumber(const QString &Serial) {
    if (!IsEmptySerialNumber(Serial))
        return false;
    UserPrompts().Show(Attention,
                       QStringLiteral("Заводской номер не может быть пустым или нулевым. "
                                      "Введите номер устройства."),
                       TPromptIcon::Warning);
    return true;
}

// Enter in the number's edit goes to the page, never on to the main window's Next.
class TEnterFilter : public QObject {
public:
    TEnterFilter(QObject *Parent, std::function<void()> AOnEnter)
        : QObject(Parent)
        , FOnEnter(std::move(AOnEnter)) {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override {
        if (Event->type() == QEvent::KeyPress) {
            const int Key = static_cast<QKeyEvent *>(Event)->key();
            if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
                FOnEnter();
                return true;
            }
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<void()> FOnEnter;
};

} // namespace

TfmSerialBase::TfmSerialBase(const QString &AInfo, QWidget *AOwner)
    : TPage(AOwner)
    , lblSerial(NewLabel(QStringLiteral("Заводской номер:"), "lblSerial", this))
    , lblInfo(NewLabel(AInfo, "lblInfo", this))
    , lblInfo2(NewLabel(QStringLiteral("Нажмите \"Далее\""), "lblInfo2", this))
    , edtSerialNumber(NewEdit(lblSerial->text(), "edtSerialNumber", this))
    , btnSetSerial(NewButton(QStringLiteral("Установить заводской номер"), "btnSetSerial", this))
    , btnOpenFolder(NewButton(QStringLiteral("Открыть папку с отчетами"), "btnOpenFolder", this)) {
    lblInfo->setFont(PixelFont(QStringLiteral("Arial"), 16, true));
    auto *Layout = new QGridLayout(this);
    Layout->setContentsMargins(20, 20, 20, 20);
    Layout->addWidget(lblInfo, 0, 0, 1, 3);
    Layout->addWidget(lblSerial, 1, 0);
    Layout->addWidget(edtSerialNumber, 1, 1, 1, 2);
    Layout->addWidget(btnSetSerial, 2, 1);
    Layout->addWidget(btnOpenFolder, 2, 2);
    Layout->addWidget(lblInfo2, 3, 0, 1, 3);
    Layout->setColumnStretch(1, 1);
    Layout->setColumnStretch(2, 1);
    Layout->setRowStretch(10, 1);
    connect(btnSetSerial, &QPushButton::clicked, this, [this] { SetSerialClick(); });
    connect(btnOpenFolder, &QPushButton::clicked, this, [this] { OpenFolderClick(); });
}

void TfmSerialBase::DoShow() {
    UIController().EnablePrevNext();
    UIController().EnableHome(true);
    edtSerialNumber->setFocus();
}

void TfmSerialBase::Run() {
    edtSerialNumber->deselect();
    edtSerialNumber->end(false);
}

TfmSerial::TfmSerial(QWidget *AOwner)
    : TfmSerialBase(QStringLiteral("Введите заводской номер:"), AOwner) {
    SetCaption(QStringLiteral("Заводской номер"));
    edtSerialNumber->setMaxLength(8);
    edtSerialNumber->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), edtSerialNumber));
    btnSetSerial->setDefault(true);
    edtSerialNumber->installEventFilter(new TEnterFilter(this, [this] { btnSetSerial->click(); }));
}

void TfmSerial::SetSerialClick() {
    if (edtSerialNumber->text().isEmpty())
        return;
    WithErrorBox([this] {
        const QString Serial = FormatSerialNumber(edtSerialNumber->text());
        if (RefuseEmptySerialNumber(Serial))
            return;
        const TDriverSessionEnd End;
        FiscalDriver()->Password = DeviceTest().FUserPassword;
        DeviceTest().ReadModelParams();
        CheckDriverResult(FiscalDriver()->GetDeviceMetrics());
        // The number the device holds now: the driver's property may still hold another
        // device's.
        CheckDriverResult(FiscalDriver()->GetECRStatus());
        const QString Stored = FiscalDriver()->SerialNumber;
        if (!Stored.isEmpty() &&
            !UserPrompts().Ask(
                Attention,
                QStringLiteral("Заводской номер уже введен: %1\r\nПродолжить?").arg(Stored),
                TPromptIcon::Question, false))
            return;
        FiscalDriver()->Password = DeviceTest().FTaxPassword;
        FiscalDriver()->SerialNumber = Serial;
        if (FiscalDriver()->UModel == 8) {
            CheckDriverResult(FiscalDriver()->SetLongSerialNumber());
        } else {
            const int Result = FiscalDriver()->SetSerialNumber();
            if (Result == DriverSerialAlreadySet) {
                UserPrompts().Show(Attention, QStringLiteral("Заводской номер уже введен!"),
                                   TPromptIcon::Warning);
                return;
            }
            CheckDriverResult(Result);
        }
        AppManager().SaveDevices();
        UserPrompts().Show(QStringLiteral("Информация"),
                           QStringLiteral("Заводской номер успешно введен!"),
                           TPromptIcon::Information);
    });
}

void TfmSerial::OpenFolderClick() {
    OpenReportFolder(LogReport().FilePath(), false);
}

TfmSerialFN::TfmSerialFN(QWidget *AOwner)
    : TfmSerialBase(QStringLiteral("Введите или просканируйте заводской номер:"), AOwner)
    , lbl2(NewLabel(QStringLiteral("Путь к папке с отчетами:"), "lbl2", this))
    , edtReportsPath(NewEdit(lbl2->text(), "edtReportsPath", this))
    , lbl1(NewLabel(QStringLiteral("Путь к папке с копиями отчетов:"), "lbl1", this))
    , edtSNCopyPath(NewEdit(lbl1->text(), "edtSNCopyPath", this)) {
    SetCaption(QStringLiteral("Заводской номер"));
    // The stored paths arrive with the task's settings; until then, the defaults.
    SetSNReportsPath(DefaultReportsFolder());
    SetSNCopyPath(QString());
    auto *Layout = static_cast<QGridLayout *>(layout());
    Layout->addWidget(lbl2, 4, 0);
    Layout->addWidget(edtReportsPath, 4, 1, 1, 2);
    Layout->addWidget(lbl1, 5, 0);
    Layout->addWidget(edtSNCopyPath, 5, 1, 1, 2);
    edtSerialNumber->setValidator(new TScannerValidator(edtSerialNumber));
    edtSerialNumber->installEventFilter(new TEnterFilter(this, [this] { ScannerEnter(); }));
}

void TfmSerialFN::DoShow() {
    edtSerialNumber->clear();
    TfmSerialBase::DoShow();
}

void TfmSerialFN::ScannerEnter() {
    edtSerialNumber->setText(ExtractSerialNumber(edtSerialNumber->text()));
    edtSerialNumber->end(false);
    UIController().EnablePrevNext();
}

void TfmSerialFN::Next() {
    AppManager().SaveDevices();
    TPage::Next();
}

void TfmSerialFN::SaveToXML(QDomElement Node) {
    XmlWriteValue(Node, QStringLiteral("SNCopyPath"), SNCopyPath());
    XmlWriteValue(Node, QStringLiteral("SNReportsPath"), SNReportsPath());
}

void TfmSerialFN::LoadFromXML(QDomElement Node) {
    SetSNCopyPath(XmlReadString(Node, QStringLiteral("SNCopyPath"), QString()));
    SetSNReportsPath(XmlReadString(Node, QStringLiteral("SNReportsPath"), DefaultReportsFolder()));
}

QString TfmSerialFN::SNCopyPath() const {
    return edtSNCopyPath->text();
}

void TfmSerialFN::SetSNCopyPath(const QString &Value) {
    edtSNCopyPath->setText(Value);
}

QString TfmSerialFN::SNReportsPath() const {
    return edtReportsPath->text();
}

void TfmSerialFN::SetSNReportsPath(const QString &Value) {
    edtReportsPath->setText(Value);
}

QString TfmSerialFN::ReportsFolder() const {
    const QString Folder = edtReportsPath->text().trimmed();
    return Folder.isEmpty() ? DefaultReportsFolder() : Folder;
}

void TfmSerialFN::OpenFolderClick() {
    OpenReportFolder(ReportsFolder(), true);
}

void TfmSerialFN::SetSerialClick() {
    if (edtSerialNumber->text().isEmpty())
        return;
    WithErrorBox([this] {
        LogReport().SetFilePath(ReportsFolder());
        MakeReportFolder(ReportsFolder(), true);
        const TDriverSessionEnd End;
        FiscalDriver()->Password = DeviceTest().FSysPassword;
        DeviceTest().ReadModelParams();
        const QString Serial = ExtractSerialNumber(edtSerialNumber->text());
        if (RefuseEmptySerialNumber(Serial))
            return;
        if (!IsEmptySerialNumber(ReadModelTableString(18, 1, 1))) {
            UserPrompts().Show(Attention,
                               QStringLiteral("Заводской номер уже введен!\r\n") +
                                   FiscalDriver()->ValueOfFieldString,
                               TPromptIcon::Error);
            return;
        }
        FiscalDriver()->SerialNumber = Serial;
        CheckDriverResult(FiscalDriver()->SetSerialNumber());
        Record(Serial);
    });
}

void TfmSerialFN::Record(const QString &Serial) {
    // Errors that must not keep the number out of the records: shown once the rest is done.
    QStringList Errors;
    try {
        AppManager().SaveDevices();
    } catch (const Exception &E) {
        Errors << E.Message();
    }
    UserPrompts().Show(
        QStringLiteral("Информация"),
        QStringLiteral("Заводской номер успешно введен!\r\nПерезагрузите устройство"),
        TPromptIcon::Information);
    FiscalDriver()->Password = DeviceTest().FSysPassword;
    FiscalDriver()->GetECRStatus();

    TSerialRecord Rec{QDateTime::currentDateTime(), FiscalDriver()->UDescription, Serial, {}, {}};
    QStringList Unread;
    const auto ReadField = [&Unread](QString &Value, int Table, int Field, const QString &What) {
        try {
            Value = ReadTableString(Table, 1, Field);
        } catch (const Exception &E) {
            Unread << QStringLiteral("%1 (%2)").arg(What, E.Message());
        }
    };
    ReadField(Rec.FNSerial, 18, 4, QStringLiteral("заводской номер ФН"));
    ReadField(Rec.UIN, 23, 11, QStringLiteral("UIN"));

    try {
        LogReport().AddLineXLS(Rec);
    } catch (const Exception &E) {
        UserPrompts().Show(QStringLiteral("Ошибка"),
                           QStringLiteral("Не удалось записать XLS файл: ") + E.Message(),
                           TPromptIcon::Error);
    }
    try {
        LogReport().AddLine(QStringLiteral("Заводской номер: %1").arg(Serial));
    } catch (const Exception &E) {
        Errors << E.Message();
    }
    // No copy folder, no copy: an empty path must not mean the root folder.
    const QString CopyFolder = SNCopyPath().trimmed();
    if (!CopyFolder.isEmpty()) {
        try {
            LogReport().CopyFileXLS(CopyFolder);
        } catch (const Exception &) {
            UserPrompts().Show(QStringLiteral("Ошибка"),
                               QStringLiteral("Не удалось скопировать в ") +
                                   QDir(CopyFolder).path() + QLatin1Char('/') +
                                   QFileInfo(LogReport().GetFileNameXLS()).fileName(),
                               TPromptIcon::Error);
        }
    }
    if (!Unread.isEmpty())
        UserPrompts().Show(Attention,
                           QStringLiteral("Заводской номер записан в устройство, но прочитать "
                                          "не удалось: %1. В отчет записано то, что известно.")
                               .arg(Unread.join(QStringLiteral("; "))),
                           TPromptIcon::Warning);
    for (const QString &Error : Errors)
        ShowErrorBox(Error);
}
