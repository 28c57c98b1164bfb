#include "isp/tcpconnectionpage.h"

#include "core/appmanager.h"
#include "core/errors.h"
#include "core/xmlutils.h"
#include "isp/ispdevice.h"
#include "ui/statusicons.h"
#include "ui/uicontroller.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

const QString DefaultAddress = QStringLiteral("127.0.0.1");
constexpr int DefaultTCPPort = 12345;
constexpr int DefaultProtocol = 1;

// Connects through the driver, synchronises with the fiscal memory's bootloader and reads its
// part ID; the state's text is the processor's name or the error.
class TCheckConnectionWorkTask : public TWorkThread {
public:
    TCheckConnectionWorkTask(const QString &Address, int Port, int Protocol)
        : FDevice(true) {
        FDevice.FIPAddress = Address;
        FDevice.FTCPPort = Port;
        FDevice.FProtocolType = Protocol;
        for (const TNXPProcessorRec &Rec : FiscalMemoryProcessors())
            FDevice.AddProcessor(Rec);
    }

    void Cancel() override {
        FDevice.Cancel();
        State().UserCancel();
        TWorkThread::Cancel();
    }

protected:
    void DoExecute() override {
        State().Reset();
        try {
            FDevice.Connect();
            FDevice.Hello();
            const QString Name = ProcessorName(FDevice.ReadPartID());
            FDevice.Disconnect();
            State().Stop(Name, true);
        } catch (const std::exception &E) {
            FDevice.Disconnect();
            FLogger.Error(QStringLiteral("CheckConnection"), E);
            State().Stop(ExceptionMessage(E), false);
        }
    }

private:
    TISPDevice FDevice;
    TLogger FLogger{QStringLiteral("TfmTCPConnection")};
};

QLabel *NewLabel(const QString &Text, QWidget *Parent, const char *Name) {
    auto *Label = new QLabel(Text, Parent);
    Label->setObjectName(QLatin1String(Name));
    return Label;
}

} // namespace

TfmTCPConnection::TfmTCPConnection(QWidget *AOwner)
    : TPage(AOwner)
    , lblInfo(NewLabel(QStringLiteral("IP адрес ККТ:"), this, "lblInfo"))
    , cbIPAddress(new QComboBox(this))
    , lblTCPPort(NewLabel(QStringLiteral("TCP порт:"), this, "lblTCPPort"))
    , edtTCPPort(new QLineEdit(QString::number(DefaultTCPPort), this))
    , lblProtocol(NewLabel(QStringLiteral("Тип протокола:"), this, "lblProtocol"))
    , cbProtocol(new QComboBox(this))
    , btnCheckConnection(new QPushButton(QStringLiteral("Проверить связь"), this))
    , imgState(NewLabel(QString(), this, "imgState"))
    , lblState(NewLabel(QString(), this, "lblState")) {
    SetCaption(QStringLiteral("Подключение к устройству"));
    cbIPAddress->setObjectName(QStringLiteral("cbIPAddress"));
    cbIPAddress->setEditable(true);
    cbIPAddress->setInsertPolicy(QComboBox::NoInsert);
    cbIPAddress->setMaxVisibleItems(HistorySize);
    cbIPAddress->setEditText(DefaultAddress);
    edtTCPPort->setObjectName(QStringLiteral("edtTCPPort"));
    cbProtocol->setObjectName(QStringLiteral("cbProtocol"));
    cbProtocol->addItems({QStringLiteral("Стандартный"), QStringLiteral("Альтернативный")});
    cbProtocol->setCurrentIndex(DefaultProtocol);
    btnCheckConnection->setObjectName(QStringLiteral("btnCheckConnection"));
    btnCheckConnection->setDefault(true);
    imgState->setFixedSize(16, 16);
    imgState->setVisible(false);
    lblState->setVisible(false);

    auto *Fields = new QGridLayout;
    Fields->addWidget(lblInfo, 0, 0);
    Fields->addWidget(cbIPAddress, 0, 1);
    Fields->addWidget(lblTCPPort, 1, 0);
    Fields->addWidget(edtTCPPort, 1, 1);
    Fields->addWidget(lblProtocol, 2, 0);
    Fields->addWidget(cbProtocol, 2, 1);
    Fields->addWidget(btnCheckConnection, 3, 1, Qt::AlignLeft);
    Fields->setColumnStretch(2, 1);
    auto *StateRow = new QHBoxLayout;
    StateRow->addWidget(imgState, 0, Qt::AlignTop);
    StateRow->addWidget(lblState, 1);
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(16, 16, 16, 16);
    Layout->addLayout(Fields);
    Layout->addLayout(StateRow);
    Layout->addStretch(1);

    connect(btnCheckConnection, &QPushButton::clicked, this, [this] { CheckConnection(); });
    connect(cbIPAddress, &QComboBox::editTextChanged, this, [this] { InputChanged(); });
    connect(edtTCPPort, &QLineEdit::textChanged, this, [this] { InputChanged(); });
    connect(cbProtocol, &QComboBox::currentIndexChanged, this, [this] { InputChanged(); });
}

