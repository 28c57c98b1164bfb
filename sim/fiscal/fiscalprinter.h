#pragma once

// The command side of a simulated fiscal device: its state as a real device keeps it and the
// answer to every command the driver sends. No link layer and no ports here: Execute takes the
// data of one command frame and returns the answer's data (empty: the device stays silent).

#include "sim/device.h"
#include "sim/fiscal/fiscalprofiles.h"
#include "sim/fiscal/linerelay.h"
#include "sim/fiscal/modulenetwork.h"
#include "sim/fiscal/paperroll.h"

#include <QDateTime>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace sim::fiscal {

class FiscalPrinter {
public:
    // The network options count only for a model with a network interface; their Wifi is
    // taken from the profile unless wifi is given.
    explicit FiscalPrinter(const FiscalProfile &profile, NetworkOptions network = {},
                           std::optional<bool> wifi = std::nullopt);

    const FiscalProfile &Profile() const { return FProfile; }

    // portNumber: the device's own number of the port the command came on (0 RS-232,
    // 1 USB, 128 TCP).
    std::string Execute(std::string_view data, unsigned portNumber = 0,
                        Clock::time_point now = Clock::now());
    // Control words of the bench; throws std::runtime_error on bad input.
    std::string Control(const std::vector<std::string> &words,
                        Clock::time_point now = Clock::now());

    // The line rate of a device port and a change that waits until the answer has gone out.
    int BaudRate(unsigned portNumber) const;
    void ApplyPendingBaudRate();
    bool BaudRateChangePending() const { return FPendingBaud.has_value(); }

    // True after the fiscal-memory switch command was obeyed with the jumper fitted.
    bool SwitchedToBootloader() const { return FSwitched; }
    void SetJumper(bool fitted) { FJumper = fitted; }
    void PowerCycle(Clock::time_point now = Clock::now());
    // The UART to the fiscal memory that F7h type 16 drives; not owned. Without one the
    // request is not supported.
    void SetLineRelay(LineRelay *relay) { FRelay = relay; }

    const PaperRoll &Paper() const { return FPaper; }
    // How many frames of a command the device has received, answered or not.
    unsigned Received(std::uint16_t command) const {
        const auto found = FReceived.find(command);
        return found == FReceived.end() ? 0 : found->second;
    }
    QDateTime DeviceClock(Clock::time_point now) const;
    unsigned Mode() const;
    unsigned Submode(Clock::time_point now) const;
    std::uint16_t Flags() const;
    bool ShiftOpen() const { return FShiftOpen; }
    int SessionNumber() const { return FSessionNumber; }
    // The TCP port table 21 gives.
    int TcpPort() const;
    // Where the network interface listens now (see ModuleNetwork); nullopt without one.
    std::optional<NetworkEndpoint> Network(Clock::time_point now);
    void NetworkBound(std::uint16_t port);

private:
    struct FieldDef {
        std::string Name;
        bool Text = false;
        unsigned Size = 1;
    };
    struct TableDef {
        std::string Name;
        std::vector<FieldDef> Fields; // field n is Fields[n - 1]
    };
    using CellKey = std::tuple<unsigned, unsigned, unsigned>;
    class Cells;

