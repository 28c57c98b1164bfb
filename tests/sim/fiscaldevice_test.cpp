/*
 * Drives the simulated fiscal device at two levels. FiscalPrinter::Execute takes an unframed
 * command and returns an answer whose first byte echoes the command, with a result byte second.
 * FiscalDevice::Receive takes raw link bytes from a PortLink and sends its ACK and framed answers
 * back through that same link. Control takes a command split into words; it changes state, and it
 * throws std::runtime_error on words it rejects. Port records what the device sends, and Recorder
 * stands in for the bootloader chip behind the jumper and the line relay.
 */
#include "driver/cp1251.h"
#include "driver/modeltable.h"
#include "serial/linkframe.h"
#include "sim/fiscal/fiscaldevice.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace sim::fiscal;

namespace {

// Each value is narrowed to char, so a value such as 0xF7 becomes one byte with that bit pattern.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

// Appends the password as four bytes, low byte first. The default 30 adds 1E 00 00 00, and 0x55
// adds 55 00 00 00.
std::string Pwd(std::string command, std::uint32_t password = 30) {
    for (int i = 0; i < 4; ++i)
        command += static_cast<char>((password >> (8 * i)) & 0xFF);
    return command;
}

// PortLink for the tests. Out accumulates every byte the device sends. Name is what the device
// keys its per-port rate on, so two Ports with different names get separate rates.
class Port : public sim::PortLink {
public:
    explicit Port(std::string name)
        : FName(std::move(name)) {}
    void Send(std::string_view bytes) override { Out += bytes; }
    std::string Name() const override { return FName; }
    std::string Out;

private:
    std::string FName;
};

// A device that only records what it is given, standing in for the fiscal-memory bootloader.
class Recorder : public sim::Device {
public:
    std::string Description() const override { return "bootloader"; }
    // The same rate for every port, so a FiscalDevice reporting 57600 shows that the bootloader is
    // answering for it.
    int BaudRate(const sim::PortLink &) const override { return 57600; }
    // Reply: what it says back to every write, as a chip behind the line relay.
    void Receive(sim::PortLink &port, std::string_view bytes) override {
        Got += bytes;
        if (!Reply.empty())
            port.Send(Reply);
    }
    std::string Control(const std::vector<std::string> &) override { return "ok"; }
    std::string Got;
    std::string Reply;
};

} // namespace

TEST(FiscalDevice, EveryCatalogModelIdentifiesItself) {
    // One expected model byte per catalog entry, in catalog order. Repeated values are deliberate
    // because two profiles share a model. The size check below keeps the two lists in step.
    const unsigned models[] = {24, 23, 26, 25, 51, 22, 52, 53, 53, 30, 30, 31, 255, 45, 16, 46};
    ASSERT_EQ(FiscalProfiles().size(), std::size(models));
    for (size_t i = 0; i < std::size(models); ++i) {
        const FiscalProfile &profile = FiscalProfiles()[i];
        FiscalPrinter printer(profile);
        const std::string answer = printer.Execute("\xFC");
        ASSERT_GE(answer.size(), 8u) << profile.Kind;
        EXPECT_EQ(answer.substr(0, 2), Bytes({0xFC, 0})) << profile.Kind;
        // The model is read from byte 6 of the 0xFC answer. The description is everything from
        // byte 8 onward, converted from CP1251.
        EXPECT_EQ(static_cast<std::uint8_t>(answer[6]), models[i]) << profile.Kind;
        EXPECT_EQ(cp1251::ToUnicode(answer.substr(8)).toStdString(), profile.Description);
        EXPECT_NE(devproto::FindBuiltInModel(profile.Model), nullptr) << profile.Kind;
        // A table the model lacks answers 93; one it has, 0.
        const int table = profile.Lan ? 21 : 1;
        const std::uint32_t sys = profile.SysPassword;
        EXPECT_EQ(printer.Execute(Pwd("\x2D", sys) + static_cast<char>(table))[1], 0)
            << profile.Kind;
        EXPECT_EQ(printer.Execute(Pwd("\x2D", sys) + static_cast<char>(40)), Bytes({0x2D, 0x5D}));
    }
}

