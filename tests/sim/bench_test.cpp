// The bench in-process, reached through real pseudo-terminals, its control socket and TCP.
#include "platform/benchio.h"
#include "serial/linkframe.h"
#include "serial/serialport.h"
#include "sim/bench.h"
#include "sim/printerlink.h"
#include "tests/support/printers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Fixture owning one bench per test. StartBench builds it from setup text and starts it. TearDown
// stops it if a test created one. PortOn and Drain open the bench's pseudo-terminals through the
// serial port class under test.
class BenchTest : public ::testing::Test {
protected:
    // Every bench here passes an empty folder in BenchOptions. Two such benches therefore share a
    // folder, which RefusesASecondBenchInItsFolderAndCleansUp depends on. With pacing false, the
    // timing tests' lower bounds would not apply.
    void StartBench(const char *setup, bool pacing = true) {
        bench = std::make_unique<sim::Bench>(sim::BenchSetup::Parse(setup),
                                             sim::BenchOptions{QString(), pacing});
        bench->Start();
    }

    // Tests that build extra Bench objects on the stack do not go through here; only the fixture's
    // bench is stopped.
    void TearDown() override {
        if (bench)
            bench->Stop();
    }

    // A port on the bench's port at the rate, with short time-outs.
    std::unique_ptr<TSerialPort> PortOn(const std::string &name, unsigned rate) {
        // Opening is left to the caller. Some tests write without calling Open and still expect
        // answers.
        auto port = std::make_unique<TSerialPort>();
        port->SetPortName(bench->PortPath(name));
        port->SetBaudRate(rate);
        // 300 ms is what ends a Drain. Tests that wait longer for a slow first byte raise it after
        // this call.
        port->SetTimeout(300);
        port->SetClosePause(10ms);
        return port;
    }

    // Reads what comes within the port's time-out, byte by byte.
    static std::string Drain(TSerialPort &port) {
        std::string bytes;
        std::uint8_t c = 0;
        // Ends at the first ReadChar that fails. An empty result therefore means nothing arrived
        // within one time-out, which is how the tests check silence.
        while (port.ReadChar(c))
            bytes += static_cast<char>(c);
        return bytes;
    }

    // Polls for at most 3 s and returns quietly if the condition never holds. Callers repeat their
    // checks afterwards so that a time-out shows as a failure.
    static void WaitUntil(const std::function<bool()> &condition) {
        const auto until = SteadyClock::now() + 3s;
        while (!condition() && SteadyClock::now() < until) {
            // Events are pumped on this thread because the notification callbacks are delivered
            // through the Qt event loop here.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(5ms);
        }
    }

    std::unique_ptr<sim::Bench> bench;
};

// One printer-link device at 115200 Bd, reachable through two ports. The usb0 line ends in free
// text after the device name.
constexpr const char *printerSetup = "device p1 printer-link baud=115200\n"
                                     "port rs0 rs232 p1\n"
                                     "port usb0 usb p1 ПТК по USB\n";

TEST_F(BenchTest, AnswersOnlyAtTheDevicesRate) {
    StartBench(printerSetup);
    auto port = PortOn("rs0", 115200);
    port->Open();
    // While the device is idle, a lone ENQ is answered with a lone NAK.
    port->Write(std::string(1, linkframe::ENQ));
    EXPECT_EQ(Drain(*port), std::string(1, linkframe::NAK));
    port->Write(linkframe::EncodeFrame("\x11\x01\x00\x00\x00"));
    EXPECT_EQ(Drain(*port), linkframe::ACK + linkframe::EncodeFrame("\x11\x37"));

    // The host now talks at 9600 while the device still expects 115200. The mismatch is expected
    // to produce no bytes at all, not garbled ones.
    port->SetBaudRate(9600);
    port->Write(std::string(1, linkframe::ENQ));
    EXPECT_EQ(Drain(*port), "");

    // The device's rate may change from the control interface.
    EXPECT_EQ(bench->Execute("p1 baud 9600"), "ok");
    // Once both sides are at 9600, the same answer as before comes back.
    port->Write(std::string(1, linkframe::ENQ));
    EXPECT_EQ(Drain(*port), linkframe::ACK + linkframe::EncodeFrame("\x11\x37"));
}

