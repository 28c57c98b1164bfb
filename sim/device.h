#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

// What a simulated device sees of one of its ports on the bench.
class PortLink {
public:
    virtual ~PortLink() = default;
    // Bytes the device sends to the host; the bench paces them at the port's rate.
    virtual void Send(std::string_view bytes) = 0;
    // The port's name on the bench ("rs0", "usb1"), for devices with several ports.
    virtual std::string Name() const = 0;
    // The time the device lives in: while it handles bytes from the host, when they arrived
    // (what it sends then starts on the line from there); otherwise the clock.
    virtual Clock::time_point Now() const { return Clock::now(); }
};

// Where a device's network interface takes TCP connections: a dotted IPv4 address and a port
// (0: any free port, chosen by the bench when it listens).
struct NetworkEndpoint {
    std::string Address;
    std::uint16_t Port = 0;

    bool operator==(const NetworkEndpoint &) const = default;
};

// One simulated device. The bench calls it from its own thread only; a device keeps no
// threads of its own, so its state needs no lock.
class Device {
public:
    virtual ~Device() = default;

    // Readable description for the bench's port list ("ПТК Ostrel-01: ФР").
    virtual std::string Description() const = 0;
    // The rate the device listens at on this port; bytes the host sends at any other rate
    // arrive as line noise and are dropped by the bench.
    virtual int BaudRate(const PortLink &port) const = 0;
    // The rate the host has set on the line, each time bytes arrive and before they are held
    // against BaudRate: a device that measures its host's rate (an autobauding bootloader)
    // takes it here.
    virtual void LineRate(const PortLink &, int) {}
    // Bytes from the host, received at the device's rate.
    virtual void Receive(PortLink &port, std::string_view bytes) = 0;
    // Called once for each port the device is wired to, as the bench starts; a device that
    // speaks unasked keeps the port to send on from Tick.
    virtual void Attached(PortLink &) {}
    // Called by the bench at least every 10 ms, for timed behaviour (printing ends, clock).
    virtual void Tick(Clock::time_point) {}
    // One command of the bench control interface addressed to this device, already split into
    // words. Returns the reply line; throws std::runtime_error with a readable text on bad input.
    virtual std::string Control(const std::vector<std::string> &words) = 0;
    // Where the device listens on the network now; nullopt while it cannot be reached (no
    // address yet, interface down, or an address the bench does not serve). The bench asks
    // after every round and moves its listener when the answer changes.
    virtual std::optional<NetworkEndpoint> Network(Clock::time_point) { return std::nullopt; }
    // The port the bench bound for an endpoint that asked for any free one.
    virtual void NetworkBound(std::uint16_t) {}
    // A demo with nobody at the bench: the device does by itself what the operator's hands
    // would (fits the jumper the instructions ask for, works its sensors), each action about
    // moment after the host is ready for it; nullopt takes the hands away again.
    virtual void HandsFree(std::optional<std::chrono::milliseconds> /*moment*/) {}
};

} // namespace sim
