// Lines that never stop sending (a barcode scanner, a console, a line that idles high): every
// wait of the driver's link ends by itself within the command's time-outs, and a cancel from
// another thread ends it at once.
#include "driver/deviceprotocol.h"
#include "driver/ferrun.h"
#include "driver/transports.h"
#include "platform/benchio.h"
#include "platform/portnames.h"
#include "sim/publishedbench.h"
#include "tests/support/liveness.h"
#include "tests/support/printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Keeps the far end of a line full: a thread writes the pattern whenever there is room, so a
// reader finds bytes waiting at every moment.
class TFlood {
public:
    explicit TFlood(std::string Pattern)
        : FPattern(std::move(Pattern)) {}
    ~TFlood() { Stop(); }

    // Floods the handle until Stop; the handle stays the caller's.
    void Start(int Handle) {
        FThread = std::thread([this, Handle] {
            std::string Chunk;
            while (Chunk.size() < 4096)
                Chunk += FPattern;
            while (!FStop) {
                pollfd Entry{Handle, POLLOUT, 0};
                if (poll(&Entry, 1, 10) > 0)
                    platform::WriteSome(Handle, Chunk);
            }
        });
    }
    void Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }

private:
    std::string FPattern;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// The call ends while the line floods; if it would not, the flood stops so that it can.
bool EndsWhileFlooding(TFlood &Flood, const std::function<void()> &Call) {
    const bool InTime = EndsBeforeUnblocked(Call, [&] { Flood.Stop(); });
    Flood.Stop();
    return InTime;
}

// A loopback TCP server that floods the first client that connects.
class TFloodingServer {
public:
    explicit TFloodingServer(TFlood &Flood)
        : FFlood(Flood) {
        FListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof Address;
        if (bind(FListener, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0 ||
            listen(FListener, 1) != 0 ||
            getsockname(FListener, reinterpret_cast<sockaddr *>(&Address), &Length) != 0)
            ADD_FAILURE() << "no loopback listener";
        FPort = ntohs(Address.sin_port);
        FAccept = std::thread([this] {
            FClient = accept(FListener, nullptr, nullptr);
            if (FClient >= 0)
                FFlood.Start(FClient);
        });
    }
    ~TFloodingServer() {
        shutdown(FListener, SHUT_RDWR);
        FAccept.join();
        FFlood.Stop();
        close(FClient);
        close(FListener);
    }
    int Port() const { return FPort; }

private:
    TFlood &FFlood;
    int FListener = -1;
    int FClient = -1;
    int FPort = 0;
    std::thread FAccept;
};

// A pseudo-terminal that the port list knows: linked as a bench port in a folder of its own.
class TFloodPort {
public:
    TFloodPort() {
        EXPECT_EQ(FPty.Open(), 0);
        qputenv("KALIBRA_BENCH_DIR", FFolder.path().toUtf8());
        const QString Link = FFolder.filePath(platform::BenchPortName(0));
        EXPECT_TRUE(QFile::link(FPty.HostPath(), Link));
        FNumber = platform::SerialPortNumber(Link);
    }
    ~TFloodPort() { qunsetenv("KALIBRA_BENCH_DIR"); }
    int Handle() const { return FPty.Handle(); }
    int Number() const { return FNumber; }

private:
    QTemporaryDir FFolder;
    platform::PtyMaster FPty;
    int FNumber = 0;
};

} // namespace

// The purge before each ENQ takes what has come in; on a line that keeps sending it gives up
// after its limit instead of waiting for a quiet moment that never comes.
TEST(StreamingPort, PurgeEndsOnLinesThatNeverStop) {
    {
        TFloodPort Pty;
        TFlood Flood("4601234567890\r\n");
        Flood.Start(Pty.Handle());
        TSerialTransport Transport(Pty.Number());
        ASSERT_TRUE(Transport.Open());
        EXPECT_TRUE(EndsWhileFlooding(Flood, [&] { Transport.Purge(50ms); })) << "serial";
    }
    TFlood Flood("login: ");
    TFloodingServer Server(Flood);
    TTcpTransport Transport("127.0.0.1", Server.Port(), 1000ms);
    ASSERT_TRUE(Transport.Open());
    EXPECT_TRUE(EndsWhileFlooding(Flood, [&] { Transport.Purge(50ms); })) << "TCP";
}

// The search's Stop: the driver is cancelled from another thread while it waits on a bench port
// whose line idles high without end (0xFF bytes, which the link skips), with time-outs so long
// that only the cancel can end the call soon.
TEST(StreamingPort, CancelEndsACallOnATalkingLine) {
    sim::PublishedBench Bench(R"(
device idle talker byte=ff
port rs0 rs232 idle
tcp 0 idle
)");
    for (const bool Tcp : {false, true}) {
        TFerrun Driver;
        if (Tcp) {
            Driver.ConnectionType = 6;
            Driver.IPAddress = QStringLiteral("127.0.0.1");
            Driver.TCPPort = Bench.Bench().TcpPort("idle");
        } else {
            Driver.ComNumber = platform::SerialPortNumber(Bench.Bench().PortPath("rs0"));
            Driver.BaudRate = devproto::CodeOfBaudRate(115200);
        }
        Driver.Timeout = 120000;
        int Result = 0;
        // Without the cancel the call would wait for minutes; silence ends it then.
        const bool InTime = EndsBeforeUnblocked(
            [&] {
                std::thread Canceller([&] {
                    std::this_thread::sleep_for(100ms);
                    Driver.Cancel();
                });
                Result = Driver.GetDeviceMetrics();
                Canceller.join();
            },
            [&] { Bench.Bench().Execute("idle quiet"); });
        EXPECT_TRUE(InTime) << (Tcp ? "TCP" : "serial") << ": the cancel did not end the call";
        EXPECT_EQ(Result, -4) << (Tcp ? "TCP" : "serial");
        Bench.Bench().Execute("idle talk");
    }
}
