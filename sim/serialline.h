#pragma once

#include "sim/device.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// A USB serial adapter between the host and a bench port. What the device sends waits in the
// adapter until a packet is full or the latency timer, started by the first byte held, runs
// out; what the host sends reaches the line after a delay.
struct AdapterConfig {
    static constexpr std::size_t PacketBytes = 62;

    bool Enabled = false;
    std::chrono::microseconds Latency = std::chrono::milliseconds(16);
    std::chrono::microseconds Delay = std::chrono::milliseconds(1);

    // "no adapter" or "latency=16 delay=1" (milliseconds).
    std::string Text() const;
    // Applies "latency=<ms>" or "delay=<ms>" (either turns the adapter on); false for any other
    // word. Throws std::runtime_error for a bad number.
    bool SetOption(const std::string &word);
};

// The line of one bench serial port, both ways, between the host's pseudo-terminal and the
// device. Bytes cross it one after another, 10 bit times each at the device's rate (when the
// bench paces; at once otherwise), and through the adapter when the port has one.
//
// Device to host: a byte is on the host's side once it has crossed the line. Without an
// adapter the bench hands bytes over in groups (what the device has queued, up to GroupSpan of
// line time), each when its last byte has crossed: a short answer arrives whole when its last
// byte would, and a host reading the port wakes once per group rather than once per byte. With
// an adapter, bytes go in its packets instead.
//
// Host to device: the host's bytes reach the device one by one when they have crossed the
// line; while the device handles one, Now() is the time it arrived, so what the device answers
// starts on the line from there. When the host has asked for software flow control (the
// pseudo-terminal's IXON), the UART or adapter on the host side stops sending once an XOFF from
// the device has crossed the line, and goes on after the next XON, as such hardware does.
class SerialLine {
public:
    static constexpr char XOn = 0x11;
    static constexpr char XOff = 0x13;
    static constexpr std::chrono::milliseconds GroupSpan{16};

    // rate: the device's rate while the bench paces, 0 when it does not; hostFlowControl:
    // whether the host honours XON/XOFF now (asked only when the device sends one).
    SerialLine(std::function<int()> rate, std::function<bool()> hostFlowControl,
               std::function<Clock::time_point()> clock = Clock::now);

    void SetAdapter(const AdapterConfig &adapter) { FAdapter = adapter; }
    const AdapterConfig &Adapter() const { return FAdapter; }
    // Drops everything on the way (the cable was pulled).
    void Clear();

    // When the byte the device is handling arrived; the clock outside a delivery.
    Clock::time_point Now() const;

    // Bytes the host wrote, read by the bench at now.
    void FromHost(std::string_view bytes, Clock::time_point now);
    // Hands the device, one at a time, the host's bytes that have arrived by now.
    void DeliverToDevice(Clock::time_point now, const std::function<void(char)> &deliver);

    // Bytes the device sends at Now().
    void FromDevice(std::string_view bytes);
    // What has come through to the host's side by now, for the bench to write; Written says
    // how much of it the host took and whether its side was full.
    std::string_view Ready(Clock::time_point now);
    void Written(std::size_t count, bool blocked);
    // The host's side was full at the last write: wait until it can take more.
    bool Blocked() const { return FBlocked; }

    // When bytes are next due either way; Clock::time_point::max() when none are on the way.
    Clock::time_point NextWake(Clock::time_point now) const;

private:
    using Duration = Clock::duration;

    struct HostChunk {
        std::string Bytes;
        std::size_t Taken = 0;   // bytes already handed to the device
        Clock::time_point Ready; // when it can go on the line
    };
    struct FlowEvent {
        Clock::time_point At;
        bool Stop;
    };

    Duration ByteTime() const;
    // When the k-th byte (from 0) waiting on the device's side of the line has crossed it.
    Clock::time_point PassTime(std::size_t k) const;
    // Moves the device's bytes that have crossed the line by now towards the host.
    void Advance(Clock::time_point now);
    void Release();
    // Bytes of GroupSpan on the line.
    std::size_t GroupBytes() const;
    // When the next host byte starts on the line; nullopt while stopped with no XON in sight.
    std::optional<Clock::time_point> NextHostStart() const;
    void ApplyFlowEvents(Clock::time_point upTo);

    std::function<int()> FRate;
    std::function<bool()> FHostFlowControl;
    std::function<Clock::time_point()> FClock;
    AdapterConfig FAdapter;

    // Device to host: not yet across the line; across but held; ready for the host.
    std::string FLine;
    Clock::time_point FRunStart; // when the current run of back-to-back bytes began
    std::size_t FRunCrossed = 0; // bytes of the run already across
    Clock::time_point FLineFree; // when the last byte of the previous run was across
    std::string FHeld;
    Clock::time_point FHeldSince; // when the first held byte was across
    std::string FReady;
    bool FBlocked = false;

    // Host to device.
    std::deque<HostChunk> FHost;
    Clock::time_point FHostLineFree;
    std::optional<Clock::time_point> FDelivering;
    std::deque<FlowEvent> FFlow;
    bool FStopped = false;
};

} // namespace sim