TEST(FiscalDevice, AnswerLayouts) {
    FiscalPrinter printer(*FindFiscalProfile("fiscal-ostrel01"));
    const std::string shortStatus = printer.Execute(Pwd("\x10"));
    ASSERT_EQ(shortStatus.size(), 16u);
    EXPECT_EQ(static_cast<std::uint8_t>(shortStatus[5]), 4u); // shift closed
    EXPECT_EQ(printer.Execute(Pwd("\x11")).size(), 48u);
    // The same command with password 0x55 instead of 30 gets 0x4F. An extra trailing byte gets
    // 0x7E, so the length is checked exactly.
    EXPECT_EQ(printer.Execute(Pwd("\x11", 0x55)), Bytes({0x11, 0x4F}));
    EXPECT_EQ(printer.Execute(Pwd("\x11") + "x"), Bytes({0x11, 0x7E}));
    EXPECT_EQ(printer.Execute(Pwd("\xFF\x01")), Bytes({0xFF, 0x37}));
    EXPECT_EQ(printer.Execute("\x99"), Bytes({0x99, 0x37}));
    EXPECT_EQ(printer.Execute(Pwd("\x15") + '\0'), Bytes({0x15, 0, 1, 100}));
    EXPECT_EQ(printer.Execute(Bytes({0xF7, 1})).size(), 31u);
    EXPECT_EQ(printer.Execute(Pwd("\xE0", 1)), Bytes({0xE0, 0, 1}));
    // A second identical 0xE0 is not answered like the first, so the first call changes state.
    EXPECT_EQ(printer.Execute(Pwd("\xE0", 1)), Bytes({0xE0, 0x15}));

    FiscalPrinter old(*FindFiscalProfile("fiscal-ostrel02"));
    EXPECT_EQ(old.Execute(Bytes({0xF7, 1})), Bytes({0xF7, 0x37}));
    FiscalPrinter kkt(*FindFiscalProfile("fiscal-fnkkt"));
    const std::string fn = kkt.Execute(Pwd("\xFF\x02"));
    // The answer keeps the subcommand byte 0x02 after the result, and then a 16-character string.
    EXPECT_EQ(fn, Bytes({0xFF, 0x02, 0}) + "9999078900012345");
}

TEST(FiscalDevice, ControlSetsStateAndRejectsBadInput) {
    FiscalPrinter printer(*FindFiscalProfile("fiscal-ostrel01"));
    EXPECT_EQ(printer.Control({"cover", "open"}), "ok");
    // Opening the cover sets bit 10 of the flags.
    EXPECT_TRUE(printer.Flags() & (1u << 10));
    printer.Control({"techreset", "on"});
    EXPECT_EQ(printer.Mode(), 9u);
    printer.Control({"serial", "42"});
    EXPECT_EQ(printer.Execute(Pwd("\x60", 0) + Bytes({1, 0, 0, 0})), Bytes({0x60, 0x12}));
    // An error that starts after one normal answer, for one answer.
    printer.Control({"error", "16", "80", "1", "1"});
    EXPECT_EQ(printer.Execute(Pwd("\x10"))[1], 0);
    EXPECT_EQ(printer.Execute(Pwd("\x10")), Bytes({0x10, 0x50}));
    EXPECT_EQ(printer.Execute(Pwd("\x10"))[1], 0);
    EXPECT_THROW(printer.Control({"sensor", "16", "on"}), std::runtime_error);
    EXPECT_THROW(printer.Control({"table", "40", "1", "1"}), std::runtime_error);
    EXPECT_THROW(printer.Control({"nonsense"}), std::runtime_error);
    // Rejected because this profile has no drive for "fn" to act on.
    EXPECT_THROW(printer.Control({"fn", "absent"}), std::runtime_error); // no drive
}

TEST(FiscalDevice, FiscalMemorySwitchAndBootloader) {
    const std::string switchFrame = linkframe::EncodeFrame(Bytes({0xFE, 0xFD, 0, 0, 0, 0}));
    FiscalDevice open(*FindFiscalProfile("fiscal-ostrel01"));
    Port rs("rs0");
    open.Receive(rs, switchFrame);
    // Without the jumper, the switch frame gets an ACK and a framed answer of 0xFE with result 0.
    EXPECT_EQ(rs.Out, std::string(1, linkframe::ACK) + linkframe::EncodeFrame(Bytes({0xFE, 0})));

    FiscalDeviceOptions options;
    options.Jumper = true;
    FiscalDevice fitted(*FindFiscalProfile("fiscal-ostrel01"), options);
    auto bootloader = std::make_shared<Recorder>();
    fitted.SetBootloader(bootloader);
    Port port("rs0");
    fitted.Receive(port, switchFrame);
    // With the jumper fitted and a bootloader set, the frame is not answered. The rate and the
    // later input belong to the bootloader from then on.
    EXPECT_EQ(port.Out, ""); // silent
    EXPECT_EQ(fitted.BaudRate(port), 57600);
    fitted.Receive(port, "?");
    EXPECT_EQ(bootloader->Got, "?");
    fitted.Control({"power"});
    // "power" ends the bootloader's hold. The device returns to its own rate, 4800 for this
    // profile.
    EXPECT_EQ(fitted.BaudRate(port), 4800);
}

