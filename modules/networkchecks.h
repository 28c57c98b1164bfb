#pragma once

#include "checks/driverworktask.h"

#include <QString>
#include <chrono>
#include <mutex>

class TFerrun;

// What both network checks share: the wait for the module's address, where the module says it
// can be reached, and a probe over TCP through a driver object of the check's own. Cancel also
// ends a probe in progress.
class TNetworkCheckWorkTask : public TDriverWorkTask {
public:
    // How long the module may take for its DHCP address and for joining the access point;
    // tests shorten them.
    std::chrono::milliseconds DhcpWait{60000};
    std::chrono::milliseconds WifiWait{60000};

    void Cancel() override;

protected:
    explicit TNetworkCheckWorkTask(const QString &ALoggerName);

    struct TModuleAddress {
        QString Host;
        int Port = 0;
    };

    // A driver object on the module's address for as long as it lives; disconnected at its end.
    class TProbe {
    public:
        TProbe(TNetworkCheckWorkTask &AOwner, const TModuleAddress &AAddress);
        ~TProbe();
        TProbe(const TProbe &) = delete;
        TProbe &operator=(const TProbe &) = delete;
        TFerrun &Driver() { return *FDriver; }

    private:
        TNetworkCheckWorkTask &FOwner;
        std::unique_ptr<TFerrun> FDriver;
    };

    // A state field of the module that is read until it shows the wanted value; after the
    // limit, the failure text with the last value read.
    struct TStateWait {
        QString Text; // the step's text meanwhile
        int Table = 0;
        int Field = 0;
        qint64 Wanted = 0;
        std::chrono::milliseconds Limit{0};
        std::chrono::milliseconds Poll{0};
        QString Failure;
    };
    void WaitForState(const TStateWait &Wait);
    // The module obtains its address by DHCP (table 16 field 1 is 0).
    bool UsesDHCP();
    // Waits until the module reports its DHCP address; a module with a static address does
    // not wait.
    void WaitForDHCP();
    // The address and port the module reports, shown as the step's text.
    TModuleAddress ModuleAddress();

private:
    std::mutex FProbeLock;
    TFerrun *FProbe = nullptr; // guarded by FProbeLock
};

// The check of the wired network: the module's address, then a status request over TCP.
class TCheckLANWorkTask final : public TNetworkCheckWorkTask {
public:
    TCheckLANWorkTask();

protected:
    void RunCheck() override;
};

// The check of WiFi: the module joins the access point and obtains its address, then three
// status requests over TCP. Each one that is answered names the access point after the
// module's serial number; the check fails when the last one is not answered. Its outcome is
// reported only when all of it, the driver's disconnection included, is over.
class TCheckWiFiWorkTask final : public TNetworkCheckWorkTask {
public:
    TCheckWiFiWorkTask();

protected:
    void RunCheck() override;

private:
    static void RenameAccessPoint(TFerrun &Probe);
};
