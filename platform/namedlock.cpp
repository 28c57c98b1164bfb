#include "platform/namedlock.h"

#include "platform/process.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

QString SystemErrorText(int Code) {
    return QString::fromLocal8Bit(std::strerror(Code));
}

} // namespace

NamedLock::NamedLock(const QString &name)
    : FFileName(QDir(UserRuntimeFolder()).filePath(name + QStringLiteral(".lock"))) {
    FHandle = ::open(FFileName.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FHandle < 0)
        FErrorText = SystemErrorText(errno);
}

NamedLock::~NamedLock() {
    if (FHandle >= 0)
        ::close(FHandle);
}

NamedLock::Result NamedLock::TryLock() {
    if (FHandle < 0)
        return Result::Failed;
    while (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return Result::Busy;
        FErrorText = SystemErrorText(errno);
        return Result::Failed;
    }
    return Result::Acquired;
}

void NamedLock::Unlock() {
    if (FHandle >= 0)
        ::flock(FHandle, LOCK_UN);
}

} // namespace platform
