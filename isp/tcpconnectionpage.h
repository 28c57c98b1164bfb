#pragma once

#include "ui/page.h"
#include "work/workthread.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The step that takes the network address of the device whose fiscal memory is updated through
// the driver's tunnel. Next opens only after a connection check that reached the fiscal
// memory's bootloader at the address as it stands.
class TfmTCPConnection : public TPage {
    Q_OBJECT

public:
    static constexpr int HistorySize = 10;

    explicit TfmTCPConnection(QWidget *AOwner = nullptr);
    ~TfmTCPConnection() override;

    bool Cancel() override;
    void Next() override;
    void SaveToXML(QDomElement Node) override;
    void LoadFromXML(QDomElement Node) override;

    QString IPAddress() const;
    QStringList History() const;
    // The TCP port; raises with a message for the operator unless it is a number in 1..65535.
    int TCPPort() const;
    int ProtocolType() const;
    void SetState(bool IsOk, const QString &AState);
    void AddToHistory(const QString &Address);

protected:
    void DoShow() override;

private:
    void CheckConnection();
    void CheckCompleted();
    // The address, port or protocol changed: an earlier check no longer holds.
    void InputChanged();

    QLabel *lblInfo;
    QComboBox *cbIPAddress;
    QLabel *lblTCPPort;
    QLineEdit *edtTCPPort;
    QLabel *lblProtocol;
    QComboBox *cbProtocol;
    QPushButton *btnCheckConnection;
    QLabel *imgState;
    QLabel *lblState;
    IWorkItemPtr FCheck;
};
