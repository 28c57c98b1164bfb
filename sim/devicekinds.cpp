// The device kinds a bench setup can name. A device library adds its kinds here.
#include "sim/fiscal/fiscaldevice.h"
#include "sim/lpc/lpcbootloader.h"
#include "sim/printerlink.h"
#include "sim/registry.h"
#include "sim/talker.h"

#include <stdexcept>

namespace sim {

namespace {

constexpr int Lpc1114PartId = 624955435;

// A chip of the part, powered on; with its ISP jumper fitted it waits in its bootloader.
std::unique_ptr<lpc::Bootloader> PoweredChip(int partId, bool jumper) {
    auto chip =
        std::make_unique<lpc::Bootloader>(lpc::ModelOfPartId(static_cast<std::uint32_t>(partId)));
    chip->SetJumper(jumper);
    chip->PowerOn();
    return chip;
}

// Models with a fiscal drive have no fiscal memory chip; the others carry an LPC1114/302 unless
// told otherwise. Its ISP jumper (R4) is fitted unless told otherwise, so it waits in its
// bootloader from power-on.
std::unique_ptr<lpc::Bootloader> FiscalMemoryChip(const fiscal::FiscalProfile &profile,
                                                  const DeviceConfig &config) {
    const std::string part = config.Option("fm");
    if (part == "none" || (part.empty() && profile.FiscalDrive))
        return nullptr;
    return PoweredChip(config.IntOption("fm", Lpc1114PartId), config.BoolOption("fmjumper", true));
}

// A wait in milliseconds, or "never".
std::optional<std::chrono::milliseconds>
DelayOption(const DeviceConfig &config, const std::string &key,
            std::optional<std::chrono::milliseconds> fallback) {
    const std::string text = config.Option(key);
    if (text.empty())
        return fallback;
    if (text == "never")
        return std::nullopt;
    const int ms = config.IntOption(key, 0);
    if (ms < 0)
        throw std::runtime_error(config.Name + ": " + key + " must not be negative");
    return std::chrono::milliseconds(ms);
}

fiscal::FiscalDeviceOptions FiscalOptions(const fiscal::FiscalProfile &profile,
                                          const DeviceConfig &config) {
    fiscal::FiscalDeviceOptions options;
    if (!config.Option("baud").empty())
        options.BaudRate = config.IntOption("baud", profile.BaudRate);
    options.Jumper = config.BoolOption("jumper", false);
    fiscal::NetworkOptions &network = options.Network;
    const int port = config.IntOption("tcpport", network.TcpPort);
    if (port < 0 || port > 65535)
        throw std::runtime_error(config.Name + ": tcpport must be 0..65535");
    network.TcpPort = static_cast<std::uint16_t>(port);
    network.Listen = !config.Option("ip").empty();
    network.Address = config.Option("ip", network.Address);
    network.DhcpDelay = DelayOption(config, "dhcpdelay", network.DhcpDelay);
    network.WifiDelay = DelayOption(config, "wifidelay", network.WifiDelay);
    network.Rndis = config.BoolOption("rndis", network.Rndis);
    if (!config.Option("wifi").empty())
        options.Wifi = config.BoolOption("wifi", profile.Wifi);
    if (!config.Option("model").empty()) {
        const int model = config.IntOption("model", static_cast<int>(profile.Model));
        if (model < 0 || model > 255)
            throw std::runtime_error(config.Name + ": model must be 0..255");
        options.Model = static_cast<unsigned>(model);
    }
    if (!config.Option("rndisswitch").empty()) {
        if (!profile.Lan)
            throw std::runtime_error(config.Name + ": rndisswitch needs a network interface");
        options.RndisSwitch = config.BoolOption("rndisswitch", false);
    }
    return options;
}

} // namespace

void RegisterDeviceKinds(DeviceRegistry &registry) {
    registry.Register(
        "printer-link",
        "fiscal printer link layer: answers every command with an error code; options baud, "
        "jumper, error",
        [](const DeviceConfig &config) { return std::make_unique<PrinterLinkDevice>(config); });
    for (const fiscal::FiscalProfile &profile : fiscal::FiscalProfiles()) {
        registry.Register(profile.Kind,
                          profile.Description + " (model " + std::to_string(profile.Model) +
                              "): full fiscal device; options baud, tcpport, jumper, fm (part ID "
                              "of the fiscal memory chip, or none), fmjumper, model (the number "
                              "it reports)" +
                              (profile.Lan ? std::string("; network: ip (listen there), wifi, "
                                                         "dhcpdelay, wifidelay, rndis, "
                                                         "rndisswitch (its state at power-up)")
                                           : std::string()),
                          [&profile](const DeviceConfig &config) {
                              auto device = std::make_unique<fiscal::FiscalDevice>(
                                  profile, FiscalOptions(profile, config));
                              if (auto chip = FiscalMemoryChip(profile, config))
                                  device->SetBootloader(std::move(chip));
                              return device;
                          });
    }
    registry.Register(
        "talker",
        "a port that keeps sending unasked (a barcode scanner, a console); options "
        "baud, text, byte (hex, sent instead of the text)",
        [](const DeviceConfig &config) { return std::make_unique<TalkerDevice>(config); });
    registry.Register("lpc-isp",
                      "NXP LPC ROM bootloader; options part (decimal part ID), baud, jumper, "
                      "xonxoff",
                      [](const DeviceConfig &config) {
                          auto chip = PoweredChip(config.IntOption("part", 655966023),
                                                  config.BoolOption("jumper", true));
                          chip->SetBaudRate(config.IntOption("baud", chip->Model().DefaultBaud));
                          chip->SetFlowControl(config.BoolOption("xonxoff", false));
                          return chip;
                      });
}

} // namespace sim
