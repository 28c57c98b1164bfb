#include "sim/fiscal/modulenetwork.h"

#include <charconv>
#include <stdexcept>

namespace sim::fiscal {

namespace {

constexpr unsigned AddressTable = 16;
constexpr unsigned InterfaceTable = 21;

constexpr unsigned ModeField = 1;
constexpr unsigned DhcpStateField = 2;
constexpr unsigned AddressField = 3;
constexpr unsigned GatewayField = 7;
constexpr unsigned MaskField = 11;
constexpr unsigned LastAddressField = 14;

constexpr unsigned EnabledField = 3;
constexpr unsigned PortField = 4;
constexpr unsigned WifiStateField = 5;
constexpr unsigned ChoiceField = 6;
constexpr unsigned SsidField = 7;
constexpr unsigned RndisField = 9;

std::vector<int> Octets(const std::string &address) {
    std::vector<int> octets;
    const char *at = address.data();
    const char *end = address.data() + address.size();
    while (at < end && octets.size() < 4) {
        int value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || value < 0 || value > 255)
            return {};
        octets.push_back(value);
        at = next;
        if (at < end && *at == '.' && octets.size() < 4)
            ++at;
        else
            break;
    }
    if (at != end || octets.size() != 4)
        return {};
    return octets;
}

void SetAddress(NetworkTables &tables, unsigned firstField, const std::string &address) {
    std::vector<int> octets = Octets(address);
    octets.resize(4, 0);
    for (unsigned i = 0; i < 4; ++i)
        tables.SetInt(AddressTable, firstField + i, octets[i]);
}

std::optional<std::chrono::milliseconds> Delay(const std::string &word) {
    if (word == "never")
        return std::nullopt;
    int ms = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), ms);
    if (error != std::errc() || end != word.data() + word.size() || ms < 0)
        throw std::runtime_error("expected a delay in ms or never: " + word);
    return std::chrono::milliseconds(ms);
}

std::string DelayText(const std::optional<std::chrono::milliseconds> &delay) {
    return delay ? std::to_string(delay->count()) : std::string("never");
}

} // namespace

ModuleNetwork::ModuleNetwork(NetworkOptions options, Clock::time_point now)
    : FOptions(std::move(options))
    , FRestartAt(now - std::chrono::hours(1)) {
    if (FOptions.Listen && !IsLoopback(FOptions.Address))
        throw std::runtime_error("the bench serves loopback addresses only (127.x.x.x): " +
                                 FOptions.Address);
}

bool ModuleNetwork::IsLoopback(const std::string &address) {
    const std::vector<int> octets = Octets(address);
    return octets.size() == 4 && octets[0] == 127;
}

std::string ModuleNetwork::AddressIn(const NetworkTables &tables, unsigned firstField) {
    std::string address;
    for (unsigned i = 0; i < 4; ++i)
        address += (i ? "." : "") + std::to_string(tables.Int(AddressTable, firstField + i));
    return address;
}

void ModuleNetwork::Initialize(NetworkTables &tables) const {
    tables.SetInt(AddressTable, ModeField, 0);
    SetAddress(tables, GatewayField, "127.0.0.1");
    SetAddress(tables, MaskField, "255.0.0.0");
    tables.SetInt(InterfaceTable, EnabledField, 1);
    tables.SetInt(InterfaceTable, PortField, FOptions.TcpPort);
    tables.SetInt(InterfaceTable, ChoiceField, 0);
    tables.SetInt(InterfaceTable, RndisField, 0);
    Refresh(tables, FRestartAt + std::chrono::hours(1));
}

void ModuleNetwork::Restart(const NetworkTables &tables, Clock::time_point now) {
    FRestartAt = now;
    FWifiSince.reset();
    if (!tables.Blank(InterfaceTable, SsidField))
        FWifiSince = now;
}

bool ModuleNetwork::Accepts(unsigned table, unsigned field) const {
    return FOptions.Rndis || table != InterfaceTable || field != RndisField;
}

void ModuleNetwork::Written(const NetworkTables &tables, unsigned table, unsigned field,
                            Clock::time_point now) {
    const bool addressing =
        table == AddressTable && field != DhcpStateField && field <= LastAddressField;
    const bool choice = table == InterfaceTable && (field == EnabledField || field == ChoiceField);
    if (addressing || choice)
        Restart(tables, now);
    else if (table == InterfaceTable && field == SsidField && !FWifiSince &&
             !tables.Blank(InterfaceTable, SsidField))
        FWifiSince = now;
}