TEST_F(BenchTest, PacesItsBytesAtTheRate) {
    // Seven bytes at 2400 Bd take 29 ms on the line; no loaded machine makes that shorter.
    StartBench("device p1 printer-link baud=2400\nport rs0 rs232 p1\n");
    auto port = PortOn("rs0", 2400);
    port->Open();
    // Timed from before the request: a thread descheduled after its write starts its clock late.
    const auto start = SteadyClock::now();
    // The answer is one ACK plus a five-byte frame. Together with the seven-byte request, that is
    // the traffic the 20 ms lower bound below covers.
    port->Write(linkframe::EncodeFrame("\x10\x01"));
    EXPECT_EQ(port->Read(6), linkframe::ACK + linkframe::EncodeFrame("\x10\x37"));
    EXPECT_GE(SteadyClock::now() - start, 20ms);
}

TEST_F(BenchTest, NoPacedByteComesBeforeItsTime) {
    // The bench hands bytes over in groups; a group must not go out before its last byte is
    // due. At 2400 Bd a byte takes 1/240 s: the echo and answer of "Synchronized" are 18 bytes.
    StartBench("device chip lpc-isp part=624955435 baud=2400\nport rs0 rs232 chip\n");
    auto port = PortOn("rs0", 2400);
    port->SetTimeout(1000);
    port->Open();
    port->Write("?");
    // The first 14 bytes are drained before the clock starts, so the timed loop sees only the 18
    // bytes of the second exchange.
    EXPECT_EQ(port->Read(14), "Synchronized\r\n");
    const std::string expected = "Synchronized\r\nOK\r\n";
    const auto start = SteadyClock::now();
    port->Write("Synchronized\r\n");
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(port->ReadByte(), static_cast<std::uint8_t>(expected[k])) << k;
        // Byte k may not arrive before (k + 1) byte times. At k = 0 that is 1000000/240 ≈ 4166 µs,
        // and for the last byte, k = 17, it is 18 × 1000000/240 = 75000 µs.
        EXPECT_GE(SteadyClock::now() - start, (k + 1) * 1000000us / 240) << "byte " << k;
    }
}

TEST_F(BenchTest, BootloaderSynchronisesAtTheHostsRateUntilPowerUp) {
    // Pacing is off, so only the rate check matters here, not the timing.
    StartBench("device chip lpc-isp part=624955435\nport rs0 rs232 chip\n", false);
    // Opens, sends "?" and then the handshake line, and closes again. The two drained parts are
    // concatenated, so a rejected rate yields "" and an accepted one yields both answers back to
    // back.
    const auto handshake = [this](unsigned rate) {
        auto port = PortOn("rs0", rate);
        port->Open();
        port->Write("?");
        std::string answer = Drain(*port);
        port->Write("Synchronized\r\n");
        answer += Drain(*port);
        port->Close();
        return answer;
    };
    // Above what the LPC11xx's ISP handler runs at: no handshake.
    EXPECT_EQ(handshake(230400), "");
    EXPECT_EQ(handshake(4800), "Synchronized\r\nSynchronized\r\nOK\r\n");
    // The chip keeps 4800 until it is powered up again.
    EXPECT_EQ(handshake(115200), "");
    // The reply names the mode the chip returns to after a reset.
    EXPECT_EQ(bench->Execute("chip reset"), "ok autobaud");
    EXPECT_EQ(handshake(115200), "Synchronized\r\nSynchronized\r\nOK\r\n");
}