    void BuildTables();
    std::string Answer(std::uint16_t command, std::string_view data, unsigned port,
                       Clock::time_point now);
    std::string Error(std::uint16_t command, int code) const;
    std::string Ok(std::uint16_t command, std::string_view fields = {}) const;
    std::optional<unsigned> OperatorOf(std::uint32_t password) const;
    bool IsSysPassword(std::uint32_t password) const { return password == FProfile.SysPassword; }
    bool Printing(Clock::time_point now) const { return now < FPrintingUntil; }
    // Refusal of a print command, or nullopt when printing may start.
    std::optional<int> PrintRefusal() const;
    // A text line on the roll; lines is how long it keeps the printer busy.
    void Print(const std::string &line, Clock::time_point now, int lines = 1, unsigned font = 1);
    void Busy(Clock::time_point now, int lines);
    const FieldDef *Field(unsigned table, unsigned field) const;
    std::string Cell(unsigned table, unsigned row, unsigned field) const;
    void SetCell(unsigned table, unsigned row, unsigned field, std::string value);
    std::int64_t CellInt(unsigned table, unsigned field) const;
    void SetCellInt(unsigned table, unsigned field, std::int64_t value);
    std::string FullStatus(unsigned port, Clock::time_point now) const;
    std::string ShortStatus(Clock::time_point now) const;
    std::string TableCommand(std::uint16_t command, std::string_view data, Clock::time_point now);
    // A table write by the host or the bench; the network side reacts to its own fields.
    void WriteCell(unsigned table, unsigned field, std::string value, Clock::time_point now);
    void RefreshNetwork(Clock::time_point now);
    std::string SaleCommand(std::uint16_t command, std::string_view data, Clock::time_point now);
    // Characters per line of a font (0 when the font is set to report no width), the number
    // of fonts, and the answer to 26h.
    unsigned FontWidth(unsigned font) const;
    unsigned FontCount() const;
    std::string FontMetrics(unsigned font) const;
    // Control words that set up the states the device checks meet; nullopt for other words.
    std::optional<std::string> ControlCheckState(const std::vector<std::string> &words);
    std::string SetClock(std::uint16_t command, std::string_view data, Clock::time_point now);

    FiscalProfile FProfile;
    std::map<unsigned, TableDef> FTables;
    std::map<CellKey, std::string> FCells;
    std::map<std::uint16_t, unsigned> FReceived;
    std::optional<ModuleNetwork> FNetwork;

    // Mode and documents.
    bool FShiftOpen = false;
    bool FCheckOpen = false;
    std::uint64_t FCheckTotal = 0;
    bool FShiftExpired = false; // an open shift older than 24 hours: mode 3
    bool FTechResetMode = false;
    int FStatusError = 0; // 116 or 121: 10h answers it until 16h
    std::optional<QDate> FDateToConfirm;
    int FSessionNumber = 0;
    int FFreeFmRecords = 2100;
    unsigned FDocumentNumber = 0;

    // Clock: its reading at FClockSetAt; a stopped clock keeps that reading.
    QDateTime FClock;
    Clock::time_point FClockSetAt;
    bool FClockRunning = true;

    // Sensors, paper and printing.
    std::uint16_t FSensorFlags = 0;
    bool FReceiptPaper = true;
    bool FPaperRanOut = false; // active paper-out: waiting for B0h after paper is back
    Clock::time_point FPrintingUntil{};
    std::chrono::milliseconds FLineTime{2};
    PaperRoll FPaper;
    std::map<unsigned, unsigned> FFontChars; // fonts set by the control interface
    bool FVerticalRollPaper = true;          // the vertical roll sensor sees paper
    // A raw voltage byte of 10h, which may read another value until a point in time.
    struct Voltage {
        unsigned Raw = 0;
        unsigned Held = 0;
        Clock::time_point HeldUntil{};
        unsigned At(Clock::time_point now) const { return now < HeldUntil ? Held : Raw; }
    };
    Voltage FBattery{210}; // about 4.1 V
    Voltage FSupply{108};  // 12 V

    // Identity.
    std::optional<std::uint64_t> FSerial;
    bool FEklzPresent;
    bool FDrivePresent;
    unsigned FDriveLifeState = 3;
    std::string FDriveSerial = "9999078900012345";

    // Exchange rates by device port, and the change the last 14h asked for.
    std::map<unsigned, unsigned> FBaudCodes;
    std::map<unsigned, unsigned> FTimeoutCodes;
    std::optional<std::pair<unsigned, unsigned>> FPendingBaud;
    bool FMuteAfterRateChange = false; // a fault: no answers once a new rate applies

    // The fiscal-memory switch.
    bool FJumper = false;
    bool FSwitched = false;
    LineRelay *FRelay = nullptr;

    // Injected faults.
    int FBusyAnswers = 0;
    int FSilentAnswers = 0;
    struct ErrorFault {
        int Code = 0;
        int Count = 0; // < 0: until cleared
        int Skip = 0;  // commands answered normally before the fault starts
    };
    std::map<std::uint16_t, ErrorFault> FErrorFaults;
};

} // namespace sim::fiscal
