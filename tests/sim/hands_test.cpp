// The hands of a hands-free bench: when they work the sensors and when they put them back, and
// what they do to a device when they come.
#include "driver/deviceprotocol.h"
#include "serial/linkframe.h"
#include "sim/bench.h"
#include "sim/fiscal/fiscaldevice.h"
#include "sim/fiscal/hands.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using namespace sim::fiscal;
using std::chrono::milliseconds;

namespace {

// Name the Request helper, not the Hands object, as the thing that hands these requests on.
const std::string FullStatus(1, '\x11');
const std::string ShortStatus(1, '\x10');
constexpr std::uint16_t SensorInputs = 0x3FCF; // bits 0-3 and 6-13: what a sensor can read

// Each test gets a fresh printer built from one profile, hands whose moment is 300 ms, and a time
// origin T0. Baseline holds the sensor-readable bits as the printer starts; it is read after
// Printer exists because members initialise in declaration order.
class HandsAtPrinter : public ::testing::Test {
protected:
    FiscalPrinter Printer{*FindFiscalProfile("fiscal-ostrel01")};
    Hands Hand{milliseconds(300)};
    sim::Clock::time_point T0 = sim::Clock::now();
    std::uint16_t Baseline = Printer.Flags() & SensorInputs;

    // One host request: the command goes to the hands and Tick lets them act at the same instant,
    // so a test sees the result of each request right after it.
    void Request(const std::string &Data, milliseconds At) {
        Hand.Command(Data, Printer, T0 + At);
        Hand.Tick(Printer, T0 + At);
    }
    // The host polls every 200 ms from From on, Count times.
    void Poll(milliseconds From, int Count) {
        for (int I = 0; I < Count; ++I)
            Request(FullStatus, From + milliseconds(200 * I));
    }
    // Masks the flags to the sensor-readable bits, so the tests compare only what the hands can
    // turn.
    std::uint16_t Inputs() const { return Printer.Flags() & SensorInputs; }
};

} // namespace

TEST_F(HandsAtPrinter, EverySensorTurnsAMomentAfterTheHostWatchesAndTurnsBackForTheNext) {
    // Requests at 0 and 200 ms change nothing. The one at 400 ms is past the 300 ms moment and
    // flips every input bit, so each bit that is 0 in Baseline now reads 1.
    Poll(milliseconds(0), 2);
    EXPECT_EQ(Inputs(), Baseline) << "two requests are not yet watching";
    Request(FullStatus, milliseconds(400));
    EXPECT_EQ(Inputs(), Baseline ^ SensorInputs) << "every input turned";
    // The two named flags read in their turned state: no receipt roll, cover open.
    EXPECT_FALSE(Printer.Flags() & devproto::flag::ReceiptRoll);
    EXPECT_TRUE(Printer.Flags() & devproto::flag::CoverOpen);
    // The request that sees the change and the one that starts on the next sensor come first.
    Poll(milliseconds(600), 2);
    EXPECT_EQ(Inputs(), Baseline ^ SensorInputs);
    // At 1000 ms, after the requests at 600 and 800 ms, the turned sensors are back at Baseline.
    Request(FullStatus, milliseconds(1000));
    EXPECT_EQ(Inputs(), Baseline);
}

TEST_F(HandsAtPrinter, TheMomentPassesBeforeTheyAct) {
    // With a 2000 ms moment, eight requests from 0 to 1400 ms all fall inside it and move nothing.
    // The request at 2000 ms is the first one that turns the sensors.
    Hands Slow{milliseconds(2000)};
    for (int I = 0; I < 8; ++I) {
        Slow.Command(FullStatus, Printer, T0 + milliseconds(200 * I));
        Slow.Tick(Printer, T0 + milliseconds(200 * I));
    }
    EXPECT_EQ(Inputs(), Baseline);
    Slow.Command(FullStatus, Printer, T0 + milliseconds(2000));
    Slow.Tick(Printer, T0 + milliseconds(2000));
    EXPECT_EQ(Inputs(), Baseline ^ SensorInputs);
}

TEST_F(HandsAtPrinter, AnythingElseTheHostAsksPutsEverythingBack) {
    Poll(milliseconds(0), 3);
    ASSERT_NE(Inputs(), Baseline);
    // A short status request at 500 ms, after the sensors turned at 400 ms, counts as something
    // else. It restores every input and sets the paper flag again.
    Request(ShortStatus, milliseconds(500));
    EXPECT_EQ(Inputs(), Baseline);
    EXPECT_TRUE(Printer.Flags() & devproto::flag::ReceiptRoll) << "paper back for printing";
    // A new run of requests counts from its start.
    Poll(milliseconds(600), 2);
    // The new run has only two requests, at 600 and 800 ms, so nothing turns yet.
    EXPECT_EQ(Inputs(), Baseline);
}