TEST_F(BenchTest, AnAdapterHoldsTheAnswerForItsLatency) {
    // The adapter on rs0 adds 5 ms before the chip and holds its answer 40 ms. That gives the 5 +
    // 40 = 45 ms bound checked below.
    StartBench("device chip lpc-isp part=624955435\nport rs0 usb chip latency=40 delay=5\n");
    EXPECT_EQ(bench->Execute("adapter rs0"), "ok latency=40 delay=5");
    auto port = PortOn("rs0", 115200);
    port->Open();
    // "?" reaches the chip after 5 ms, its answer of 14 bytes waits 40 ms in the adapter.
    for (const std::string latency : {"latency=40", "off"}) {
        // Only the "ok " prefix is checked, since rfind at position 0 returns 0 only for a prefix
        // match. The exact wording for "off" is not fixed by this test.
        EXPECT_EQ(bench->Execute("adapter rs0 " + latency).rfind("ok ", 0), 0u);
        // The reset puts the chip back into autobaud, so each pass gets a fresh "Synchronized"
        // answer to "?".
        bench->Execute("chip reset");
        const auto start = SteadyClock::now();
        port->Write("?");
        EXPECT_EQ(port->Read(14), "Synchronized\r\n");
        // With the adapter off, the answer is only checked for content. No lower time bound
        // applies.
        if (latency != "off") {
            EXPECT_GE(SteadyClock::now() - start, 45ms);
        }
    }
    EXPECT_EQ(bench->Execute("adapter rs0 latency=x"),
              "error: bad latency \"x\" (milliseconds, 0 to 10000)");
    EXPECT_EQ(bench->Execute("adapter nowhere"),
              "error: adapter <port> [on|off] [latency=<ms>] [delay=<ms>]");
}

TEST_F(BenchTest, JumperDecidesWhetherTheSwitchIsAnswered) {
    // usb0 is used without calling Open. Pacing is off, so Drain's 300 ms time-out is the only
    // wait.
    StartBench(printerSetup, false);
    auto port = PortOn("usb0", 115200);
    const std::string switchFrame = linkframe::EncodeFrame(std::string("\xFE\xFD\0\0\0\0", 6));
    port->Write(switchFrame);
    // With the jumper off, the switch frame gets an ordinary ACK and answer frame.
    EXPECT_EQ(Drain(*port), linkframe::ACK + linkframe::EncodeFrame("\xFE\x37"));
    EXPECT_EQ(bench->Execute("p1 jumper on"), "ok");
    port->Write(switchFrame);
    EXPECT_EQ(Drain(*port), "");
    // WithDevice gives the test the live device object. The cast assumes p1 is the printer-link
    // kind the setup created. The count of 1 is read after both switch frames.
    bench->WithDevice("p1", [](sim::Device &device) {
        EXPECT_EQ(dynamic_cast<sim::PrinterLinkDevice &>(device).Switches(), 1);
    });
    // The state line reports the jumper, the fault and the same switch count that Switches()
    // returned.
    EXPECT_EQ(bench->Execute("p1 state"), "baud=115200 jumper=on fault=none switches=1");
    EXPECT_EQ(bench->Execute("p1 jumper maybe"), "error: jumper on|off");
}

TEST_F(BenchTest, UnplugFailsTheReadAndPlugBringsThePortBack) {
    StartBench(printerSetup);
    auto port = PortOn("rs0", 115200);
    // A 5 s time-out on a 3-byte read that nothing answers. The read can only end early if the
    // unplug makes it fail.
    port->SetTimeout(5000);
    port->Open();
    std::thread unplug([&] {
        std::this_thread::sleep_for(200ms);
        // This runs on a second thread while the main thread is blocked in Read. EXPECT_EQ from
        // that thread still reports into this test.
        EXPECT_EQ(bench->Execute("unplug rs0"), "ok");
    });
    const auto start = SteadyClock::now();
    EXPECT_THROW(port->Read(3), ESerialPortException);
    // The bound lies well under the 5 s time-out, so a read that simply timed out fails here.
    EXPECT_LT(SteadyClock::now() - start, 3s);
    unplug.join();
    EXPECT_FALSE(port->GetOpened());
    // While the pseudo-terminal is gone, opening it is refused rather than timing out.
    EXPECT_THROW(port->Open(), ESerialPortDenied);
    EXPECT_EQ(bench->Execute("plug rs0"), "ok");
    port->SetTimeout(300);
    // No explicit Open follows the plug. The test expects the write and drain to reach p1 again on
    // the port as it stands.
    port->Write(std::string(1, linkframe::ENQ));
    EXPECT_EQ(Drain(*port), std::string(1, linkframe::NAK));
}

