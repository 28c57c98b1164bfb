#pragma once

// Every simulated printer of the catalog on a bench port of its own (pseudo-terminals, pacing
// off, no printing time), and the process-wide driver pointed at one of them as the search
// leaves it. One bench per test program: the devices keep their state from test to test, so
// each test sets up what it relies on.
#include "checks/devicetest.h"
#include "driver/ferrun.h"
#include "driver/fiscaldriver.h"
#include "platform/portnames.h"
#include "sim/bench.h"
#include "sim/fiscal/fiscaldevice.h"
#include "sim/fiscal/fiscalprofiles.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCheckBench {
public:
    // The kinds with a print mechanism, in catalog order.
    static std::vector<std::string> PrinterKinds() {
        std::vector<std::string> Kinds;
        for (const auto &Profile : sim::fiscal::FiscalProfiles())
            if (Profile.Printer)
                Kinds.push_back(Profile.Kind);
        return Kinds;
    }
    static const sim::fiscal::FiscalProfile &Profile(const std::string &Kind) {
        return *sim::fiscal::FindFiscalProfile(Kind);
    }
    static std::string PortOf(const std::string &Kind) { return "rs_" + Kind; }
    // The model's row on the selection page: the bench's models stand in catalog order.
    static int CatalogRow(const std::string &Kind) {
        const auto &All = sim::fiscal::FiscalProfiles();
        for (size_t Row = 0; Row < All.size(); ++Row)
            if (All[Row].Kind == Kind)
                return static_cast<int>(Row);
        return -1;
    }
    static bool DriverConnected() { return dynamic_cast<TFerrun &>(*FiscalDriver()).IsConnected(); }

    static TCheckBench &Instance() {
        static TCheckBench Bench;
        return Bench;
    }

    // How long a whole check may take on a loaded machine.
    static constexpr qint64 RunLimitMs = 120000;

    // As the search leaves it; shorter ones make a loaded machine look like a lost answer.
    static constexpr int DriverTimeout = 1000;

    // The device as the operator brings it to the bench: at its own rate, no shift, document,
    // fault or paper problem left from an earlier test, an empty roll; and the driver on it.
    void Fresh(const std::string &Kind) {
        for (const auto &Words : std::vector<std::vector<std::string>>{
                 {"power"},
                 {"check", "off"},
                 {"shift", "off"},
                 {"techreset", "off"},
                 {"ramerror", "off"},
                 {"clock", "run"},
                 {"mute-after-rate", "off"},
                 {"error", "0x16", "0"},
                 {"paper", "in"},
                 {"vroll", "in"},
                 {"drawer", "close"},
                 {"roll", "clear"},
                 {"baud", "0", std::to_string(Profile(Kind).BaudRate)}})
            Control(Kind, Words);
        Connect(Kind);
    }

    // The driver on the device's port at its current rate, with the model's passwords.
    void Connect(const std::string &Kind) {
        const auto &P = Profile(Kind);
        FiscalDriver()->Disconnect();
        FiscalDriver()->ConnectionType = 0;
        FiscalDriver()->ComNumber = PortNumber(Kind);
        FiscalDriver()->BaudRate = TFerrunBaudrate::BaudrateToCode(Read<int>(
            Kind, [](const sim::fiscal::FiscalPrinter &Device) { return Device.BaudRate(0); }));
        FiscalDriver()->Timeout = DriverTimeout;
        FiscalDriver()->CashControlPort.clear();
        FiscalDriver()->ProtocolType = 0;
        FiscalDriver()->Password = static_cast<int>(P.SysPassword);
        DeviceTest().FSysPassword = static_cast<int>(P.SysPassword);
        DeviceTest().FUserPassword = static_cast<int>(P.OperatorPassword);
        DeviceTest().FTaxPassword = static_cast<int>(P.TaxPassword);
    }
    int PortNumber(const std::string &Kind) const {
        return platform::SerialPortNumber(FBench->PortPath(PortOf(Kind)));
    }
    std::string Control(const std::string &Kind, const std::vector<std::string> &Words) {
        std::string Reply;
        FBench->WithDevice(Kind, [&](sim::Device &D) { Reply = D.Control(Words); });
        return Reply;
    }
    // Looks at the device's state under the bench's lock.
    template <class TResult>
    TResult Read(const std::string &Kind,
                 const std::function<TResult(const sim::fiscal::FiscalPrinter &)> &Look) {
        TResult Result{};
        FBench->WithDevice(Kind, [&](sim::Device &D) {
            Result = Look(static_cast<sim::fiscal::FiscalDevice &>(D).Printer());
        });
        return Result;
    }
    std::vector<sim::fiscal::RollEntry> Roll(const std::string &Kind) {
        return Read<std::vector<sim::fiscal::RollEntry>>(
            Kind, [](const sim::fiscal::FiscalPrinter &P) { return P.Paper().Entries(); });
    }

private:
    TCheckBench() {
        qputenv("KALIBRA_BENCH_DIR", FFolder.path().toUtf8());
        std::string Setup;
        for (const std::string &Kind : PrinterKinds())
            Setup +=
                "device " + Kind + " " + Kind + "\nport " + PortOf(Kind) + " rs232 " + Kind + "\n";
        sim::BenchOptions Options;
        Options.Folder = FFolder.path();
        Options.Pacing = false;
        FBench = std::make_unique<sim::Bench>(sim::BenchSetup::Parse(Setup), Options);
        FBench->Start();
        for (const std::string &Kind : PrinterKinds())
            Control(Kind, {"linetime", "0"});
    }

    QTemporaryDir FFolder;
    std::unique_ptr<sim::Bench> FBench;
};