TEST_F(HandsAtPrinter, AHostThatStopsAskingGetsTheDeviceBack) {
    Poll(milliseconds(0), 3);
    ASSERT_NE(Inputs(), Baseline);
    // No request has come since 400 ms. At 900 ms the sensors are still turned and by 1500 ms they
    // are back, so the hands return the device between 500 and 1100 ms after the last request.
    Hand.Tick(Printer, T0 + milliseconds(900));
    EXPECT_NE(Inputs(), Baseline);
    Hand.Tick(Printer, T0 + milliseconds(1500));
    EXPECT_EQ(Inputs(), Baseline);
}

TEST_F(HandsAtPrinter, StatusReadsSecondsApartAreNoWatching) {
    // The crystal check reads the clock twice, three seconds apart, with other requests around.
    Request(ShortStatus, milliseconds(0));
    // The two full status requests are 3000 ms apart with short ones around them, and no sensor
    // turns.
    Request(FullStatus, milliseconds(100));
    Request(FullStatus, milliseconds(3100));
    Request(ShortStatus, milliseconds(3200));
    EXPECT_EQ(Inputs(), Baseline);
}

TEST(Hands, AModuleWithoutPrintMechanismIsLeftAlone) {
    // With a zero moment, ten full requests would turn a printer at once. Here the whole flags
    // word is compared, not only the sensor bits, and it stays as it was.
    FiscalPrinter Module(*FindFiscalProfile("fiscal-um"));
    const std::uint16_t Before = Module.Flags();
    Hands Hand{milliseconds(0)};
    const auto T0 = sim::Clock::now();
    for (int I = 0; I < 10; ++I) {
        Hand.Command(FullStatus, Module, T0 + milliseconds(200 * I));
        Hand.Tick(Module, T0 + milliseconds(200 * I));
    }
    EXPECT_EQ(Module.Flags(), Before);
}

TEST(Hands, ComingToADeviceTheyFitTheJumperAndBringTheNetworkUpSoon) {
    FiscalDeviceOptions Options;
    Options.Network.DhcpDelay.reset(); // never, without hands
    Options.Network.WifiDelay.reset();
    FiscalDevice Device(*FindFiscalProfile("fiscal-tm40k"), Options);
    // HandsFree(250) sets both network delays to 250, as the net control text shows.
    Device.HandsFree(milliseconds(250));
    const std::string Net = Device.Control({"net"});
    EXPECT_NE(Net.find("dhcpdelay 250 wifidelay 250"), std::string::npos) << Net;

    // Port collects whatever the device sends back, so the test can check that the frame drew no
    // answer.
    class Port : public sim::PortLink {
    public:
        void Send(std::string_view Bytes) override { Out += Bytes; }
        std::string Name() const override { return "usb0"; }
        std::string Out;
    } Usb;
    // The switch of the fiscal memory is obeyed in silence: the jumper is fitted.
    Device.Receive(Usb, linkframe::EncodeFrame(std::string("\xFE\xFD\0\0\0\0", 6)));
    EXPECT_EQ(Usb.Out, "");
    EXPECT_TRUE(Device.Printer().SwitchedToBootloader());
}

TEST(FiscalDeviceOptions, ARegisterReportingAnotherModelKeepsItsOwnHardware) {
    FiscalDeviceOptions Options;
    // The profile is fnkkt, but the register reports model 22 with the RNDIS switch on. Byte 6 of
    // the first answer carries that model, while the profile's hardware stays 16.
    Options.Model = 22;
    Options.RndisSwitch = true;
    FiscalDevice Device(*FindFiscalProfile("fiscal-fnkkt"), Options);
    FiscalPrinter &Printer = Device.Printer();
    const std::string Answer = Printer.Execute("\xFC");
    ASSERT_GE(Answer.size(), 8u);
    EXPECT_EQ(static_cast<std::uint8_t>(Answer[6]), 22u);
    EXPECT_EQ(Printer.Profile().Hardware(), 16u);
    // Model 16's cutter, which model 22's built-in entry has not.
    std::string Cut("\x25\x1E\0\0\0\0", 6);
    EXPECT_EQ(Printer.Execute(Cut), std::string("\x25\0\x1E", 3));
    // Table 21 field 9 reads 1, as RndisSwitch set it, accepts a write of 0, and then reads 0.
    EXPECT_EQ(Device.Control({"table", "21", "9"}), "1");
    EXPECT_EQ(Device.Control({"table", "21", "9", "0"}), "ok");
    EXPECT_EQ(Device.Control({"table", "21", "9"}), "0");
}