TEST_F(BenchTest, RemovalOfTheBenchPortReachesTheNotifications) {
    StartBench(printerSetup);
    auto port = PortOn("usb0", 115200);
    port->Open();
    TDeviceNotification watcher;
    // USB notifications are installed before the callbacks are set. Both callbacks append to one
    // list, so their order of arrival is checked too.
    watcher.InstallUSB();
    QStringList changes;
    watcher.SetOnUSBChange([&](const QString &name, int code) {
        // The code is formatted in hex without padding, so the value 0x8004 appears as "8004".
        changes << QStringLiteral("usb %1 %2").arg(name).arg(code, 0, 16);
    });
    watcher.SetOnPortChange([&](const QString &names, int code) {
        changes << QStringLiteral("port %1 %2").arg(names).arg(code, 0, 16);
    });
    // The folder watcher sees the bench's ports first.
    QCoreApplication::processEvents();
    EXPECT_EQ(bench->Execute("unplug usb0"), "ok");
    // Both the port's own failure and two notifications must arrive before the checks, within
    // WaitUntil's 3 s.
    WaitUntil([&] { return !port->GetOpened() && changes.size() >= 2; });
    EXPECT_FALSE(port->GetOpened());
    const QString link = bench->PortPath("usb0");
    EXPECT_EQ(changes, QStringList({QStringLiteral("usb %1 8004").arg(link),
                                    QStringLiteral("port ttyBENCH1\r\n 8004")}));
    changes.clear();
    EXPECT_EQ(bench->Execute("plug usb0"), "ok");
    // Only the first of the two notifications after the plug is compared. The second is just
    // waited for.
    WaitUntil([&] { return changes.size() >= 2; });
    EXPECT_EQ(changes.value(0), QStringLiteral("usb %1 8000").arg(link));
}

TEST_F(BenchTest, ControlSocketAndTcpEndpoint) {
    // "tcp 0 p1" asks for a TCP endpoint for p1 with port 0 in the setup. The test reads the
    // actual port from TcpPort and requires it to be nonzero.
    StartBench("device p1 printer-link\nport rs0 rs232 p1\ntcp 0 p1\n");
    const int control = platform::ConnectLocal(bench->ControlPath());
    ASSERT_GE(control, 0);
    // Sends one command line and reads the reply one byte at a time until a newline or 3 s. The
    // newline itself is not kept. A read that returns nothing appends nothing and the loop
    // continues.
    const auto ask = [&](std::string_view line) {
        EXPECT_EQ(platform::WriteSome(control, line).Count, line.size());
        std::string reply;
        char c = 0;
        const auto until = SteadyClock::now() + 3s;
        while (SteadyClock::now() < until) {
            const platform::TransferResult got = platform::ReadSome(control, &c, 1);
            if (got.Count == 1 && c == '\n')
                break;
            reply.append(&c, got.Count);
        }
        return reply;
    };
    const std::uint16_t tcp = bench->TcpPort("p1");
    ASSERT_NE(tcp, 0);
    // The list reply joins entries with "; ". A TCP endpoint is named "tcp" plus its port number
    // and shown as its loopback address.
    EXPECT_EQ(ask("list\n"), "ok rs0 " + bench->PortPath("rs0").toStdString() +
                                 " rs232 p1 plugged; tcp" + std::to_string(tcp) +
                                 " 127.0.0.1:" + std::to_string(tcp) + " tcp p1");
    EXPECT_EQ(ask("p1 fault nak\n"), "ok");
    // An unknown first word is reported as an error naming that word, not as a dropped line.
    EXPECT_EQ(ask("nobody home\n"), "error: unknown command or device \"nobody\"");

    // No rate on a TCP link; the fault set above applies there too.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), tcp);
    ASSERT_TRUE(socket.waitForConnected(3000));
    // The NAK fault set through the control socket answers both a frame and a lone ENQ on this
    // link, with no rate to match.
    socket.write(QByteArray::fromStdString(linkframe::EncodeFrame("\x10")));
    ASSERT_TRUE(socket.waitForReadyRead(3000));
    EXPECT_EQ(socket.readAll(), QByteArray(1, linkframe::NAK));
    socket.write(QByteArray(1, linkframe::ENQ));
    ASSERT_TRUE(socket.waitForReadyRead(3000));
    EXPECT_EQ(socket.readAll(), QByteArray(1, linkframe::NAK));

    EXPECT_EQ(ask("quit\n"), "ok");
    // "quit" only sets a flag for the owner to read. The bench keeps running until TearDown stops
    // it.
    EXPECT_TRUE(bench->QuitRequested());
    platform::CloseHandle(control);
}

