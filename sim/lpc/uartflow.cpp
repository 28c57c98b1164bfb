#include "sim/lpc/uartflow.h"

namespace sim::lpc {

void UartFlow::SetEnabled(bool Value) {
    FEnabled = Value;
    if (!FEnabled)
        FBusyUntil = {};
}

void UartFlow::Reset() {
    FFifo.clear();
    FBusyUntil = {};
    FHeld.reset();
    FStopped = false;
    FStuck = false;
    FOverruns = 0;
    FStops = 0;
}

void UartFlow::Program(Clock::time_point At, std::uint32_t Bytes) {
    if (FEnabled)
        FBusyUntil = At + PageTime * ((Bytes + 255) / 256);
}

void UartFlow::Erase(Clock::time_point At) {
    if (FEnabled)
        FBusyUntil = At + EraseTime;
}

bool UartFlow::Push(char C) {
    if (FFifo.size() == FifoBytes) {
        ++FOverruns;
        return false;
    }
    FFifo.push_back(C);
    return true;
}

std::optional<char> UartFlow::Take(Clock::time_point Now) {
    if (Busy(Now) || FHeld || FFifo.empty())
        return std::nullopt;
    const char C = FFifo.front();
    FFifo.pop_front();
    return C;
}

std::optional<std::string> UartFlow::Answer(Clock::time_point Now) {
    if (Busy(Now) || !FHeld)
        return std::nullopt;
    std::optional<std::string> Text = std::move(FHeld);
    FHeld.reset();
    return Text;
}

std::optional<char> UartFlow::Signal(Clock::time_point Now) {
    if (!FStopped && (FStuck || FFifo.size() >= StopAt)) {
        FStopped = true;
        ++FStops;
        return char{0x13};
    }
    if (FStopped && !FStuck && FFifo.empty() && !Busy(Now)) {
        FStopped = false;
        return char{0x11};
    }
    return std::nullopt;
}

} // namespace sim::lpc
