#pragma once

// Control modules and the tablet on a bench (pseudo-terminals, pacing off), each with its
// network interface on a loopback address of its own and a port the bench chooses; the modules
// obtain their address and join WiFi quickly. Each test gets a fresh bench, so every module
// starts as new; the bench's folder stays the same for the whole program.
#include "checks/devicetest.h"
#include "driver/fiscaldriver.h"
#include "platform/portnames.h"
#include "sim/bench.h"
#include "sim/fiscal/fiscaldevice.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TModuleBench {
public:
    // Devices and their RS-232 ports ("rs_<device>"); the two-port ones have "usb_<device>".
    static constexpr const char *Setup = R"(
device um fiscal-um ip=127.0.0.2 tcpport=0 dhcpdelay=200 wifidelay=200
port rs_um rs232 um
port usb_um usb um
device umlan fiscal-um wifi=off ip=127.0.0.3 tcpport=0 dhcpdelay=200
port rs_umlan rs232 umlan
device merido fiscal-merido01fa ip=127.0.0.4 tcpport=0 dhcpdelay=200
port rs_merido rs232 merido
port usb_merido usb merido
device tab fiscal-zarniktab ip=127.0.0.5 tcpport=0
port rs_tab rs232 tab
device quiet fiscal-um
port rs_quiet rs232 quiet
)";

    explicit TModuleBench(sim::BenchSetup ASetup = sim::BenchSetup::Parse(Setup)) {
        qputenv("KALIBRA_BENCH_DIR", Folder().toUtf8());
        sim::BenchOptions Options;
        Options.Folder = Folder();
        Options.Pacing = false;
        FBench = std::make_unique<sim::Bench>(std::move(ASetup), Options);
        FBench->Start();
    }
    ~TModuleBench() { FiscalDriver()->Disconnect(); }
    TModuleBench(const TModuleBench &) = delete;
    TModuleBench &operator=(const TModuleBench &) = delete;

    // The driver on the device's RS-232 port, as the search leaves it.
    void Connect(const std::string &Device) {
        FiscalDriver()->Disconnect();
        FiscalDriver()->ConnectionType = 0;
        FiscalDriver()->ComNumber = platform::SerialPortNumber(FBench->PortPath("rs_" + Device));
        FiscalDriver()->BaudRate = TFerrunBaudrate::BaudrateToCode(115200);
        FiscalDriver()->Timeout = 1000;
        FiscalDriver()->CashControlPort.clear();
        FiscalDriver()->Password = 30;
        DeviceTest().FSysPassword = 30;
        DeviceTest().FUserPassword = 1;
        DeviceTest().FTaxPassword = 0;
    }
    std::string Control(const std::string &Device, const std::string &Words) {
        return FBench->Execute(Device + " " + Words);
    }
    sim::Bench &Bench() { return *FBench; }
    static QString Folder() {
        static QTemporaryDir Instance;
        return Instance.path();
    }

private:
    std::unique_ptr<sim::Bench> FBench;
};
