#pragma once

#include "core/log.h"
#include "platform/namedlock.h"

#include <QString>
#include <chrono>

// A lock shared by name between running copies of the program. When the OS could not give one,
// Lock succeeds at once, so the report still gets written.
class TMutex {
public:
    explicit TMutex(const QString &AName);
    TMutex(const TMutex &) = delete;
    TMutex &operator=(const TMutex &) = delete;

    // Waits up to Timeout; false when another holder kept it that long. Raises when the OS
    // refuses the lock for any other reason.
    bool Lock(std::chrono::milliseconds Timeout);
    void Unlock();
    bool Opened() const { return FHandle.IsOpen(); }

private:
    platform::NamedLock FHandle;
    TLogger FLogger;
};

// Holds a TMutex for a scope; raises Exception(BusyMessage) when it is not had within Timeout.
class TMutexHolder {
public:
    TMutexHolder(TMutex &AMutex, std::chrono::milliseconds Timeout, const QString &BusyMessage);
    ~TMutexHolder() { FMutex.Unlock(); }
    TMutexHolder(const TMutexHolder &) = delete;
    TMutexHolder &operator=(const TMutexHolder &) = delete;

private:
    TMutex &FMutex;
};
