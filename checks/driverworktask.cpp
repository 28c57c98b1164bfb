#include "checks/driverworktask.h"

#include "core/errors.h"
#include "driver/fiscaldriver.h"

namespace {

constexpr int RamRestored = 147;
constexpr int ResetTimeout = 10000;

} // namespace

TDriverWorkTask::TDriverWorkTask(const QString &ALoggerName)
    : FLogger(ALoggerName) {}

void TDriverWorkTask::Execute() {
    // A stop asked of the previous run must not reach this one.
    WaitForThread();
    {
        std::lock_guard Guard(FStopLock);
        FStopRequested = false;
    }
    FRunning = true;
    TWorkThread::Execute();
}

void TDriverWorkTask::Cancel() {
    const bool Running = FRunning;
    if (Running) {
        {
            std::lock_guard Guard(FStopLock);
            FStopRequested = true;
        }
        FStopSignal.notify_all();
        InterruptFiscalDriver();
        State().UserCancel();
    }
    WaitForThread();
    // The interrupt lasts until a disconnect; the run may have ended before it came.
    if (Running)
        FiscalDriver()->Disconnect();
    TWorkThread::Cancel();
}

void TDriverWorkTask::DoExecute() {
    try {
        RunCheck();
        FiscalDriver()->Disconnect();
        State().Stop(QStringLiteral("Операция выполнена успешно"), true);
    } catch (const std::exception &E) {
        FiscalDriver()->Disconnect();
        // After Cancel the interrupted driver call says -4; the operator asked for the stop.
        const QString Message = StopRequested() ? EAbort().Message() : ExceptionMessage(E);
        FLogger.Error(Message, E);
        State().Stop(Message, false);
    }
    FRunning = false;
}

void TDriverWorkTask::Check(int ResultCode) {
    CheckStop();
    CheckDriverResult(ResultCode);
}

bool TDriverWorkTask::StopRequested() {
    std::lock_guard Guard(FStopLock);
    return FStopRequested;
}

void TDriverWorkTask::CheckStop() {
    if (StopRequested())
        throw EAbort();
}

void TDriverWorkTask::SetClock() {
    State().SetText(QStringLiteral("Установка даты и времени"));
    const QDate Today = ComputerTime().date();
    FiscalDriver()->Date = Today;
    Check(FiscalDriver()->SetDate());
    FiscalDriver()->Date = Today;
    Check(FiscalDriver()->ConfirmDate());
    FiscalDriver()->Time = ComputerTime().time();
    Check(FiscalDriver()->SetTime());
}

void TDriverWorkTask::TechnologicalReset() {
    FiscalDriver()->Timeout = ResetTimeout;
    State().SetText(QStringLiteral("Технологическое обнуление"));
    int Result = FiscalDriver()->ResetSettings();
    if (Result == RamRestored)
        Result = FiscalDriver()->ResetSettings();
    Check(Result);
}

void TDriverWorkTask::Pause(std::chrono::milliseconds Duration) {
    std::unique_lock Guard(FStopLock);
    if (FStopSignal.wait_for(Guard, Duration, [this] { return FStopRequested; }))
        throw EAbort();
}
