#pragma once

#include "sim/registry.h"

#include <vector>

namespace sim {

// Something on a port that keeps sending unasked, as a barcode scanner or a console does: the
// same text over and over, or one byte value (an idle-high line), as fast as its line rate
// lets it. What the host sends is ignored.
//
// Options: baud (115200), text (what it sends; "4601234567890" and CR LF), byte (a hex value
// sent instead of the text, "ff" for a line that idles high).
// Control: "quiet", "talk", "state".
class TalkerDevice : public Device {
public:
    explicit TalkerDevice(const DeviceConfig &config);

    std::string Description() const override;
    int BaudRate(const PortLink &) const override { return FBaudRate; }
    void Attached(PortLink &port) override { FPorts.push_back(&port); }
    void Receive(PortLink &, std::string_view) override {}
    void Tick(Clock::time_point now) override;
    std::string Control(const std::vector<std::string> &words) override;

private:
    int FBaudRate;
    std::string FText;
    bool FTalking = true;
    std::vector<PortLink *> FPorts;
    Clock::time_point FLast{};
    std::size_t FAt = 0; // where in the text the next byte comes from
};

} // namespace sim
