#pragma once

#include "isp/filenamepage.h"

class QCheckBox;

// The firmware file and how the update goes about it: verifying each block on the chip instead
// of reading the whole flash back, and, over a serial port, waiting for the echo of every line
// for adapters that lose data sent ahead. Both are stored with the file.
class TfmFirmwareFile : public TfmFileName {
    Q_OBJECT

public:
    // SerialPort: the update talks over a serial port, where the exchange can be chosen.
    explicit TfmFirmwareFile(bool SerialPort, QWidget *AOwner = nullptr);

    // Refuses, with the reason, a file the update could not write.
    void Next() override;
    void SaveToXML(QDomElement Node) override;
    void LoadFromXML(QDomElement Node) override;

    bool VerifyOnChip() const;
    void SetVerifyOnChip(bool Value);
    bool LineByLine() const;
    void SetLineByLine(bool Value);

private:
    QCheckBox *chkVerifyOnChip;
    QCheckBox *chkLineByLine;
};
