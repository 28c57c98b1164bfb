#include "modules/networkpages.h"

#include "checks/devicetest.h"
#include "core/appmanager.h"
#include "core/errors.h"
#include "core/xmlutils.h"
#include "driver/fiscaldriver.h"
#include "modules/ipaddressedit.h"
#include "ui/uicontroller.h"
#include "ui/uifonts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString DefaultAddress = QStringLiteral("0.0.0.0");
constexpr int FirstAddressRow = 10;
constexpr int AddressWidth = 160;
constexpr int NameWidth = 320;

// The module's tables are written with the system administrator's password; whatever
// happens, the port is free again afterwards.
class TModuleSession {
public:
    TModuleSession() { FiscalDriver()->Password = DeviceTest().FSysPassword; }
    ~TModuleSession() { FiscalDriver()->Disconnect(); }
    TModuleSession(const TModuleSession &) = delete;
    TModuleSession &operator=(const TModuleSession &) = delete;
};

QLabel *NewLabel(const QString &Text, const char *Name, QWidget *Parent) {
    auto *Label = new QLabel(Text, Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->setFont(PixelFont(QStringLiteral("Arial"), 15));
    return Label;
}

// The label names its box, for screen readers and for tests.
template <class TEdit>
TEdit *NewEdit(QLabel *Label, const char *Name, QWidget *Parent) {
    auto *Edit = new TEdit(Parent);
    Edit->setObjectName(QLatin1String(Name));
    Edit->setAccessibleName(Label->text().remove(QLatin1Char(':')));
    Edit->setFont(PixelFont(QStringLiteral("Arial"), 15));
    Label->setBuddy(Edit);
    return Edit;
}

void WriteAddress(int FirstField, const std::array<int, 4> &Octets) {
    for (int Index = 0; Index < 4; ++Index)
        WriteTableInteger(16, 1, FirstField + Index, Octets[static_cast<size_t>(Index)]);
}

} // namespace

