#pragma once

#include "checks/driverworktask.h"
#include "driver/searchdevice.h"

#include <QString>
#include <atomic>
#include <chrono>

// The check of a control module through the process-wide driver, in one pass: it brings the
// module out of a pending reset, shift or document, sets its clock, insists on a battery
// voltage, learns whether the module has WiFi, reads the UIN and the SD card, and leaves an
// HTML summary in the state's success text. Two endings follow the SD card: the fiscal drive's
// state (TCheckUMWorkTask) or the RNDIS switch (TSetRNDISWorkTask).
class TModuleCheckWorkTask : public TDriverWorkTask {
public:
    // The device the search found; its time-out is the driver's again after a reset.
    TSearchParams FParams{TSearchParamsRec{0, 0, 1000}};
    // Whether the module reported WiFi; the owning task reads it once the run has ended.
    bool WiFiSupported() const { return FWiFiSupported; }

    // How long a battery that reads 0 is waited for, and how often it is asked meanwhile.
    std::chrono::milliseconds BatteryWait{5000};
    std::chrono::milliseconds BatteryPoll{1000};

protected:
    // AText: the first step's caption; AItemCount: the progress before the module's mode is
    // known.
    TModuleCheckWorkTask(const QString &ALoggerName, const QString &AText, int AItemCount);

    void RunCheck() final;
    // The step after the SD card, with its progress step.
    virtual void CheckEnding() = 0;
    // The ending's lines of the summary: after the clock line, and before the firmware line.
    virtual QString StateLines() const { return {}; }
    virtual QString EndingLines() const { return {}; }

    // "%s:<b> %s</b> <br>", the layout of the identity lines.
    static QString IdentityLine(const QString &Label, const QString &Value);

private:
    void LeavePendingState(int ShortStatusResult);
    void WaitForBattery();
    QString Summary(const QString &UIN, const QString &SDCard) const;

    QString FText;
    int FItemCount;
    std::atomic<bool> FWiFiSupported{false};
};

// The module check of the module-check tasks: ends with the fiscal drive's state.
class TCheckUMWorkTask final : public TModuleCheckWorkTask {
public:
    TCheckUMWorkTask();

protected:
    void CheckEnding() override;
    QString StateLines() const override;
};

// The module check of the RNDIS setup: ends by switching RNDIS on and reading it back.
class TSetRNDISWorkTask final : public TModuleCheckWorkTask {
public:
    TSetRNDISWorkTask();

protected:
    void CheckEnding() override;
    QString EndingLines() const override;

private:
    bool FRndisOn = false; // as read back, on the work thread
};
