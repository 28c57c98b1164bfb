#include "platform/appendfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

AppendFile::~AppendFile() {
    Close();
}

bool AppendFile::Open(const QString &path) {
    Close();
    FHandle = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return FHandle >= 0;
}

void AppendFile::Write(std::string_view bytes) {
    if (FHandle < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(FHandle, bytes.data(), bytes.size());
}

bool AppendFile::WriteWhole(std::string_view bytes, QString &ErrorText) {
    struct stat before {};
    if (FHandle < 0 || ::fstat(FHandle, &before) != 0) {
        ErrorText = QString::fromLocal8Bit(std::strerror(FHandle < 0 ? EBADF : errno));
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(FHandle, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            ErrorText = QString::fromLocal8Bit(std::strerror(error));
            [[maybe_unused]] const int cut = ::ftruncate(FHandle, before.st_size);
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

void AppendFile::Close() {
    if (FHandle >= 0)
        ::close(FHandle);
    FHandle = -1;
}

} // namespace platform
