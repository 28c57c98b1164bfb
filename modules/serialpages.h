#pragma once

#include "ui/page.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The controls both serial-number pages have: the number, how to enter it, the button that
// writes it into the device and the one that opens the report folder.
class TfmSerialBase : public TPage {
    Q_OBJECT

public:
    explicit TfmSerialBase(const QString &AInfo, QWidget *AOwner = nullptr);

    void Run() override;

protected:
    void DoShow() override;
    virtual void SetSerialClick() = 0;
    virtual void OpenFolderClick() = 0;

    QLabel *lblSerial;
    QLabel *lblInfo;
    QLabel *lblInfo2;
    QLineEdit *edtSerialNumber;
    QPushButton *btnSetSerial;
    QPushButton *btnOpenFolder;
};

// Writes a factory number of up to eight digits typed by hand (the printer check).
class TfmSerial : public TfmSerialBase {
    Q_OBJECT

public:
    explicit TfmSerial(QWidget *AOwner = nullptr);

    // Leaving the page does nothing else; the task is not told.
    void Next() override {}

protected:
    void SetSerialClick() override;
    void OpenFolderClick() override;
};

// Writes a typed or scanned factory number into a device that has none yet, and records it:
// a line of the text report, a row of the workbook and a copy of the workbook in a second
// folder.
class TfmSerialFN : public TfmSerialBase {
    Q_OBJECT

public:
    explicit TfmSerialFN(QWidget *AOwner = nullptr);

    void Next() override;
    void SaveToXML(QDomElement Node) override;
    void LoadFromXML(QDomElement Node) override;

    QString SNCopyPath() const;
    void SetSNCopyPath(const QString &Value);
    QString SNReportsPath() const;
    void SetSNReportsPath(const QString &Value);

protected:
    void DoShow() override;
    void SetSerialClick() override;
    void OpenFolderClick() override;

private:
    void ScannerEnter();
    // The report folder; an empty box means the default one.
    QString ReportsFolder() const;
    // Steps after the number is in the device: each failure is told, none stops the others.
    void Record(const QString &Serial);

    QLabel *lbl2;
    QLineEdit *edtReportsPath;
    QLabel *lbl1;
    QLineEdit *edtSNCopyPath;
};