TfmNetworkSettings::TfmNetworkSettings(const QString &ACaption, const QString &AKeySuffix,
                                       QWidget *AOwner)
    : TPage(AOwner)
    , chkDHCP(new QCheckBox(QStringLiteral("Использовать DHCP"), this))
    , lblStatic(NewLabel(QStringLiteral("IP адрес:"), "lblStatic", this))
    , ipStatic(NewEdit<TIPAddressEdit>(lblStatic, "ipStatic", this))
    , lblMask(NewLabel(QStringLiteral("Маска:"), "lblMask", this))
    , ipMask(NewEdit<TIPAddressEdit>(lblMask, "ipMask", this))
    , lblGateway(NewLabel(QStringLiteral("Шлюз:"), "lblGateway", this))
    , ipGateway(NewEdit<TIPAddressEdit>(lblGateway, "ipGateway", this))
    , lblDNS(NewLabel(QStringLiteral("DNS:"), "lblDNS", this))
    , ipDNS(NewEdit<TIPAddressEdit>(lblDNS, "ipDNS", this))
    , lblHint(NewLabel(QStringLiteral("Нажмите \"Далее\""), "lblHint", this))
    , FKeySuffix(AKeySuffix)
    , FLayout(new QGridLayout) {
    SetCaption(ACaption);
    chkDHCP->setObjectName(QStringLiteral("chkDHCP"));
    chkDHCP->setAccessibleName(chkDHCP->text());
    chkDHCP->setFont(PixelFont(QStringLiteral("Arial"), 15));
    chkDHCP->setChecked(true);
    lblHint->setFont(PixelFont(QStringLiteral("Arial"), 16, true));

    // The page's own rows come first (AddRow); an empty grid row takes no room.
    int Row = FirstAddressRow;
    FLayout->addWidget(chkDHCP, Row++, 0, 1, 2);
    for (const auto &[Label, Box] : {std::pair<QLabel *, QWidget *>{lblStatic, ipStatic},
                                     {lblMask, ipMask},
                                     {lblGateway, ipGateway},
                                     {lblDNS, ipDNS}}) {
        Box->setFixedWidth(AddressWidth);
        FLayout->addWidget(Label, Row, 0);
        FLayout->addWidget(Box, Row++, 1);
    }
    FLayout->setColumnStretch(2, 1);
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(20, 20, 20, 20);
    Layout->addLayout(FLayout);
    Layout->addWidget(lblHint);
    Layout->addStretch(1);
    connect(chkDHCP, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    UpdateEnabled();
}

void TfmNetworkSettings::AddRow(QLabel *Label, QWidget *Control) {
    FLayout->addWidget(Label, FOwnRows, 0);
    FLayout->addWidget(Control, FOwnRows, 1, 1, 2);
    ++FOwnRows;
}

void TfmNetworkSettings::DoShow() {
    UIController().EnablePrevNext();
    UIController().EnableHome(true);
    UpdateEnabled();
}

void TfmNetworkSettings::UpdateEnabled() {
    const bool Static = !chkDHCP->isChecked();
    for (QWidget *Control : std::initializer_list<QWidget *>{lblStatic, ipStatic, lblMask, ipMask,
                                                             lblGateway, ipGateway, lblDNS, ipDNS})
        Control->setEnabled(Static);
}

TfmNetworkSettings::TAddressing TfmNetworkSettings::Addressing() const {
    if (chkDHCP->isChecked())
        return {};
    return {false, ipStatic->Octets(), ipGateway->Octets(), ipMask->Octets()};
}

void TfmNetworkSettings::WriteAddressing(const TAddressing &Value) {
    if (Value.DHCP) {
        WriteTableInteger(16, 1, 1, 0);
        return;
    }
    WriteTableInteger(16, 1, 1, 1);
    WriteAddress(3, Value.Address);
    WriteAddress(7, Value.Gateway);
    WriteAddress(11, Value.Mask);
}

QString TfmNetworkSettings::Key(const char *Name) const {
    return QLatin1String(Name) + FKeySuffix;
}

void TfmNetworkSettings::SaveAddressing(QDomElement Node) const {
    XmlWriteValue(Node, Key("UseDHCP"), UseDHCP() ? QStringLiteral("1") : QStringLiteral("0"));
    XmlWriteValue(Node, Key("IP"), IP());
    XmlWriteValue(Node, Key("Mask"), Mask());
    XmlWriteValue(Node, Key("DNS"), DNS());
    XmlWriteValue(Node, Key("Gate"), Gate());
}

void TfmNetworkSettings::LoadAddressing(QDomElement Node) {
    SetUseDHCP(XmlReadBool(Node, Key("UseDHCP"), true));
    SetIP(XmlReadString(Node, Key("IP"), DefaultAddress));
    SetMask(XmlReadString(Node, Key("Mask"), DefaultAddress));
    SetDNS(XmlReadString(Node, Key("DNS"), DefaultAddress));
    SetGate(XmlReadString(Node, Key("Gate"), DefaultAddress));
}

bool TfmNetworkSettings::UseDHCP() const {
    return chkDHCP->isChecked();
}

void TfmNetworkSettings::SetUseDHCP(bool Value) {
    chkDHCP->setChecked(Value);
    UpdateEnabled();
}

QString TfmNetworkSettings::IP() const {
    return ipStatic->text();
}

void TfmNetworkSettings::SetIP(const QString &Value) {
    ipStatic->SetAddress(Value);
}

QString TfmNetworkSettings::Mask() const {
    return ipMask->text();
}

void TfmNetworkSettings::SetMask(const QString &Value) {
    ipMask->SetAddress(Value);
}

QString TfmNetworkSettings::Gate() const {
    return ipGateway->text();
}

void TfmNetworkSettings::SetGate(const QString &Value) {
    ipGateway->SetAddress(Value);
}

QString TfmNetworkSettings::DNS() const {
    return ipDNS->text();
}

void TfmNetworkSettings::SetDNS(const QString &Value) {
    ipDNS->SetAddress(Value);
}

TfmSelectUMLan::TfmSelectUMLan(QWidget *AOwner)
    : TfmNetworkSettings(QStringLiteral("Настройка сети "), QStringLiteral("Lan"), AOwner) {}

void TfmSelectUMLan::Next() {
    const TAddressing Choice = Addressing();
    {
        const TModuleSession Session;
        WriteTableInteger(21, 1, 3, 1);
        WriteTableInteger(21, 1, 6, 0);
        WriteAddressing(Choice);
    }
    AppManager().SaveDevices();
    TPage::Next();
}

void TfmSelectUMLan::SaveToXML(QDomElement Node) {
    SaveAddressing(Node);
}

void TfmSelectUMLan::LoadFromXML(QDomElement Node) {
    LoadAddressing(Node);
}

TfmSelectWifi::TfmSelectWifi(QWidget *AOwner)
    : TfmNetworkSettings(QStringLiteral("Настройка WiFi"), QStringLiteral("WiFi"), AOwner)
    , lblWiFiSSID(NewLabel(QStringLiteral("Точка доступа WiFI:"), "lblWiFiSSID", this))
    , edtWiFiSSID(NewEdit<QLineEdit>(lblWiFiSSID, "edtWiFiSSID", this))
    , lblWiFiPass(NewLabel(QStringLiteral("Пароль WiFi:"), "lblWiFiPass", this))
    , edtWiFiPass(NewEdit<QLineEdit>(lblWiFiPass, "edtWiFiPass", this)) {
    edtWiFiPass->setEchoMode(QLineEdit::Password);
    edtWiFiSSID->setMaximumWidth(NameWidth);
    edtWiFiPass->setMaximumWidth(NameWidth);
    AddRow(lblWiFiSSID, edtWiFiSSID);
    AddRow(lblWiFiPass, edtWiFiPass);
    ipStatic->setVisible(false);
}

void TfmSelectWifi::DoShow() {
    UIController().EnablePrevNext();
    UIController().EnableHome(true);
    AppManager().LoadDevices();
    UpdateEnabled();
}

void TfmSelectWifi::Next() {
    const TAddressing Choice = Addressing();
    {
        const TModuleSession Session;
        if (ReadTableInteger(21, 1, 5) == 0)
            throw Exception(QStringLiteral("WiFi отсутствует!"));
    }
    {
        const TModuleSession Session;
        WriteTableInteger(21, 1, 3, 1);
        WriteTableInteger(21, 1, 6, 1);
        WriteTableString(21, 1, 7, WiFiSSID());
        WriteTableString(21, 1, 8, WiFiPass());
        WriteAddressing(Choice);
    }
    AppManager().SaveDevices();
    TPage::Next();
}

void TfmSelectWifi::SaveToXML(QDomElement Node) {
    XmlWriteValue(Node, QStringLiteral("SSIDWiFi"), WiFiSSID());
    XmlWriteValue(Node, QStringLiteral("PassWiFi"), WiFiPass());
    SaveAddressing(Node);
}

void TfmSelectWifi::LoadFromXML(QDomElement Node) {
    SetWiFiSSID(XmlReadString(Node, QStringLiteral("SSIDWiFi"), QString()));
    SetWiFiPass(XmlReadString(Node, QStringLiteral("PassWiFi"), QString()));
    LoadAddressing(Node);
}

QString TfmSelectWifi::WiFiSSID() const {
    return edtWiFiSSID->text();
}

void TfmSelectWifi::SetWiFiSSID(const QString &Value) {
    edtWiFiSSID->setText(Value);
}

QString TfmSelectWifi::WiFiPass() const {
    return edtWiFiPass->text();
}

void TfmSelectWifi::SetWiFiPass(const QString &Value) {
    edtWiFiPass->setText(Value);
}
