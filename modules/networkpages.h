#pragma once

#include "ui/page.h"

#include <array>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class TIPAddressEdit;

// What both network settings pages have: DHCP or a static address with its mask and gateway
// (the address boxes are enabled only for a static one), a DNS box that is kept with the page's
// settings but never reaches the module, and the writing of the choice into table 16. Every
// page that wrote into the module leaves the driver disconnected.
class TfmNetworkSettings : public TPage {
    Q_OBJECT

public:
    bool UseDHCP() const;
    void SetUseDHCP(bool Value);
    QString IP() const;
    void SetIP(const QString &Value);
    QString Mask() const;
    void SetMask(const QString &Value);
    QString Gate() const;
    void SetGate(const QString &Value);
    QString DNS() const;
    void SetDNS(const QString &Value);

protected:
    // AKeySuffix: what the page's stored keys end in ("Lan", "WiFi").
    TfmNetworkSettings(const QString &ACaption, const QString &AKeySuffix, QWidget *AOwner);

    void DoShow() override;
    // Rows of the page's own controls go above the address rows (at most ten).
    void AddRow(QLabel *Label, QWidget *Control);
    // What goes into table 16. It is read from the boxes before anything is written, so that a
    // box without a whole address stops the page with the module untouched.
    struct TAddressing {
        bool DHCP = true;
        std::array<int, 4> Address{};
        std::array<int, 4> Gateway{};
        std::array<int, 4> Mask{};
    };
    TAddressing Addressing() const;
    // 16.1, and for a static address 16.3-6, 7-10 and 11-14 field by field.
    static void WriteAddressing(const TAddressing &Value);
    void SaveAddressing(QDomElement Node) const;
    void LoadAddressing(QDomElement Node);
    void UpdateEnabled();

    QCheckBox *chkDHCP;
    QLabel *lblStatic;
    TIPAddressEdit *ipStatic;
    QLabel *lblMask;
    TIPAddressEdit *ipMask;
    QLabel *lblGateway;
    TIPAddressEdit *ipGateway;
    QLabel *lblDNS;
    TIPAddressEdit *ipDNS;
    QLabel *lblHint;

private:
    QString Key(const char *Name) const;

    QString FKeySuffix;
    QGridLayout *FLayout;
    int FOwnRows = 0;
};

// The wired network of a control module: written into the module when the page is left.
class TfmSelectUMLan : public TfmNetworkSettings {
    Q_OBJECT

public:
    explicit TfmSelectUMLan(QWidget *AOwner = nullptr);

    void Next() override;
    void SaveToXML(QDomElement Node) override;
    void LoadFromXML(QDomElement Node) override;
};

// The WiFi of a control module: the access point and the addressing. The static address has
// no box here: it is the one kept with the page's settings.
class TfmSelectWifi : public TfmNetworkSettings {
    Q_OBJECT

public:
    explicit TfmSelectWifi(QWidget *AOwner = nullptr);

    void Next() override;
    void SaveToXML(QDomElement Node) override;
    void LoadFromXML(QDomElement Node) override;

    QString WiFiSSID() const;
    void SetWiFiSSID(const QString &Value);
    QString WiFiPass() const;
    void SetWiFiPass(const QString &Value);

protected:
    void DoShow() override;

private:
    QLabel *lblWiFiSSID;
    QLineEdit *edtWiFiSSID;
    QLabel *lblWiFiPass;
    QLineEdit *edtWiFiPass;
};
