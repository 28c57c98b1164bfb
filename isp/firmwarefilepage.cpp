#include "isp/firmwarefilepage.h"

#include "core/xmlutils.h"
#include "isp/writeflashtask.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace {

QCheckBox *NewCheckBox(const char *Name, const QString &Text, QWidget *Owner) {
    auto *Box = new QCheckBox(Text, Owner);
    Box->setObjectName(QLatin1String(Name));
    Box->setAccessibleName(Text);
    return Box;
}

QString Flag(bool Value) {
    return Value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

TfmFirmwareFile::TfmFirmwareFile(bool SerialPort, QWidget *AOwner)
    : TfmFileName(AOwner)
    , chkVerifyOnChip(
          NewCheckBox("chkVerifyOnChip",
                      QStringLiteral("Проверять запись на микросхеме, без чтения прошивки"), this))
    , chkLineByLine(NewCheckBox(
          "chkLineByLine",
          QStringLiteral("Ждать ответа на каждую строку (для ненадежных USB-адаптеров)"), this)) {
    OptionsLayout()->addWidget(chkVerifyOnChip);
    OptionsLayout()->addWidget(chkLineByLine);
    // The tunnel through the driver has an exchange of its own.
    chkLineByLine->setVisible(SerialPort);
}

bool TfmFirmwareFile::VerifyOnChip() const {
    return chkVerifyOnChip->isChecked();
}

void TfmFirmwareFile::SetVerifyOnChip(bool Value) {
    chkVerifyOnChip->setChecked(Value);
}

bool TfmFirmwareFile::LineByLine() const {
    return chkLineByLine->isChecked();
}

void TfmFirmwareFile::SetLineByLine(bool Value) {
    chkLineByLine->setChecked(Value);
}

void TfmFirmwareFile::Next() {
    // A file the update would refuse is named now, before the operator wires up the device.
    THEXFile File;
    ReadFirmwareImage(File, FileName());
    TfmFileName::Next();
}

void TfmFirmwareFile::SaveToXML(QDomElement Node) {
    TfmFileName::SaveToXML(Node);
    XmlWriteValue(Node, QStringLiteral("VerifyOnChip"), Flag(VerifyOnChip()));
    XmlWriteValue(Node, QStringLiteral("LineByLine"), Flag(LineByLine()));
}

void TfmFirmwareFile::LoadFromXML(QDomElement Node) {
    TfmFileName::LoadFromXML(Node);
    SetVerifyOnChip(XmlReadBool(Node, QStringLiteral("VerifyOnChip"), VerifyOnChip()));
    SetLineByLine(XmlReadBool(Node, QStringLiteral("LineByLine"), LineByLine()));
}
