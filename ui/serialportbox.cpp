#include "ui/serialportbox.h"

#include "platform/portnames.h"
#include "serial/serialports.h"

TSerialPortBox::TSerialPortBox(QWidget *Parent)
    : QComboBox(Parent) {
    setAccessibleName(QStringLiteral("Порт"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void TSerialPortBox::SetComNumber(int AComNumber) {
    Fill(AComNumber);
}

int TSerialPortBox::ComNumber() const {
    return currentIndex() < 0 ? -1 : currentData().toInt();
}

void TSerialPortBox::showPopup() {
    Fill(ComNumber());
    QComboBox::showPopup();
}

void TSerialPortBox::Fill(int Selected) {
    TSerialPorts Ports;
    Ports.Enumerate();
    clear();
    for (const TSerialPortRec &Port : Ports)
        addItem(PortCaption(Port), Port.ComNumber);
    if (Selected > 0 && Ports.IndexOfComNumber(Selected) < 0)
        addItem(QStringLiteral("%1 — отсутствует").arg(platform::SerialPortName(Selected)),
                Selected);
    setCurrentIndex(findData(Selected));
}
