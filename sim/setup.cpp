#include "sim/setup.h"

#include <charconv>
#include <set>
#include <stdexcept>

namespace sim {

namespace {

constexpr std::string_view defaultText =
    R"(# The default bench: a device for every task of the catalog.
# A fiscal printer that speaks only the link layer, on an RS-232 and a USB port.
device printer1 printer-link baud=115200
port rs0 rs232 printer1 ПТК, RS-232
port usb0 usb printer1 ПТК, USB
# A main board whose LPC1778 sits in its bootloader (ISP jumper fitted).
device board1 lpc-isp part=655966023
port rs1 rs232 board1 Системная плата, RS-232 (ISP)
# A fiscal printer with a network interface (jumper fitted): the switch command over USB hands
# the port to its fiscal memory's bootloader, and the network reaches that bootloader through
# the line relay.
device ptk2 fiscal-tm40k jumper=on fm=624955435
port usb1 usb ptk2 TENGRA M40К, USB
tcp 12345 ptk2
# A control module with WiFi on an RS-232 and a USB port. Its network interface listens on
# 127.0.0.2, the address its DHCP server hands out, or on a static loopback address it is given.
device um1 fiscal-um ip=127.0.0.2
port rs2 rs232 um1 УМ, RS-232
port usb2 usb um1 УМ, USB
# The tablet on RS-232, its network interface on 127.0.0.3.
device tab1 fiscal-zarniktab ip=127.0.0.3
port rs3 rs232 tab1 Зарник-Таб, RS-232
# A fiscal printer of every printer model of the catalog, each on an RS-232 and a USB port: the
# printer checks search over RS-232 first, then over USB.
device ostrel01 fiscal-ostrel01
port rs4 rs232 ostrel01 ПТК Ostrel-01, RS-232
port usb3 usb ostrel01 ПТК Ostrel-01, USB
device ostrel02 fiscal-ostrel02
port rs5 rs232 ostrel02 ПТК Ostrel-02, RS-232
port usb4 usb ostrel02 ПТК Ostrel-02, USB
device ostrel03 fiscal-ostrel03
port rs6 rs232 ostrel03 ПТК Ostrel-03, RS-232
port usb5 usb ostrel03 ПТК Ostrel-03, USB
device ostrel04 fiscal-ostrel04
port rs7 rs232 ostrel04 ПТК Ostrel-04, RS-232
port usb6 usb ostrel04 ПТК Ostrel-04, USB
device miniptk fiscal-miniptk
port rs8 rs232 miniptk ЗАРНИК-МИНИ-ПТК, RS-232
port usb7 usb miniptk ЗАРНИК-МИНИ-ПТК, USB
device miradan fiscal-miradan01k
port rs9 rs232 miradan ПТК Miradan-01K, RS-232
port usb8 usb miradan ПТК Miradan-01K, USB
device frptk fiscal-zarnikfrptk
port rs10 rs232 frptk ЗАРНИК-ФР-ПТК, RS-232
port usb9 usb frptk ЗАРНИК-ФР-ПТК, USB
device frptkbel fiscal-zarnikfrptkbel
port rs11 rs232 frptkbel ЗАРНИК-ФР-ПТК (Ровена), RS-232
port usb10 usb frptkbel ЗАРНИК-ФР-ПТК (Ровена), USB
device vektor fiscal-lmovektor
port rs12 rs232 vektor ЛМО-Зарник-Вектор-ФР, RS-232
port usb11 usb vektor ЛМО-Зарник-Вектор-ФР, USB
# A cash register with a fiscal drive that reports model 22 and ships with RNDIS on (table 21
# field 9), on an RS-232 and a USB port; its network interface on 127.0.0.4.
device kkt1 fiscal-fnkkt model=22 rndisswitch=on ip=127.0.0.4
port rs13 rs232 kkt1 ККТ с ФН, RS-232
port usb12 usb kkt1 ККТ с ФН, USB
)";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The rest of the line after the first count words, without leading blanks.
std::string_view RestAfterWords(std::string_view line, size_t count) {
    size_t at = 0;
    for (size_t word = 0; word < count; ++word) {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        while (at < line.size() && !IsBlank(line[at]))
            ++at;
    }
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    std::string_view rest = line.substr(at);
    while (!rest.empty() && IsBlank(rest.back()))
        rest.remove_suffix(1);
    return rest;
}

} // namespace