TfmTCPConnection::~TfmTCPConnection() {
    if (FCheck)
        FCheck->SetOnCompleted(nullptr);
}

QString TfmTCPConnection::IPAddress() const {
    return cbIPAddress->currentText().trimmed();
}

QStringList TfmTCPConnection::History() const {
    QStringList Items;
    for (int Index = 0; Index < cbIPAddress->count(); ++Index)
        Items << cbIPAddress->itemText(Index);
    return Items;
}

int TfmTCPConnection::TCPPort() const {
    bool Ok = false;
    const int Port = edtTCPPort->text().trimmed().toInt(&Ok);
    if (!Ok || Port < 1 || Port > 65535)
        throw Exception(QStringLiteral("Неверный TCP порт \"%1\": введите число от 1 до 65535")
                            .arg(edtTCPPort->text()));
    return Port;
}

int TfmTCPConnection::ProtocolType() const {
    return cbProtocol->currentIndex();
}

void TfmTCPConnection::DoShow() {
    UIController().DisablePrevNext();
}

void TfmTCPConnection::InputChanged() {
    imgState->setVisible(false);
    lblState->setVisible(false);
    UIController().DisablePrevNext();
}

void TfmTCPConnection::SetState(bool IsOk, const QString &AState) {
    lblState->setText(AState);
    lblState->setVisible(true);
    imgState->setPixmap(StatusIcon(IsOk ? TStatusIcon::Success : TStatusIcon::Failure, 16));
    imgState->setVisible(true);
    if (IsOk)
        UIController().EnableNextOnly();
    else
        UIController().DisablePrevNext();
}

void TfmTCPConnection::CheckConnection() {
    if (FCheck && FCheck->State().IsRunning())
        return;
    int Port = 0;
    try {
        Port = TCPPort();
    } catch (const Exception &E) {
        SetState(false, QStringLiteral("Ошибка: ") + E.Message());
        return;
    }
    auto Check = NewWorkItem<TCheckConnectionWorkTask>(IPAddress(), Port, ProtocolType());
    if (FCheck)
        FCheck->SetOnCompleted(nullptr);
    FCheck = Check;
    FCheck->SetOnCompleted([this](IWorkItem &) { CheckCompleted(); });
    btnCheckConnection->setEnabled(false);
    imgState->setVisible(false);
    lblState->setText(QStringLiteral("Проверка связи..."));
    lblState->setVisible(true);
    UIController().DisablePrevNext();
    FCheck->Execute();
}

void TfmTCPConnection::CheckCompleted() {
    btnCheckConnection->setEnabled(true);
    const TTaskState &State = FCheck->State();
    if (State.UserCancelled())
        return;
    if (State.Succeeded())
        SetState(true, QStringLiteral("Найдено: ") + State.Text() + QStringLiteral("\r\n") +
                           QStringLiteral("Нажмите \"Далее\""));
    else
        SetState(false, QStringLiteral("Ошибка: ") + State.Text());
}

bool TfmTCPConnection::Cancel() {
    if (FCheck)
        FCheck->Cancel();
    return true;
}

void TfmTCPConnection::AddToHistory(const QString &Address) {
    QStringList Items = History();
    if (Items.contains(Address))
        return;
    Items.prepend(Address);
    while (Items.size() > HistorySize)
        Items.removeLast();
    const QString Text = cbIPAddress->currentText();
    cbIPAddress->clear();
    cbIPAddress->addItems(Items);
    cbIPAddress->setEditText(Text);
}

void TfmTCPConnection::Next() {
    TPage::Next();
    AddToHistory(IPAddress());
    AppManager().SaveDevices();
}

void TfmTCPConnection::SaveToXML(QDomElement Node) {
    XmlWriteValue(Node, QStringLiteral("IPHistory"), History().join(QStringLiteral("\r\n")));
    XmlWriteValue(Node, QStringLiteral("IPAddress"), cbIPAddress->currentText());
    XmlWriteValue(Node, QStringLiteral("TCPPort"), edtTCPPort->text());
    XmlWriteValue(Node, QStringLiteral("ProtocolType"), QString::number(ProtocolType()));
}

void TfmTCPConnection::LoadFromXML(QDomElement Node) {
    const QString Address = XmlReadString(Node, QStringLiteral("IPAddress"), DefaultAddress);
    cbIPAddress->clear();
    cbIPAddress->addItems(
        XmlReadString(Node, QStringLiteral("IPHistory"), QString())
            .split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)
            .mid(0, HistorySize));
    cbIPAddress->setEditText(Address);
    edtTCPPort->setText(
        QString::number(XmlReadInt(Node, QStringLiteral("TCPPort"), DefaultTCPPort)));
    const int Protocol = XmlReadInt(Node, QStringLiteral("ProtocolType"), DefaultProtocol);
    cbProtocol->setCurrentIndex(Protocol >= 0 && Protocol < cbProtocol->count() ? Protocol
                                                                                : DefaultProtocol);
}
