#include "sim/fiscal/hands.h"

#include "driver/deviceprotocol.h"
#include "sim/fiscal/fiscalprinter.h"

#include <string>

namespace sim::fiscal {

namespace {

// The sensor inputs that live in the flags word as they are; the receipt paper (roll and
// optical bits) is turned through the paper words.
constexpr unsigned SensorBits[] = {0, 2, 3, 6, 8, 9, 10, 11, 12, 13};

// Full status requests the host has made since the last change before the hands act again: the
// one that saw the change, the one that starts watching the next sensor, and one more.
constexpr unsigned RequestsBeforeChange = 3;

// The host has stopped watching the flags.
constexpr std::chrono::milliseconds Quiet{1000};

} // namespace

Hands::Hands(std::chrono::milliseconds moment)
    : FMoment(moment) {}

void Hands::Command(std::string_view data, FiscalPrinter &printer, Clock::time_point now) {
    if (data.empty())
        return;
    if (static_cast<std::uint8_t>(data[0]) == devproto::cmd::FullStatus) {
        if (FRun == 0) {
            FChangedAt = now;
            FSinceChange = 0;
        }
        ++FRun;
        ++FSinceChange;
        FLastRequest = now;
        return;
    }
    FRun = 0;
    FSinceChange = 0;
    Release(printer, now);
}

void Hands::Tick(FiscalPrinter &printer, Clock::time_point now) {
    if (!printer.Profile().Printer || FRun == 0)
        return;
    if (now - FLastRequest >= Quiet) {
        FRun = 0;
        Release(printer, now);
        return;
    }
    if (FSinceChange >= RequestsBeforeChange && now - FChangedAt >= FMoment) {
        Flip(printer, now);
        FSinceChange = 0;
        FChangedAt = now;
    }
}

void Hands::Release(FiscalPrinter &printer, Clock::time_point now) {
    if (FWorked)
        Flip(printer, now);
}

void Hands::Flip(FiscalPrinter &printer, Clock::time_point now) {
    const std::uint16_t flags = printer.Flags();
    for (const unsigned bit : SensorBits)
        printer.Control({"sensor", std::to_string(bit), (flags >> bit) & 1u ? "off" : "on"}, now);
    FWorked = !FWorked;
    printer.Control({"paper", FWorked ? "out" : "in"}, now);
    printer.Control({"vroll", FWorked ? "out" : "in"}, now);
}

} // namespace sim::fiscal