TEST(FiscalDevice, NewRateAppliesAfterTheAnswer) {
    FiscalDevice device(*FindFiscalProfile("fiscal-ostrel01"));
    Port port("rs0");
    // Command 0x14 with arguments 0, 6, 100 asks for a new rate. The answer frame is still sent at
    // 4800.
    device.Receive(port, linkframe::EncodeFrame(Pwd("\x14") + Bytes({0, 6, 100})));
    EXPECT_EQ(port.Out, std::string(1, linkframe::ACK) + linkframe::EncodeFrame(Bytes({0x14, 0})));
    EXPECT_EQ(device.BaudRate(port), 4800); // the ACK still comes at the old rate
    // The new rate takes effect only once the host ACKs that answer.
    device.Receive(port, std::string(1, linkframe::ACK));
    EXPECT_EQ(device.BaudRate(port), 115200);
    Port usb("usb0");
    EXPECT_EQ(device.BaudRate(usb), 4800); // each port has its own rate
}

TEST(FiscalDevice, AnswerFaults) {
    FiscalDevice device(*FindFiscalProfile("fiscal-ostrel01"));
    Port port("rs0");
    device.Control({"fault", "cut"});
    device.Receive(port, linkframe::EncodeFrame(Pwd("\x10")));
    // The "cut" fault sends the ACK, then STX and the command byte, and stops there.
    EXPECT_EQ(port.Out, Bytes({0x06, 0x02, 0x10}));
    port.Out.clear();
    device.Control({"fault", "garbage", "1"});
    device.Receive(port, std::string(1, linkframe::ENQ));
    ASSERT_FALSE(port.Out.empty());
    // "garbage" sends bytes, none of which is STX, so the host cannot find a frame start in them.
    EXPECT_EQ(port.Out.find(linkframe::STX), std::string::npos);
    EXPECT_THROW(device.Control({"fault", "sometimes"}), std::runtime_error);
}