namespace {

// A reference dynamic_cast throws std::bad_cast when the device is not a FiscalDevice, so a wrong
// kind fails the test rather than yielding a bad printer.
FiscalPrinter &PrinterOf(sim::Device &Device) {
    return dynamic_cast<FiscalDevice &>(Device).Printer();
}

} // namespace

TEST(DefaultBench, EveryPrinterModelAndTheRegisterOnAnRs232AndAUsbPort) {
    const sim::BenchSetup Setup = sim::BenchSetup::Default();
    // The models the printer checks are offered for, in catalog order, and the register.
    std::multiset<unsigned> Wanted = {24, 23, 26, 25, 51, 22, 52, 53, 53, 22};
    // Wanted holds 22 and 53 twice each. Every matched device erases one copy, so each model must
    // turn up exactly as often as it is listed.
    bool RegisterFound = false;
    for (const sim::DeviceConfig &Config : Setup.Devices) {
        // Only fiscal kinds are looked at, and tm40k never takes an entry from Wanted.
        if (!FindFiscalProfile(Config.Kind) || Config.Kind == "fiscal-tm40k")
            continue;
        std::set<std::string> PortKinds;
        for (const sim::PortConfig &Port : Setup.Ports)
            if (Port.Device == Config.Name)
                PortKinds.insert(Port.Kind);
        // um and zarniktab are left out of both the port and the model checks. Their port kinds
        // are gathered but not compared.
        if (Config.Kind == "fiscal-um" || Config.Kind == "fiscal-zarniktab")
            continue;
        // Every other device's set of port kinds must be exactly rs232 and usb.
        EXPECT_EQ(PortKinds, (std::set<std::string>{"rs232", "usb"})) << Config.Name;
        const auto Device = sim::DefaultRegistry().Create(Config);
        FiscalPrinter &Printer = PrinterOf(*Device);
        // Erasing the found iterator removes one copy of a repeated model such as 53, not every
        // copy.
        const auto Found = Wanted.find(Printer.Profile().Model);
        ASSERT_NE(Found, Wanted.end()) << Config.Name;
        Wanted.erase(Found);
        // A profile with a fiscal drive must be model 22 with LAN, and its RNDIS entry must read
        // 1.
        if (Printer.Profile().FiscalDrive) {
            RegisterFound = true;
            EXPECT_EQ(Printer.Profile().Model, 22u);
            EXPECT_TRUE(Printer.Profile().Lan);
            EXPECT_EQ(Printer.Control({"table", "21", "9"}), "1") << "RNDIS on as shipped";
        }
    }
    EXPECT_TRUE(Wanted.empty());
    EXPECT_TRUE(RegisterFound);
}

TEST(DefaultBench, HandsComeAndGoByCommand) {
    QTemporaryDir Folder;
    // p1 starts with its jumper off, and b1 is parsed with jumper=off. hands on 20 must fit p1's
    // jumper and leave b1 waiting in autobaud.
    sim::Bench Bench(sim::BenchSetup::Parse("device p1 printer-link\nport rs0 rs232 p1\n"
                                            "device b1 lpc-isp jumper=off\nport rs1 rs232 b1\n"),
                     sim::BenchOptions{Folder.path(), false});
    Bench.Start();
    EXPECT_NE(Bench.Execute("p1 state").find("jumper=off"), std::string::npos);
    // A word other than on or off, and a negative time, both give the same usage error.
    EXPECT_EQ(Bench.Execute("hands sideways"), "error: hands on [<ms>]|off");
    EXPECT_EQ(Bench.Execute("hands on -5"), "error: hands on [<ms>]|off");
    EXPECT_EQ(Bench.Execute("hands on 20"), "ok");
    EXPECT_NE(Bench.Execute("p1 state").find("jumper=on"), std::string::npos);
    // The board's chip was running its own code; fitted and switched on again it waits in its
    // bootloader.
    EXPECT_NE(Bench.Execute("b1 state").find("autobaud"), std::string::npos)
        << Bench.Execute("b1 state");
    EXPECT_EQ(Bench.Execute("hands off"), "ok");
}
