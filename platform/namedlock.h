#pragma once

#include <QString>

namespace platform {

// A lock that the processes of one user share by name: an advisory lock on a file named after it
// in the user's runtime folder. The OS drops it when the holding process ends, however it ends.
// Each object holds its own open file, so two objects exclude each other in one process too.
class NamedLock {
public:
    enum class Result { Acquired, Busy, Failed };

    explicit NamedLock(const QString &name);
    ~NamedLock();
    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;

    // False when the lock file could not be opened; ErrorText() says why.
    bool IsOpen() const { return FHandle >= 0; }
    QString FileName() const { return FFileName; }
    // One attempt without waiting.
    Result TryLock();
    void Unlock();
    // The OS's text for the last failure.
    QString ErrorText() const { return FErrorText; }

private:
    int FHandle = -1;
    QString FFileName;
    QString FErrorText;
};

} // namespace platform
