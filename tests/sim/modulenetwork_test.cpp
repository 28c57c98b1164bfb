// The simulated network interface of control modules and the module behaviour the module
// checks rely on, at chosen points in time.
#include "sim/fiscal/fiscalprinter.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace sim::fiscal;
using namespace std::chrono_literals;

namespace {

std::string Pwd(std::string command, std::uint32_t password = 30) {
    for (int i = 0; i < 4; ++i)
        command += static_cast<char>((password >> (8 * i)) & 0xFF);
    return command;
}

NetworkOptions Listening() {
    NetworkOptions options;
    options.Listen = true;
    options.Address = "127.0.0.7";
    options.DhcpDelay = 1000ms;
    options.WifiDelay = 3000ms;
    return options;
}

class ModuleNetworkTest : public ::testing::Test {
protected:
    explicit ModuleNetworkTest(NetworkOptions options = Listening(),
                               std::optional<bool> wifi = std::nullopt)
        : module(*FindFiscalProfile("fiscal-um"), std::move(options), wifi) {}

    std::string Get(const std::string &table, const std::string &field, sim::Clock::duration at) {
        return module.Control({"table", table, field}, t0 + at);
    }
    void Set(const std::string &table, const std::string &field, const std::string &value,
             sim::Clock::duration at) {
        module.Control({"table", table, field, value}, t0 + at);
    }
    std::string Address(sim::Clock::duration at) {
        return Get("16", "3", at) + "." + Get("16", "4", at) + "." + Get("16", "5", at) + "." +
               Get("16", "6", at);
    }
    std::optional<sim::NetworkEndpoint> Endpoint(sim::Clock::duration at) {
        return module.Network(t0 + at);
    }

    FiscalPrinter module;
    const sim::Clock::time_point t0 = sim::Clock::now();
};

class ModuleWithoutWifi : public ModuleNetworkTest {
protected:
    ModuleWithoutWifi()
        : ModuleNetworkTest(Listening(), false) {}
};

} // namespace

TEST_F(ModuleNetworkTest, UpFromTheStartWithTheLeaseOfItsDhcpServer) {
    EXPECT_EQ(Get("16", "1", 0s), "0");
    EXPECT_EQ(Get("16", "2", 0s), "10");
    EXPECT_EQ(Address(0s), "127.0.0.7");
    EXPECT_EQ(Get("21", "5", 0s), "1"); // WiFi present, no access point yet
    EXPECT_EQ(Endpoint(0s), (sim::NetworkEndpoint{"127.0.0.7", 12345}));
}

TEST_F(ModuleNetworkTest, DhcpLeaseComesAfterItsDelayOrNever) {
    Set("16", "1", "0", 0s); // the LAN page restarts the interface
    EXPECT_EQ(Get("16", "2", 999ms), "2");
    EXPECT_EQ(Address(999ms), "0.0.0.0");
    EXPECT_FALSE(Endpoint(999ms));
    EXPECT_EQ(Get("16", "2", 1000ms), "10");
    EXPECT_EQ(Address(1000ms), "127.0.0.7");
    EXPECT_TRUE(Endpoint(1000ms));

    module.Control({"power"}, t0 + 5s);
    EXPECT_EQ(Get("16", "2", 5500ms), "2");
    EXPECT_EQ(Get("16", "2", 6s), "10");

    EXPECT_EQ(module.Control({"dhcp", "never"}, t0 + 7s), "ok");
    module.Control({"power"}, t0 + 7s);
    EXPECT_EQ(Get("16", "2", 7s + 24h), "2");
    EXPECT_FALSE(Endpoint(7s + 24h));
    EXPECT_THROW(module.Control({"dhcp", "soon"}, t0), std::runtime_error);
}

TEST_F(ModuleNetworkTest, StaticLoopbackAddressMovesTheListenerAnyOtherIsUnreachable) {
    Set("16", "1", "1", 0s);
    for (const auto &[field, value] : {std::pair{"3", "127"}, {"4", "0"}, {"5", "3"}, {"6", "9"}})
        Set("16", field, value, 0s);
    EXPECT_EQ(Get("16", "2", 0s), "0");
    EXPECT_EQ(Endpoint(0s), (sim::NetworkEndpoint{"127.0.3.9", 12345}));
    Set("21", "4", "2000", 0s);
    EXPECT_EQ(Endpoint(0s), (sim::NetworkEndpoint{"127.0.3.9", 2000}));
    Set("16", "3", "10", 0s);
    EXPECT_FALSE(Endpoint(0s));
    EXPECT_EQ(Address(0s), "10.0.3.9");
}