TEST(FiscalDevice, LineRelayCollectsFetchesAndReadsRaw) {
    // Wraps a request behind 0xF7 0x10 and runs it at the printer level. The subcommand is the
    // request's first byte.
    const auto relay = [](FiscalDevice &device, const std::string &request) {
        return device.Printer().Execute(Bytes({0xF7, 0x10}) + request);
    };
    // Subcommand 0, then the number of lines to collect, then 50 and 0, then the text written to
    // the chip.
    const auto collect = [](int lines, const std::string &text) {
        return Bytes({0, lines, 50, 0}) + text;
    };
    FiscalDevice plain(*FindFiscalProfile("fiscal-ostrel04"));
    plain.SetBootloader(std::make_shared<Recorder>());
    // A profile without a network interface answers 0x37 even though a bootloader is set.
    EXPECT_EQ(relay(plain, Bytes({1}) + "?"), Bytes({0xF7, 0x37})); // no network, no relay

    FiscalDevice device(*FindFiscalProfile("fiscal-tm40k"));
    auto chip = std::make_shared<Recorder>();
    device.SetBootloader(chip);
    chip->Reply = "J\r\n0\r\n624955435\r\nrest";
    // Collecting 2 lines sends "J\r\n" to the chip and keeps its first two lines, "J" and "0", for
    // fetching.
    EXPECT_EQ(relay(device, collect(2, "J\r\n")), Bytes({0xF7, 0}));
    EXPECT_EQ(chip->Got, "J\r\n");
    EXPECT_EQ(relay(device, Bytes({2, 1, 3})), Bytes({0xF7, 0, 1, 2}) + "J\r\n0");
    EXPECT_EQ(relay(device, Bytes({2, 3, 3})), Bytes({0xF7, 0xF4}));
    // What was not collected waits for a raw read, a little at a time.
    EXPECT_EQ(relay(device, Bytes({3, 9, 50, 0})), Bytes({0xF7, 0}) + "624955435");
    EXPECT_EQ(relay(device, Bytes({3, 100, 50, 0})), Bytes({0xF7, 0}) + "\r\nrest");
    EXPECT_EQ(relay(device, Bytes({3, 1, 50, 0})), Bytes({0xF7, 0}));

    // Each answer carries the whole lines that fit in 240 bytes.
    chip->Reply = std::string(100, 'a') + "\r\n" + std::string(100, 'b') + "\r\n" +
                  std::string(100, 'c') + "\r\n";
    relay(device, collect(3, "R\r\n"));
    EXPECT_EQ(relay(device, Bytes({2, 1, 3})),
              Bytes({0xF7, 0, 1, 2}) + std::string(100, 'a') + "\r\n" + std::string(100, 'b'));
    EXPECT_EQ(relay(device, Bytes({2, 3, 3})), Bytes({0xF7, 0, 3, 3}) + std::string(100, 'c'));

    chip->Reply = std::string(241, 'x') + "\r\n";
    relay(device, collect(1, "?"));
    // One line of 241 bytes can never fit, so fetching it gets 0xF5.
    EXPECT_EQ(relay(device, Bytes({2, 1, 1})), Bytes({0xF7, 0xF5}));
    chip->Reply = std::string(5000, 'x') + "\r\n";
    // 5000 bytes are refused while collecting, with 0xF3. A raw write of 241 bytes is refused with
    // 0xF0.
    EXPECT_EQ(relay(device, collect(1, "?")), Bytes({0xF7, 0xF3}));
    EXPECT_EQ(relay(device, Bytes({1}) + std::string(241, 'x')), Bytes({0xF7, 0xF0}));
}

TEST(FiscalDevice, StatesTheChecksMeet) {
    FiscalPrinter printer(*FindFiscalProfile("fiscal-ostrel01"));
    // The mode is byte 5 of the short status.
    const auto mode = [&printer] { return static_cast<int>(printer.Execute(Pwd("\x10"))[5]); };
    printer.Control({"shift", "expired"});
    EXPECT_EQ(mode(), 3);
    const std::string sale = Pwd("\x80", 1) + Bytes({0xE8, 3, 0, 0, 0, 0x10, 0x27, 0, 0, 0, 1}) +
                             std::string(4, '\0') + std::string(40, '\0');
    // Mode 3 refuses the sale with 0x4E. Command 0x41 then answers with result 0 and the byte 30,
    // after which the mode is 4.
    EXPECT_EQ(printer.Execute(sale), Bytes({0x80, 0x4E})) << "no sale in an expired shift";
    EXPECT_EQ(printer.Execute(Pwd("\x41")), Bytes({0x41, 0, 30}));
    EXPECT_EQ(mode(), 4);

    printer.Control({"ramerror", "121"});
    // ramerror 121 makes the status answer 0x79, which is 121 in hex. Command 0x16 still succeeds,
    // and the mode stays 4.
    EXPECT_EQ(printer.Execute(Pwd("\x10")), Bytes({0x10, 0x79}));
    EXPECT_EQ(printer.Execute("\x16"), Bytes({0x16, 0}));
    EXPECT_EQ(mode(), 4);

    printer.Control({"session", "3990"});
    printer.Control({"freefm", "10"});
    printer.Control({"description", "аспд", "ЗАРНИК-01"});
    const auto status = devproto::DecodeFullStatus(printer.Execute(Pwd("\x11")));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->SessionNumber, 3990u);
    EXPECT_EQ(status->FreeFmRecords, 10u);
    // The two description words come back as the device name, joined by one space.
    EXPECT_EQ(devproto::DecodeDeviceMetrics(printer.Execute("\xFC"))->Name,
              QStringLiteral("аспд ЗАРНИК-01"));
}

