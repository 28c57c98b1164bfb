#pragma once

#include "checks/driverworktask.h"
#include "driver/searchdevice.h"

#include <QDateTime>
#include <chrono>
#include <functional>

// The state and exchange-rate check: brings the device out of a pending shift or document,
// performs the technological reset when the device needs one, sets its RS-232 rate to 115200
// and checks that it answers there, sets its clock from the computer, checks that the clock
// runs, and reports the device's state as HTML in the state's success text.
class TCheckBaudratesWorkTask : public TDriverWorkTask {
public:
    TCheckBaudratesWorkTask();

    // Created with a 1000 ms time-out: the driver's time-out after the reset.
    TSearchParams FParams;
    // The crystal check's wait and the pause before the device is asked at its new rate;
    // tests shorten them.
    std::chrono::milliseconds CrystalWait{3000};
    std::chrono::milliseconds RateChangeWait{1000};

protected:
    void RunCheck() override;

private:
    void LeavePendingState(int ShortStatusResult, bool &ClockSet);
    void SetAndVerifyRate(int Rate);
    void CheckCrystal();
    QString Report(const QString &UIN, const QString &SDCard) const;
};
