#pragma once

#include "driver/searchdevice.h"
#include "isp/ispdevice.h"

// The search for a processor in its ISP bootloader on one port: synchronise, read the part ID
// and accept it when it is one of the subclass's processors. The subclasses fix the processors
// and the rates.
class TISPSearchDevice : public TRateSearchDevice {
public:
    ~TISPSearchDevice() override;

protected:
    TISPSearchDevice();

    QString Attempt(const TSearchParamsRec &Params, int Baudrate, int &DeviceID) override;
    void Interrupt() override;
    void ParamsChanged(const TSearchParamsRec &Value) override;

    TISPDevice FDevice;
};

// The main board's LPC1778 at 57600.
class TFRISPSearchDevice : public TISPSearchDevice {
public:
    TFRISPSearchDevice();
};

// The fiscal memory's LPC11xx at 115200.
class TFMISPSearchDevice : public TISPSearchDevice {
public:
    TFMISPSearchDevice();
};

class TFRISPSearchDeviceFactory : public TSearchDeviceFactory {
public:
    ISearchDevicePtr Instance() const override;
};

class TFMISPSearchDeviceFactory : public TSearchDeviceFactory {
public:
    ISearchDevicePtr Instance() const override;
};