TEST(FiscalDevice, FontsOfTheModelOnTheRoll) {
    struct Case {
        const char *Kind;
        int Font;
        // For a font the model lacks, command 0x26 answers 0x33 instead of metrics.
        int CharWidth; // -1: the model has no such font
    };
    for (const Case c : {Case{"fiscal-ostrel01", 1, 12}, Case{"fiscal-ostrel01", 2, 24},
                         Case{"fiscal-ostrel01", 5, 8}, Case{"fiscal-ostrel01", 6, -1},
                         Case{"fiscal-miniptk", 2, 24}, Case{"fiscal-miniptk", 5, -1}}) {
        FiscalPrinter printer(*FindFiscalProfile(c.Kind));
        const std::string answer = printer.Execute(Pwd("\x26") + static_cast<char>(c.Font));
        if (c.CharWidth < 0) {
            EXPECT_EQ(answer, Bytes({0x26, 0x33})) << c.Kind << " font " << c.Font;
            continue;
        }
        const auto metrics = devproto::DecodeFontMetrics(answer);
        ASSERT_TRUE(metrics) << c.Kind;
        EXPECT_EQ(metrics->CharWidth, static_cast<unsigned>(c.CharWidth))
            << c.Kind << " font " << c.Font;
    }

    FiscalPrinter printer(*FindFiscalProfile("fiscal-ostrel01"));
    printer.Control({"font", "1", "0"});
    // "font 1 0" sets the character width of font 1, and the metrics answer reports it.
    EXPECT_EQ(devproto::DecodeFontMetrics(printer.Execute(Pwd("\x26") + '\1'))->CharWidth, 0u);
    const std::string text = cp1251::FromUnicode(QStringLiteral("Проверка"));
    // The text is padded with NULs to 40 bytes after conversion. "Проверка" is 8 bytes in CP1251,
    // so 32 NULs follow.
    printer.Execute(Pwd("\x2F", 1) + Bytes({2, 2}) + text + std::string(40 - text.size(), '\0'));
    printer.Execute(Pwd("\x29", 1) + Bytes({2, 3}));
    printer.Execute(Pwd("\x25", 1) + Bytes({1}));
    printer.Execute(Pwd("\xC5", 1) + Bytes({2, 0, 0x01, 0x80}));
    EXPECT_EQ(printer.Control({"roll", "fonts"}),
              "f2 Проверка\n[feed 3]\n[cut partial]\n[line x2 0180]\n");
    ASSERT_EQ(printer.Paper().Entries().size(), 4u);
    EXPECT_EQ(printer.Paper().Entries()[0].Font, 2u);
    EXPECT_EQ(printer.Control({"roll", "line", "1"}), "[feed 3]");
    EXPECT_THROW(printer.Control({"font", "6", "10"}), std::runtime_error);
}

TEST(FiscalDevice, VerticalRollSensorInRollSensorMode1) {
    FiscalPrinter printer(*FindFiscalProfile("fiscal-ostrel03"));
    const std::uint16_t roll = 1u << 1;
    // "vroll out" alone leaves the flag set, because in mode 0 only the horizontal sensor counts.
    printer.Control({"vroll", "out"});
    EXPECT_TRUE(printer.Flags() & roll) << "mode 0: the horizontal sensor has paper";
    // Table 1, field 36 set to 1 switches to the vertical sensor, so the empty vertical roll
    // clears bit 1. With paper out on the horizontal sensor, setting 0 clears it again.
    printer.Control({"table", "1", "36", "1"});
    EXPECT_FALSE(printer.Flags() & roll);
    printer.Control({"vroll", "in"});
    printer.Control({"paper", "out"});
    EXPECT_TRUE(printer.Flags() & roll);
    printer.Control({"table", "1", "36", "0"});
    EXPECT_FALSE(printer.Flags() & roll);
}

TEST(FiscalDevice, SilentAfterARateChangeUntilPowerCycle) {
    FiscalDevice device(*FindFiscalProfile("fiscal-ostrel01"));
    device.Control({"mute-after-rate", "on"});
    Port port("rs0");
    device.Receive(port, linkframe::EncodeFrame(Pwd("\x14") + Bytes({0, 6, 100})));
    device.Receive(port, std::string(1, linkframe::ACK));
    EXPECT_EQ(device.BaudRate(port), 115200);
    port.Out.clear();
    // After a rate change with mute on, even a valid command gets no bytes, not even an ACK.
    device.Receive(port, linkframe::EncodeFrame(Pwd("\x10")));
    EXPECT_EQ(port.Out, "");
    device.Control({"power"});
    port.Out.clear();
    device.Receive(port, linkframe::EncodeFrame(Pwd("\x10")));
    // More than one byte means a framed answer came back, not just a lone ACK.
    EXPECT_GT(port.Out.size(), 1u);
}
