#pragma once

#include "sim/device.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace sim::lpc {

// The bootloader's side of XON/XOFF on its UART. While the chip erases or programs its flash
// it takes no bytes from the UART, which keeps them in its receive FIFO; once the FIFO holds
// StopAt bytes the chip says XOFF, and XON once it has taken them all. A byte that finds the
// FIFO full is lost. The answer of the command that made the chip busy goes out when it is
// done. Switched off, the chip takes every byte at once, as before.
class UartFlow {
public:
    static constexpr std::size_t FifoBytes = 16;
    static constexpr std::size_t StopAt = 8;
    // Typical flash times of the data sheets: a 256-byte page, an erase.
    static constexpr std::chrono::milliseconds PageTime{1};
    static constexpr std::chrono::milliseconds EraseTime{100};

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    // Power cycle: empty FIFO, idle, no flow stopped; the setting stays.
    void Reset();

    // The flash is busy from At for programming Bytes, or for an erase.
    void Program(Clock::time_point At, std::uint32_t Bytes);
    void Erase(Clock::time_point At);
    bool Busy(Clock::time_point Now) const { return FEnabled && Now < FBusyUntil; }

    // A byte from the host; false when the FIFO was full and it is lost.
    bool Push(char C);
    // The next byte the chip takes now, if it takes one.
    std::optional<char> Take(Clock::time_point Now);
    // Holds the answer of the command that made the chip busy; Answer hands it over once the
    // chip is done.
    void Hold(std::string Answer) { FHeld = std::move(Answer); }
    std::optional<std::string> Answer(Clock::time_point Now);
    // XOFF or XON to send now, if any.
    std::optional<char> Signal(Clock::time_point Now);
    // A fault: XOFF at once and never XON again, until cleared.
    void SetStuck(bool Value) { FStuck = Value; }

    std::uint64_t Overruns() const { return FOverruns; }
    std::uint64_t Stops() const { return FStops; }

private:
    bool FEnabled = false;
    bool FStuck = false;
    std::deque<char> FFifo;
    Clock::time_point FBusyUntil;
    std::optional<std::string> FHeld;
    bool FStopped = false;
    std::uint64_t FOverruns = 0;
    std::uint64_t FStops = 0;
};

} // namespace sim::lpc