std::optional<Clock::time_point> ModuleNetwork::WifiUpAt() const {
    if (!FOptions.Wifi || !FWifiSince || !FOptions.WifiDelay)
        return std::nullopt;
    return *FWifiSince + *FOptions.WifiDelay;
}

std::optional<Clock::time_point> ModuleNetwork::LinkUpAt(const NetworkTables &tables) const {
    if (tables.Int(InterfaceTable, EnabledField) == 0)
        return std::nullopt;
    if (tables.Int(InterfaceTable, ChoiceField) == 1)
        return WifiUpAt();
    return FRestartAt;
}

bool ModuleNetwork::Obtained(const NetworkTables &tables, Clock::time_point now) const {
    const auto link = LinkUpAt(tables);
    return link && now >= *link && FOptions.DhcpDelay && now >= *link + *FOptions.DhcpDelay;
}

void ModuleNetwork::Refresh(NetworkTables &tables, Clock::time_point now) const {
    if (FOptions.Wifi) {
        const auto wifi = WifiUpAt();
        tables.SetInt(InterfaceTable, WifiStateField,
                      wifi && now >= *wifi ? WifiConnected : WifiIdle);
    } else {
        tables.SetInt(InterfaceTable, WifiStateField, WifiAbsent);
    }
    if (tables.Int(AddressTable, ModeField) != 0) {
        tables.SetInt(AddressTable, DhcpStateField, DhcpStatic);
        return;
    }
    const auto link = LinkUpAt(tables);
    const bool obtained = Obtained(tables, now);
    int state = DhcpNoLink;
    if (obtained)
        state = DhcpObtained;
    else if (link && now >= *link)
        state = DhcpRequesting;
    tables.SetInt(AddressTable, DhcpStateField, state);
    SetAddress(tables, AddressField, obtained ? FOptions.Address : "0.0.0.0");
}

std::optional<NetworkEndpoint> ModuleNetwork::Endpoint(const NetworkTables &tables,
                                                       Clock::time_point now) const {
    if (!FOptions.Listen)
        return std::nullopt;
    const auto link = LinkUpAt(tables);
    if (!link || now < *link)
        return std::nullopt;
    std::string address;
    if (tables.Int(AddressTable, ModeField) != 0)
        address = AddressIn(tables, AddressField);
    else if (Obtained(tables, now))
        address = FOptions.Address;
    // Any other address is on a network the bench does not reach, as a real module set to
    // the wrong subnet.
    if (!IsLoopback(address))
        return std::nullopt;
    return NetworkEndpoint{address,
                           static_cast<std::uint16_t>(tables.Int(InterfaceTable, PortField))};
}

std::optional<std::string> ModuleNetwork::Control(const std::vector<std::string> &words,
                                                  const NetworkTables &tables,
                                                  Clock::time_point now) {
    const std::string &what = words.at(0);
    const auto arg = [&words](size_t i) -> const std::string & {
        if (i >= words.size())
            throw std::runtime_error("missing argument");
        return words[i];
    };
    if (what == "dhcp") {
        FOptions.DhcpDelay = Delay(arg(1));
    } else if (what == "wifi") {
        FOptions.WifiDelay = Delay(arg(1));
    } else if (what == "rndis") {
        if (arg(1) != "on" && arg(1) != "off")
            throw std::runtime_error("rndis on|off");
        FOptions.Rndis = arg(1) == "on";
    } else if (what == "net") {
        const auto endpoint = Endpoint(tables, now);
        return "dhcp " + std::to_string(tables.Int(AddressTable, DhcpStateField)) + " address " +
               AddressIn(tables, AddressField) + " port " +
               std::to_string(tables.Int(InterfaceTable, PortField)) + " wifi " +
               std::to_string(tables.Int(InterfaceTable, WifiStateField)) + " listens " +
               (endpoint ? endpoint->Address + ":" + std::to_string(endpoint->Port)
                         : std::string("none")) +
               " dhcpdelay " + DelayText(FOptions.DhcpDelay) + " wifidelay " +
               DelayText(FOptions.WifiDelay);
    } else {
        return std::nullopt;
    }
    return "ok";
}

} // namespace sim::fiscal
