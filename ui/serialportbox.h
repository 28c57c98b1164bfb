#pragma once

#include <QComboBox>

// The operator's choice of a serial port: the ports present now, each by its name and what it
// is ("ttyBENCH0 — ПТК, RS-232"), with the port's number behind it. A number chosen earlier
// whose port is gone stays in the list, marked as absent, so that confirming a dialog never
// changes it behind the operator's back. The list is read again each time it opens.
class TSerialPortBox : public QComboBox {
public:
    explicit TSerialPortBox(QWidget *Parent = nullptr);

    // Lists the present ports and selects the one of this number.
    void SetComNumber(int AComNumber);
    // The chosen port's number; -1 when nothing is chosen.
    int ComNumber() const;

    void showPopup() override;

private:
    void Fill(int Selected);
};
