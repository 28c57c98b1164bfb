#pragma once

// The operator's hands at a simulated fiscal device, for a demo with nobody at the bench. They
// work the sensors: a moment after the host starts watching the sensor flags (a run of full
// status requests with nothing else between them), every sensor input of the device changes
// state at once (paper, levers, cover, slip, presenter, drawer), and again a moment after the
// host has seen that; whichever sensor the host watches sees a change. Everything is put back
// as soon as the host asks for anything else or stops asking.
//
// Only the control words of the device are used, as a person at the bench control would.

#include "sim/device.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace sim::fiscal {

class FiscalPrinter;

class Hands {
public:
    explicit Hands(std::chrono::milliseconds moment);

    std::chrono::milliseconds Moment() const { return FMoment; }
    // Before the device executes the command of a frame's data.
    void Command(std::string_view data, FiscalPrinter &printer, Clock::time_point now);
    void Tick(FiscalPrinter &printer, Clock::time_point now);
    // Puts every sensor back as it was.
    void Release(FiscalPrinter &printer, Clock::time_point now);

    bool Working() const { return FWorked; }

private:
    // Turns every sensor input the other way.
    void Flip(FiscalPrinter &printer, Clock::time_point now);

    std::chrono::milliseconds FMoment;
    // Full status requests in a row, and since the last flip (or the run's start).
    unsigned FRun = 0;
    unsigned FSinceChange = 0;
    Clock::time_point FChangedAt{};
    Clock::time_point FLastRequest{};
    bool FWorked = false; // the inputs are turned the other way
};

} // namespace sim::fiscal
