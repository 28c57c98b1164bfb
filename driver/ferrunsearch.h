#pragma once

#include "driver/ferrun.h"
#include "driver/searchdevice.h"

// The search for a fiscal device through the driver: its own driver object tries the ten rates
// on one port and asks the device for its metrics.
class TFerrunSearchDevice : public TRateSearchDevice {
public:
    TFerrunSearchDevice();
    ~TFerrunSearchDevice() override;

protected:
    QString Attempt(const TSearchParamsRec &Params, int Baudrate, int &DeviceID) override;
    void Interrupt() override;
    void ParamsChanged(const TSearchParamsRec &Value) override;

private:
    QString Metrics(int &DeviceID);

    TFerrunDevice FDevice;
    // The system administrator's password of the chosen model, taken when the object is made.
    int FPassword;
};

class TFerrunSearchDeviceFactory : public TSearchDeviceFactory {
public:
    ISearchDevicePtr Instance() const override;
};

// Puts the process-wide driver on the serial port and rate a driver search found, with the
// driver's usual one-second time-out; the driver may have been left on the network before.
void UseFoundSerialPort(const TSearchParamsRec &Found);
