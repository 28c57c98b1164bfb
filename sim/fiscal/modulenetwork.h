#pragma once

// The network side of a simulated device with a network interface (control modules, cash
// registers, the tablet): the wired interface, WiFi, the DHCP lease and where the device takes
// TCP connections. The settings are the device's tables 16 and 21, row 1:
//
//   16.1 0 DHCP, 1 static    16.2 DHCP state (below)    16.3-6 address    16.7-10 gateway
//   16.11-14 mask            21.3 interfaces on          21.4 TCP port     21.5 WiFi state
//   21.6 0 wired, 1 WiFi     21.7 access point name      21.8 password     21.9 RNDIS
//
// A write of the addressing or of the interface choice restarts the interfaces at once, as a
// power cycle does; states then move on with time. The wired link is up at once; WiFi joins
// the access point WifiDelay after the restart or after its name was first set; DHCP obtains
// its lease DhcpDelay after the link is up. Either wait may be endless. A later change of the
// access point name or password is kept for the next restart and leaves a working link alone.

#include "sim/device.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::fiscal {

// Row 1 of the device's tables as the network side reads and writes them.
class NetworkTables {
public:
    virtual ~NetworkTables() = default;
    virtual std::int64_t Int(unsigned table, unsigned field) const = 0;
    virtual void SetInt(unsigned table, unsigned field, std::int64_t value) = 0;
    // True when a text field holds nothing.
    virtual bool Blank(unsigned table, unsigned field) const = 0;
};

struct NetworkOptions {
    bool Wifi = false;
    // The address the DHCP server hands out; a loopback address where the bench then listens.
    std::string Address = "127.0.0.1";
    // Whether the bench listens where the tables say; off, the tables only report.
    bool Listen = false;
    // Port 0: any free port, chosen when the bench listens.
    std::uint16_t TcpPort = 12345;
    // nullopt: never.
    std::optional<std::chrono::milliseconds> DhcpDelay = std::chrono::milliseconds(1000);
    std::optional<std::chrono::milliseconds> WifiDelay = std::chrono::milliseconds(1000);
    bool Rndis = true; // false: writes of the RNDIS switch are taken and ignored
};

class ModuleNetwork {
public:
    // The DHCP states of table 16 field 2.
    static constexpr int DhcpStatic = 0;
    static constexpr int DhcpNoLink = 1;
    static constexpr int DhcpRequesting = 2;
    static constexpr int DhcpObtained = 10;
    // The WiFi states of table 21 field 5.
    static constexpr int WifiAbsent = 0;
    static constexpr int WifiIdle = 1;
    static constexpr int WifiConnected = 2;

    // The device has been up for a long time: link, WiFi and lease are already there.
    ModuleNetwork(NetworkOptions options, Clock::time_point now);

    // The first values of the tables.
    void Initialize(NetworkTables &tables) const;
    // Power cycle: the interfaces start again.
    void Restart(const NetworkTables &tables, Clock::time_point now);
    // Whether a write of the field is kept (the RNDIS switch of a module without it is not).
    bool Accepts(unsigned table, unsigned field) const;
    // After a write of the field, by the host or the bench.
    void Written(const NetworkTables &tables, unsigned table, unsigned field,
                 Clock::time_point now);
    // Brings the states of tables 16 and 21 up to now.
    void Refresh(NetworkTables &tables, Clock::time_point now) const;
    std::optional<NetworkEndpoint> Endpoint(const NetworkTables &tables,
                                            Clock::time_point now) const;

    // "dhcp <ms>|never", "wifi <ms>|never", "rndis on|off"; "net" reports the state.
    // Returns nullopt for words that are not the network's.
    std::optional<std::string> Control(const std::vector<std::string> &words,
                                       const NetworkTables &tables, Clock::time_point now);

    static bool IsLoopback(const std::string &address);

private:
    // When the link of the chosen interface came up, or nullopt while it is down.
    std::optional<Clock::time_point> LinkUpAt(const NetworkTables &tables) const;
    std::optional<Clock::time_point> WifiUpAt() const;
    bool Obtained(const NetworkTables &tables, Clock::time_point now) const;
    static std::string AddressIn(const NetworkTables &tables, unsigned firstField);

    NetworkOptions FOptions;
    Clock::time_point FRestartAt;
    // Since when WiFi tries to join the access point: the restart, or the first name set.
    std::optional<Clock::time_point> FWifiSince;
};

} // namespace sim::fiscal