TEST_F(BenchTest, ModuleListensWhereItsTablesSay) {
    // The fiscal module's address comes from its setup line. tcpport=0 leaves the port to the
    // bench, and the test reads it back through Network and the module's table.
    StartBench("device um fiscal-um ip=127.0.0.2 tcpport=0\n"
               "port rs0 rs232 um\nport usb0 usb um\n"
               "device p1 printer-link\nport rs1 rs232 p1\n",
               false);
    // A link-layer hello over TCP: ENQ gets NAK from an idle device.
    const auto answers = [](const std::string &address, std::uint16_t port) {
        QTcpSocket socket;
        socket.connectToHost(QString::fromStdString(address), port);
        if (!socket.waitForConnected(3000))
            return false;
        socket.write(QByteArray(1, linkframe::ENQ));
        // True only if the connection succeeds and the whole first read is exactly one NAK.
        return socket.waitForReadyRead(3000) && socket.readAll() == QByteArray(1, linkframe::NAK);
    };
    const auto endpoint = bench->Network("um");
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->Address, "127.0.0.2");
    // The control command for table 21, field 4, returns the same number that Network reports as
    // the port.
    EXPECT_EQ(bench->Execute("um table 21 4"), std::to_string(endpoint->Port));
    EXPECT_TRUE(answers("127.0.0.2", endpoint->Port));

    // A static loopback address moves the listener; any other leaves the module unreachable.
    bench->Execute("um table 16 1 1");
    for (const auto &[field, value] : {std::pair{"3", "127"}, {"4", "0"}, {"5", "0"}, {"6", "5"}})
        bench->Execute(std::string("um table 16 ") + field + " " + value);
    WaitUntil([&] { return bench->Network("um") && bench->Network("um")->Address == "127.0.0.5"; });
    EXPECT_EQ(bench->Network("um"), (sim::NetworkEndpoint{"127.0.0.5", endpoint->Port}));
    EXPECT_TRUE(answers("127.0.0.5", endpoint->Port));
    EXPECT_FALSE(answers("127.0.0.2", endpoint->Port));
    bench->Execute("um table 16 3 10");
    WaitUntil([&] { return !bench->Network("um"); });
    EXPECT_FALSE(bench->Network("um"));

    // Only the module's cables stay in, as on a bench where one device is tested at a time.
    EXPECT_EQ(bench->Execute("connect um"), "ok");
    EXPECT_TRUE(QFileInfo::exists(bench->PortPath("usb0")));
    EXPECT_FALSE(QFileInfo::exists(bench->PortPath("rs1")));
    EXPECT_EQ(bench->Execute("connect all"), "ok");
    EXPECT_TRUE(QFileInfo::exists(bench->PortPath("rs1")));
    EXPECT_EQ(bench->Execute("connect nobody"),
              "error: connect <device>|all: no device \"nobody\"");

    // The bench serves loopback addresses only.
    sim::Bench other(sim::BenchSetup::Parse("device um fiscal-um ip=10.1.1.1\n"),
                     sim::BenchOptions{bench->Folder() + QStringLiteral("-other"), false});
    EXPECT_THROW(other.Start(), std::runtime_error);
}

TEST_F(BenchTest, RefusesASecondBenchInItsFolderAndCleansUp) {
    StartBench(printerSetup);
    // Default options give the same folder as the fixture's bench, so starting this one must throw
    // while the first is running.
    sim::Bench second(sim::BenchSetup::Default());
    EXPECT_THROW(second.Start(), std::runtime_error);
    const QString link = bench->PortPath("rs0");
    EXPECT_TRUE(QFileInfo::exists(link));
    bench->Stop();
    EXPECT_FALSE(QFileInfo::exists(link));
    // Stop removes the port link, the file beside it with ".port" appended, and the control
    // socket.
    EXPECT_FALSE(QFileInfo::exists(link + QStringLiteral(".port")));
    EXPECT_FALSE(QFileInfo::exists(bench->ControlPath()));

    // Parse accepts an unknown device kind. The error only shows when Start builds the devices.
    sim::Bench unknown(sim::BenchSetup::Parse("device x no-such-kind\n"));
    EXPECT_THROW(unknown.Start(), std::runtime_error);
}

} // namespace
