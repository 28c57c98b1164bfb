#include "reports/mutex.h"

#include "core/errors.h"

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

TMutex::TMutex(const QString &AName)
    : FHandle(AName)
    , FLogger(QStringLiteral("TMutex")) {
    if (!FHandle.IsOpen())
        FLogger.Error(QStringLiteral("Не удалось открыть блокировку \"%1\": %2")
                          .arg(FHandle.FileName(), FHandle.ErrorText()));
}

bool TMutex::Lock(std::chrono::milliseconds Timeout) {
    if (!Opened())
        return true;
    // An advisory file lock has no timed wait: try, then sleep a little longer each time.
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    auto Pause = 1ms;
    for (;;) {
        switch (FHandle.TryLock()) {
        case platform::NamedLock::Result::Acquired:
            return true;
        case platform::NamedLock::Result::Failed:
            throw Exception(FHandle.ErrorText());
        case platform::NamedLock::Result::Busy:
            break;
        }
        const auto Now = std::chrono::steady_clock::now();
        if (Now >= Deadline)
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(Pause, Deadline - Now));
        Pause = std::min(Pause * 2, 20ms);
    }
}

void TMutex::Unlock() {
    FHandle.Unlock();
}

TMutexHolder::TMutexHolder(TMutex &AMutex, std::chrono::milliseconds Timeout,
                           const QString &BusyMessage)
    : FMutex(AMutex) {
    if (!FMutex.Lock(Timeout))
        throw Exception(BusyMessage);
}