std::vector<std::string> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        const size_t start = at;
        while (at < line.size() && !IsBlank(line[at]))
            ++at;
        if (at > start)
            words.emplace_back(line.substr(start, at - start));
    }
    return words;
}

std::string_view BenchSetup::DefaultText() {
    return defaultText;
}

const DeviceConfig *BenchSetup::FindDevice(const std::string &name) const {
    for (const DeviceConfig &device : Devices) {
        if (device.Name == name)
            return &device;
    }
    return nullptr;
}

BenchSetup &BenchSetup::OnFreePorts() {
    for (TcpConfig &endpoint : Tcp)
        endpoint.Port = 0;
    for (DeviceConfig &device : Devices)
        if (!device.Option("ip").empty())
            device.Options["tcpport"] = "0";
    return *this;
}

BenchSetup BenchSetup::Parse(std::string_view text) {
    BenchSetup setup;
    std::set<std::string> portNames;
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const std::vector<std::string> words = SplitWords(line);
        if (words.empty())
            continue;
        const auto fail = [&](const std::string &why) {
            throw std::runtime_error("line " + std::to_string(number) + ": " + why);
        };
        const auto knownDevice = [&](const std::string &name) {
            if (setup.FindDevice(name) == nullptr)
                fail("no device \"" + name + "\" above this line");
        };
        if (words[0] == "device") {
            if (words.size() < 3)
                fail("device <name> <kind> [option=value ...]");
            if (setup.FindDevice(words[1]) != nullptr)
                fail("device \"" + words[1] + "\" given twice");
            DeviceConfig device{words[1], words[2], {}};
            for (size_t i = 3; i < words.size(); ++i) {
                const size_t equals = words[i].find('=');
                if (equals == std::string::npos || equals == 0)
                    fail("option \"" + words[i] + "\" is not name=value");
                device.Options[words[i].substr(0, equals)] = words[i].substr(equals + 1);
            }
            setup.Devices.push_back(std::move(device));
        } else if (words[0] == "port") {
            if (words.size() < 4)
                fail("port <name> rs232|usb <device> [latency=<ms>] [delay=<ms>] [description]");
            if (words[2] != "rs232" && words[2] != "usb")
                fail("port kind \"" + words[2] + "\" is neither rs232 nor usb");
            if (!portNames.insert(words[1]).second)
                fail("port \"" + words[1] + "\" given twice");
            knownDevice(words[3]);
            PortConfig port{words[1], words[2], words[3], {}, {}};
            size_t options = 0;
            try {
                while (4 + options < words.size() && port.Adapter.SetOption(words[4 + options]))
                    ++options;
            } catch (const std::runtime_error &e) {
                fail(e.what());
            }
            port.Description = std::string(RestAfterWords(line, 4 + options));
            setup.Ports.push_back(std::move(port));
        } else if (words[0] == "tcp") {
            unsigned port = 0;
            const std::string &value = words.size() == 3 ? words[1] : std::string();
            const auto [ptr, error] =
                std::from_chars(value.data(), value.data() + value.size(), port);
            if (words.size() != 3 || error != std::errc() || ptr != value.data() + value.size() ||
                port > 65535)
                fail("tcp <port> <device>");
            knownDevice(words[2]);
            setup.Tcp.push_back({static_cast<std::uint16_t>(port), words[2]});
        } else {
            fail("unknown entry \"" + words[0] + "\" (device, port, tcp)");
        }
    }
    return setup;
}

} // namespace sim
