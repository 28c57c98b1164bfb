#include "driver/searchdevice.h"

#include "core/errors.h"
#include "serial/serialexceptions.h"

#include <thread>

TSearchParams *TSearchParamsList::Add(const TSearchParamsRec &AParams) {
    FItems.push_back(std::make_unique<TSearchParams>(AParams));
    return FItems.back().get();
}

TSearchParams *TSearchParamsList::FindByPortNumber(int AValue) const {
    for (const auto &Item : FItems)
        if (Item->FParams.PortNumber == AValue)
            return Item.get();
    return nullptr;
}

void StopSearches(const std::vector<ISearchDevicePtr> &Searches) {
    std::vector<std::thread> Stoppers;
    Stoppers.reserve(Searches.size());
    for (const ISearchDevicePtr &Search : Searches)
        Stoppers.emplace_back([&Search] { Search->Stop(); });
    for (std::thread &Stopper : Stoppers)
        Stopper.join();
}

TRateSearchDevice::TRateSearchDevice(const QString &ALoggerName)
    : FLogger(ALoggerName) {}

TRateSearchDevice::~TRateSearchDevice() {
    // Subclasses have stopped the thread already; this only frees it.
    FThread.reset();
}

void TRateSearchDevice::Search() {
    Stop();
    {
        const std::lock_guard Guard(FLock);
        FState = TSearchState();
    }
    FCancel = false;
    FThread = std::make_unique<TNotifyThread>([this](TNotifyThread &) { SearchProc(); });
    FThread->Start();
}

void TRateSearchDevice::Stop() {
    if (!FThread)
        return;
    FCancel = true;
    Interrupt();
    FThread->WaitFor();
}

TSearchState TRateSearchDevice::GetState() const {
    const std::lock_guard Guard(FLock);
    return FState;
}

TSearchParamsRec TRateSearchDevice::GetParams() const {
    const std::lock_guard Guard(FLock);
    return FParams;
}

void TRateSearchDevice::SetParams(const TSearchParamsRec &Value) {
    ParamsChanged(Value);
    const std::lock_guard Guard(FLock);
    FParams = Value;
}

void TRateSearchDevice::SetText(const QString &Text) {
    const std::lock_guard Guard(FLock);
    FState.Text = Text;
}

void TRateSearchDevice::Finish(bool Succeded, const QString &Text) {
    const std::lock_guard Guard(FLock);
    FState.Text = Text;
    FState.Succeded = Succeded;
    FState.Finished = true;
}

void TRateSearchDevice::CheckCancel() const {
    if (FCancel)
        throw EAbort(QStringLiteral("Поиск отменен"));
}

void TRateSearchDevice::SearchProc() {
    const TSearchParamsRec Params = GetParams();
    for (size_t Index = 0; Index < FBaudrates.size(); ++Index) {
        const int Rate = FBaudrates[Index];
        try {
            CheckCancel();
            SetText(QStringLiteral("Поиск: ") + QString::number(Rate));
            int DeviceID = 0;
            const QString Found = Attempt(Params, Rate, DeviceID);
            {
                const std::lock_guard Guard(FLock);
                FParams.Baudrate = Rate;
                FState.DeviceID = DeviceID;
            }
            Finish(true, QString::number(Rate) + QStringLiteral(", ") + Found);
            return;
        } catch (const Exception &E) {
            AttemptFailed(Index, E);
        } catch (const std::exception &E) {
            // Not a failed attempt but a fault: nothing sensible is left to try on this port.
            FLogger.Error(QStringLiteral("Search"), E);
            Finish(false, ExceptionMessage(E));
            return;
        } catch (...) {
            FLogger.Error(QStringLiteral("Search"));
            Finish(false, QStringLiteral("Неизвестная ошибка"));
            return;
        }
    }
    if (FBaudrates.empty())
        Finish(false, QStringLiteral("Не найдено"));
}

void TRateSearchDevice::AttemptFailed(size_t Index, const std::exception &Error) {
    if (Index + 1 < FBaudrates.size())
        return;
    const bool Shown = dynamic_cast<const EAbort *>(&Error) != nullptr ||
                       dynamic_cast<const ESerialPortDenied *>(&Error) != nullptr;
    Finish(false, Shown ? ExceptionMessage(Error) : QStringLiteral("Не найдено"));
}
