#include "platform/serialdevice.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace platform {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool IsAccessDenied(int error) {
    return error == EACCES || error == EPERM;
}

QString AccessGroupOf(const QString &path) {
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0 || info.st_gid == 0)
        return {};
    constexpr mode_t readWrite = S_IRGRP | S_IWGRP;
    if ((info.st_mode & readWrite) != readWrite)
        return {};
    std::vector<char> buffer(16384);
    group entry{};
    group *found = nullptr;
    if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->gr_name);
}

QString CurrentUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString::number(getuid());
    return QString::fromLocal8Bit(found->pw_name);
}

static bool SpeedOf(unsigned baudRate, speed_t &speed) {
    struct Rate {
        unsigned Value;
        speed_t Speed;
    };
    static constexpr Rate rates[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000},
        {921600, B921600},
    };
    for (const Rate &rate : rates) {
        if (rate.Value == baudRate) {
            speed = rate.Speed;
            return true;
        }
    }
    return false;
}

int SerialDevice::WaitFor(short events, milliseconds timeout) const {
    pollfd entries[2] = {{FHandle, events, 0}, {FWake, POLLIN, 0}};
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
        const int result =
            poll(entries, 2, static_cast<int>(std::max<milliseconds::rep>(0, left.count())));
        if (result > 0 && (entries[1].revents != 0 || FClosing)) {
            errno = EIO;
            return -1;
        }
        if (result > 0)
            return entries[0].revents;
        if (result == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

SerialDevice::~SerialDevice() {
    Close();
}

int SerialDevice::Open(const QString &path) {
    Close();
    const QByteArray name = QFile::encodeName(path);
    const int handle = open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return errno;
    if (!isatty(handle)) {
        ::close(handle);
        return ENOTTY;
    }
    if (ioctl(handle, TIOCEXCL) != 0 || flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(handle);
        return error;
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        ioctl(handle, TIOCNXCL);
        ::close(handle);
        return error;
    }
    const std::unique_lock use(FUse);
    FWake = wake;
    FHandle = handle;
    return 0;
}

void SerialDevice::Close() {
    if (FHandle < 0)
        return;
    // Wake a transfer waiting on the device, then wait until no transfer uses it.
    FClosing = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t signalled = ::write(FWake, &one, sizeof one);
    const std::unique_lock use(FUse);
    const int handle = FHandle.exchange(-1);
    if (handle >= 0) {
        // The exclusive flag outlives our handle while anyone else keeps the tty open.
        ioctl(handle, TIOCNXCL);
        ::close(handle);
    }
    ::close(FWake.exchange(-1));
    FClosing = false;
}

int SerialDevice::ApplyLineFormat(unsigned baudRate, bool dtr, bool rts, bool xonxoff) {
    const std::shared_lock use(FUse);
    if (FHandle < 0)
        return EBADF;
    speed_t speed = B0;
    if (!SpeedOf(baudRate, speed))
        return EINVAL;
    termios settings{};
    if (tcgetattr(FHandle, &settings) != 0)
        return errno;
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0)
        return errno;
    // Without IXON first: that also lets output go again that an XOFF of an earlier session
    // stopped, which nothing else undoes (TCOON only undoes TCOOFF).
    if (tcsetattr(FHandle, TCSANOW, &settings) != 0)
        return errno;
    if (xonxoff) {
        settings.c_iflag |= IXON;
        settings.c_cc[VSTART] = 0x11;
        settings.c_cc[VSTOP] = 0x13;
        if (tcsetattr(FHandle, TCSANOW, &settings) != 0)
            return errno;
    }
    for (const auto &[line, value] : {std::pair{TIOCM_DTR, dtr}, std::pair{TIOCM_RTS, rts}}) {
        const int error = ioctl(FHandle, value ? TIOCMBIS : TIOCMBIC, &line) == 0 ? 0 : errno;
        if (error != 0 && error != ENOTTY && error != EINVAL)
            return error;
    }
    return 0;
}

int SerialDevice::RequestLowLatency() {
    const std::shared_lock use(FUse);
    if (FHandle < 0)
        return EBADF;
    serial_struct serial{};
    if (ioctl(FHandle, TIOCGSERIAL, &serial) != 0)
        return errno;
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0)
        return 0;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(FHandle, TIOCSSERIAL, &serial) == 0 ? 0 : errno;
}

int SerialDevice::SetModemLine(int line, bool value) {
    const std::shared_lock use(FUse);
    if (FHandle < 0)
        return EBADF;
    return ioctl(FHandle, value ? TIOCMBIS : TIOCMBIC, &line) == 0 ? 0 : errno;
}

int SerialDevice::SetDTR(bool value) {
    return SetModemLine(TIOCM_DTR, value);
}

int SerialDevice::SetRTS(bool value) {
    return SetModemLine(TIOCM_RTS, value);
}

TransferResult SerialDevice::ReadAvailable(char *buffer, std::size_t capacity, milliseconds total) {
    TransferResult result;
    const std::shared_lock use(FUse);
    const int handle = FHandle;
    if (handle < 0) {
        result.Error = EBADF;
        return result;
    }
    const auto deadline = SteadyClock::now() + total;
    for (;;) {
        // Rounded up: a wait truncated to 0 ms would turn the last millisecond into a spin.
        const auto wait = std::chrono::ceil<milliseconds>(deadline - SteadyClock::now());
        if (wait.count() < 0)
            return result;
        const int events = WaitFor(POLLIN, wait);
        if (events < 0) {
            result.Error = errno;
            return result;
        }
        if (events == 0) {
            if (SteadyClock::now() >= deadline)
                return result;
            continue;
        }
        const ssize_t got = ::read(handle, buffer, capacity);
        if (got > 0) {
            result.Count = static_cast<std::size_t>(got);
            return result;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A hang-up with nothing to read: the device behind the node has gone.
        result.Error = got == 0 ? EIO : errno;
        return result;
    }
}

TransferResult SerialDevice::Write(std::string_view bytes, milliseconds total) {
    TransferResult result;
    const std::shared_lock use(FUse);
    const int handle = FHandle;
    if (handle < 0) {
        result.Error = EBADF;
        return result;
    }
    const auto deadline = SteadyClock::now() + total;
    while (result.Count < bytes.size()) {
        const ssize_t put =
            ::write(handle, bytes.data() + result.Count, bytes.size() - result.Count);
        if (put > 0) {
            result.Count += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
            result.Error = errno;
            break;
        }
        milliseconds wait{1000};
        if (total.count() > 0) {
            wait = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
            if (wait.count() <= 0)
                break;
        }
        const int events = WaitFor(POLLOUT, wait);
        if (events < 0) {
            result.Error = errno;
            break;
        }
        if ((events & (POLLHUP | POLLERR)) != 0) {
            result.Error = EIO;
            break;
        }
    }
    return result;
}

int SerialDevice::Purge() {
    const std::shared_lock use(FUse);
    if (FHandle < 0)
        return EBADF;
    return tcflush(FHandle, TCIOFLUSH) == 0 ? 0 : errno;
}

int SerialDevice::Drain() {
    const std::shared_lock use(FUse);
    if (FHandle < 0)
        return EBADF;
    return tcdrain(FHandle) == 0 ? 0 : errno;
}

} // namespace platform
