#pragma once

#include "core/log.h"
#include "work/workthread.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Base of the work items that run one check through the process-wide fiscal driver: the check
// runs on the work thread, its outcome goes into the state, the driver is disconnected after
// it in every case, and Cancel ends the driver call in progress rather than waiting it out.
class TDriverWorkTask : public TWorkThread {
public:
    explicit TDriverWorkTask(const QString &ALoggerName);

    void Execute() override;
    // Stops the run at its next check point or driver call and waits for the thread; the
    // driver is free again when it returns.
    void Cancel() override;

    // The computer's clock, which the device's is set from.
    std::function<QDateTime()> ComputerTime = [] { return QDateTime::currentDateTime(); };

protected:
    void DoExecute() final;
    // The check itself, on the work thread; raises on every failure.
    virtual void RunCheck() = 0;

    // CheckDriverResult, except that a call ended by Cancel raises the silent abort.
    void Check(int ResultCode);
    // Raises the silent abort once Cancel was asked.
    void CheckStop();
    // Waits; Cancel ends the wait at once with the silent abort.
    void Pause(std::chrono::milliseconds Duration);
    // "Установка даты и времени": the date, its confirmation and the time from ComputerTime.
    void SetClock();
    // "Технологическое обнуление" with the long time-out it needs, which stays set; a device
    // that answers 147 (memory restored) the first time is reset once more.
    void TechnologicalReset();

    TLogger FLogger;

private:
    bool StopRequested();

    // Set from Execute until the run has let go of the driver.
    std::atomic<bool> FRunning{false};
    std::mutex FStopLock;
    std::condition_variable FStopSignal;
    bool FStopRequested = false; // guarded by FStopLock
};
