#include "sim/talker.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

// More than any rate sends in one bench tick; keeps a stalled bench from sending a flood.
constexpr std::size_t MaxBytesPerTick = 4096;

std::string TextOf(const DeviceConfig &config) {
    const std::string byte = config.Option("byte");
    if (byte.empty())
        return config.Option("text", "4601234567890") + "\r\n";
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(byte, &used, 16);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used != byte.size() || value > 0xFF)
        throw std::runtime_error("byte: a hex value 00..ff expected, not " + byte);
    return std::string(1, static_cast<char>(value));
}

} // namespace

TalkerDevice::TalkerDevice(const DeviceConfig &config)
    : FBaudRate(config.IntOption("baud", 115200))
    , FText(TextOf(config)) {
    if (FBaudRate <= 0)
        throw std::runtime_error("baud: a positive rate expected");
}

std::string TalkerDevice::Description() const {
    return "Сканер штрихкода";
}

void TalkerDevice::Tick(Clock::time_point now) {
    const Clock::time_point last = FLast;
    FLast = now;
    if (!FTalking || last == Clock::time_point{})
        return;
    // Ten bit times a byte, as the line carries them.
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last);
    const auto count = std::min<std::size_t>(
        MaxBytesPerTick, static_cast<std::size_t>(elapsed.count() * FBaudRate / 10'000'000));
    std::string bytes;
    bytes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes += FText[FAt];
        FAt = (FAt + 1) % FText.size();
    }
    for (PortLink *port : FPorts)
        port->Send(bytes);
}

std::string TalkerDevice::Control(const std::vector<std::string> &words) {
    if (words.size() == 1 && (words[0] == "quiet" || words[0] == "talk")) {
        FTalking = words[0] == "talk";
        return "ok";
    }
    if (words.size() == 1 && words[0] == "state")
        return FTalking ? "talking" : "quiet";
    throw std::runtime_error("quiet|talk|state");
}

} // namespace sim
