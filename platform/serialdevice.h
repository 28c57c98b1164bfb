#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace platform {

// The system's text for an errno value.
QString ErrorText(int error);

// True when the errno of a failed open says the user may not use the device.
bool IsAccessDenied(int error);

// The group whose members may read and write the device node: the group an operator must
// join to use the port. Empty when the node's group is the superuser's or grants no access.
QString AccessGroupOf(const QString &path);

// The login name of the user running the program.
QString CurrentUserName();

// Outcome of one OS transfer: the bytes moved, and the errno of a failure (0 when none).
// A hang-up (the device vanished) is reported as EIO.
struct TransferResult {
    std::size_t Count = 0;
    int Error = 0;
};

// One open serial device node on termios: exclusive, raw 8N1, no flow control, non-blocking
// with poll() for time-outs. Every call returns an errno value (0 on success).
//
// Close may come from another thread (the removal notice) while a transfer waits on the device.
// Transfers hold the device shared and Close holds it alone, so the descriptor is never closed
// under a transfer, whose read could otherwise land in whatever file takes the number next;
// Close first wakes a waiting transfer, which then fails with EIO as if the device had gone.
class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // Opens the node for reading and writing; fails with EBUSY when another program or
    // another SerialDevice holds it (TIOCEXCL does not stop root, so an flock backs it up).
    int Open(const QString &path);
    void Close();
    bool IsOpen() const { return FHandle >= 0; }
    int Handle() const { return FHandle; }

    // 8N1, raw, CLOCAL at the given rate, no flow control unless xonxoff: then XOFF (DC3) from
    // the device stops what is sent until XON (DC1), and neither reaches the reader (IXON).
    // DTR and RTS are set as asked where the device has modem lines; a device without them (a
    // pseudo-terminal) keeps its lines.
    int ApplyLineFormat(unsigned baudRate, bool dtr, bool rts, bool xonxoff);
    // Asks the driver to pass on received bytes at once (ASYNC_LOW_LATENCY; USB adapters then
    // shorten their latency timer). ENOTTY or EINVAL where the device has no such setting,
    // EPERM where the user may not change it.
    int RequestLowLatency();
    // Raises or lowers a modem line; ENOTTY on a device without modem lines.
    int SetDTR(bool value);
    int SetRTS(bool value);

    // Waits up to total for input, then takes with one OS read whatever is waiting, up to
    // capacity bytes. A count of 0 without error means the time-out expired.
    TransferResult ReadAvailable(char *buffer, std::size_t capacity,
                                 std::chrono::milliseconds total);
    // Writes the bytes, waiting at most total for room in the output queue (zero: no limit).
    TransferResult Write(std::string_view bytes, std::chrono::milliseconds total);
    // Discards both queues.
    int Purge();
    // Waits until the output queue has gone out on the line.
    int Drain();

private:
    int SetModemLine(int line, bool value);
    // Waits for the events on the handle or for Close; the revents, 0 on time-out, -1 with
    // errno set, or -1 with EIO once Close wants the device. Under FUse shared.
    int WaitFor(short events, std::chrono::milliseconds timeout) const;

    mutable std::shared_mutex FUse;
    std::atomic<int> FHandle = -1;
    // An event descriptor that Close signals to wake a waiting transfer.
    std::atomic<int> FWake = -1;
    std::atomic<bool> FClosing = false;
};

} // namespace platform