TEST_F(ModuleNetworkTest, WifiJoinsOnceNamedThenDhcpAndTheNameMayChangeUnderIt) {
    // The WiFi page's writes, in its order.
    Set("21", "6", "1", 0s);
    Set("21", "7", "Цех 3", 0s);
    Set("21", "8", "секрет", 0s);
    Set("16", "1", "0", 0s);
    EXPECT_EQ(Get("21", "5", 2999ms), "1");
    EXPECT_EQ(Get("16", "2", 2999ms), "1"); // no link yet
    EXPECT_EQ(Get("21", "5", 3s), "2");
    EXPECT_EQ(Get("16", "2", 3s), "2");
    EXPECT_EQ(Get("16", "2", 4s), "10");
    EXPECT_TRUE(Endpoint(4s));
    // The WiFi check writes a new name and password over the link it uses, even empty ones.
    Set("21", "7", "", 5s);
    Set("21", "8", "00012345", 5s);
    EXPECT_EQ(Get("21", "5", 5s), "2");
    EXPECT_TRUE(Endpoint(5s));
    // They count from the next restart.
    module.Control({"power"}, t0 + 5s);
    EXPECT_EQ(Get("21", "5", 5s + 1h), "1");
    Set("21", "7", "000123", 5s + 1h);
    EXPECT_EQ(Get("21", "5", 5s + 1h + 3s), "2");

    module.Control({"wifi", "never"}, t0 + 2h);
    module.Control({"power"}, t0 + 2h);
    EXPECT_EQ(Get("21", "5", 3h), "1");
    EXPECT_FALSE(Endpoint(3h));
}

TEST_F(ModuleWithoutWifi, ReportsNoWifi) {
    EXPECT_EQ(Get("21", "5", 0s), "0");
    Set("21", "7", "Цех 3", 0s);
    EXPECT_EQ(Get("21", "5", 1h), "0");
}

TEST_F(ModuleNetworkTest, RndisSwitchKeptOrIgnored) {
    EXPECT_EQ(Get("21", "9", 0s), "0");
    Set("21", "9", "1", 0s);
    EXPECT_EQ(Get("21", "9", 0s), "1");
    Set("21", "9", "0", 0s);
    module.Control({"rndis", "off"}, t0);
    Set("21", "9", "1", 0s);
    EXPECT_EQ(Get("21", "9", 0s), "0");
}

TEST_F(ModuleNetworkTest, ClosesAnOpenShiftWithoutAPrinter) {
    module.Control({"shift", "on"}, t0);
    EXPECT_EQ(module.Execute(Pwd("\x41"), 0, t0), std::string("\x41\x00\x1E", 3));
    EXPECT_FALSE(module.ShiftOpen());
    EXPECT_TRUE(module.Paper().Entries().empty());
}

TEST_F(ModuleNetworkTest, BatteryReadsZeroForAWhile) {
    const auto battery = [this](sim::Clock::duration at) {
        return static_cast<std::uint8_t>(module.Execute(Pwd("\x10"), 0, t0 + at).at(8));
    };
    EXPECT_EQ(module.Control({"voltage", "battery", "0", "2000"}, t0), "ok");
    EXPECT_EQ(battery(1999ms), 0);
    EXPECT_EQ(battery(2000ms), 210);
    EXPECT_THROW(module.Control({"voltage", "battery", "0", "-1"}, t0), std::runtime_error);
}

TEST(ModuleTables, MeridoHasTheControlModuleTables) {
    FiscalPrinter merido(*FindFiscalProfile("fiscal-merido01fa"));
    for (const char *table : {"14", "16", "21", "23"})
        EXPECT_NO_THROW(merido.Control({"table", table, "1"})) << table;
    EXPECT_EQ(merido.Control({"table", "21", "5"}), "0");
    EXPECT_FALSE(merido.Network(sim::Clock::now())); // no listening address given
}
