// The two exchanges with the bootloader (sending ahead and line by line) and the two ways to
// verify (reading back and comparing on the chip), through the bench: the same bytes on the
// wire, full images behind a USB adapter with XON/XOFF, and the faults of a pipeline.
#include "isp/writeflashtask.h"
#include "platform/portnames.h"
#include "sim/lpc/heximage.h"
#include "sim/lpc/lpcbootloader.h"
#include "tests/isp/benchfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

struct Engine {
    bool LineByLine;
    const char *Name;
};
constexpr Engine Engines[] = {{false, "pipelined"}, {true, "line by line"}};

class EnginesTest : public IspBench {
protected:
    void SetUp() override {
        IspBench::SetUp();
        qputenv("KALIBRA_BENCH_DIR", FBench->Folder().toLocal8Bit());
    }
    // The chip on rs0 (named "chip") with a fresh image of the size in the HEX file.
    TWriteFlashTaskParams Params(std::size_t Size, bool LineByLine, bool VerifyOnChip) {
        TWriteFlashTaskParams P;
        P.FileName = FDir.filePath(QStringLiteral("image.hex"));
        sim::lpc::WriteHexImage(P.FileName.toStdString(),
                                sim::lpc::RandomUserImage(Size, static_cast<unsigned>(Size)));
        P.ProcessorType = 1;
        P.PortNumber = platform::FirstBenchPortNumber;
        P.Baudrate = 115200;
        // Only a stuck XOFF waits it out; a loaded machine stalls the bench for longer than
        // a second now and then.
        P.Timeout = 2000;
        P.LineByLine = LineByLine;
        P.VerifyOnChip = VerifyOnChip;
        return P;
    }
    // Runs an update to its end, calling Watch with the item while it runs. The port's pause
    // after closing is left out unless asked for.
    std::shared_ptr<TWriteFlashWorkTask>
    Run(const TWriteFlashTaskParams &P,
        const std::function<void(TWriteFlashWorkTask &)> &Watch = {},
        std::chrono::milliseconds ClosePause = std::chrono::milliseconds(0)) {
        auto Item = NewWorkItem<TWriteFlashWorkTask>(P);
        Item->Device().Port().SetClosePause(ClosePause);
        Item->Execute();
        QElapsedTimer Timer;
        Timer.start();
        while (!Item->State().Completed() && Timer.elapsed() < 90000) {
            if (Watch)
                Watch(*Item);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        Item->WaitForThread();
        EXPECT_TRUE(Item->State().Completed());
        return Item;
    }
    // Runs an update and acts once it has written a few blocks.
    std::shared_ptr<TWriteFlashWorkTask>
    RunAndMeddle(const TWriteFlashTaskParams &P,
                 const std::function<void(TWriteFlashWorkTask &)> &Action,
                 std::chrono::milliseconds ClosePause = std::chrono::milliseconds(0)) {
        bool Done = false;
        auto Item = Run(
            P,
            [&](TWriteFlashWorkTask &Running) {
                if (!Done && Running.State().ItemNumber() >= 2) {
                    Done = true;
                    Action(Running);
                }
            },
            ClosePause);
        EXPECT_TRUE(Done) << Item->State().FailedInfo().toStdString();
        return Item;
    }
    // A clean run after a failed one.
    void ExpectTheNextRunClean(const TWriteFlashTaskParams &P, std::size_t Size) {
        auto Again = Run(P);
        EXPECT_TRUE(Again->State().Succeeded()) << Again->State().Text().toStdString();
        EXPECT_EQ(FlashCompare(P), Equal(Size));
    }
    std::string FlashCompare(const TWriteFlashTaskParams &P) {
        return Control("chip flash-compare " + P.FileName.toStdString());
    }
    std::string Equal(std::size_t Size) { return "equal " + std::to_string(Size) + " bytes"; }
    // An LPC1114/302: 32 KiB of flash.
    std::string_view SetupText() const override {
        return "device chip lpc-isp part=624955435\nport rs0 rs232 chip\n";
    }
};

// An LPC1112/202 (16 KiB) with XON/XOFF behind a USB adapter with a 2 ms latency timer, paced.
class AdapterEnginesTest : public EnginesTest {
protected:
    bool Pacing() const override { return true; }
    std::string_view SetupText() const override {
        return "device chip lpc-isp part=623153195 xonxoff=on\nport rs0 usb chip latency=2\n";
    }
};

// Both directions of the wire as the chip saw them, without its XON and XOFF (which depend on
// how fast the host sends, not on what).
std::pair<std::string, std::string> Recorded(sim::Bench &Bench) {
    std::pair<std::string, std::string> Wire;
    Bench.WithDevice("chip", [&](sim::Device &D) {
        const auto &Chip = dynamic_cast<sim::lpc::Bootloader &>(D);
        Wire = {Chip.RecordedIn(), Chip.RecordedOut()};
    });
    std::erase_if(Wire.second, [](char C) { return C == 0x11 || C == 0x13; });
    return Wire;
}

} // namespace

TEST_F(AdapterEnginesTest, FullImagesAndTheSameBytesOnTheWireInEveryMode) {
    const std::size_t Size = 16 * 1024;
    for (const bool OnChip : {false, true}) {
        std::pair<std::string, std::string> Wire[2];
        for (const Engine &E : Engines) {
            SCOPED_TRACE(std::string(E.Name) + (OnChip ? ", on chip" : ", read back"));
            Control("chip reset");
            Control("chip record on");
            const TWriteFlashTaskParams P = Params(Size, E.LineByLine, OnChip);
            const qsizetype Mark = LogMark();
            auto Item = Run(P);
            EXPECT_TRUE(Item->State().Succeeded()) << Item->State().Text().toStdString();
            EXPECT_EQ(FlashCompare(P), Equal(Size));
            const int Blocks = 16;
            EXPECT_EQ(Item->State().ItemNumber(), OnChip ? Blocks : Blocks + 2 * Blocks);
            EXPECT_EQ(LogCount(QStringLiteral("-> M "), Mark), OnChip ? Blocks : 0);
            EXPECT_EQ(LogCount(QStringLiteral("-> R "), Mark), OnChip ? 0 : 2 * Blocks);
            // Nothing was lost to a full FIFO: the host held back on XOFF. Sending ahead, the
            // host runs into every "C" the chip is busy with.
            const std::string Traffic = Control("chip traffic");
            EXPECT_NE(Traffic.find(" overruns 0 "), std::string::npos) << Traffic;
            if (!E.LineByLine) {
                EXPECT_EQ(Traffic.find(" xoffs 0"), std::string::npos) << Traffic;
            }
            Wire[E.LineByLine ? 1 : 0] = Recorded(*FBench);
        }
        EXPECT_FALSE(Wire[0].first.empty());
        EXPECT_TRUE(Wire[0].first == Wire[1].first) << "host to chip differs";
        EXPECT_TRUE(Wire[0].second == Wire[1].second) << "chip to host differs";
    }
}

TEST_F(EnginesTest, ACompareThatFailsOnTheChipFailsTheItemAtItsBlock) {
    for (const Engine &E : Engines) {
        SCOPED_TRACE(E.Name);
        Control("chip reset");
        Control("chip fault weak-byte 2000");
        auto Item = Run(Params(4096, E.LineByLine, true));
        EXPECT_EQ(Item->State().FailedInfo(), QStringLiteral("Данные записаны некорректно"));
        // Blocks at 3072 and 2048 compared equal; the one at 1024 holds the weak byte.
        EXPECT_EQ(Item->State().ItemNumber(), 2);
        EXPECT_EQ(Item->State().ItemCount(), 4);
        EXPECT_FALSE(Item->Device().Connected());
    }
}

TEST_F(EnginesTest, FaultsInTheMiddleOfAnUpdate) {
    const std::size_t Size = 16 * 1024 - 300;
    const struct Case {
        std::string Fault;
        QString Failure; // empty: the update still succeeds
        QString Logged;  // a log text, and how often it shows
        int Times;
    } Cases[] = {
        // A corrupted line in the middle of a block: RESEND, then the block again.
        {"corrupt-rx", {}, QStringLiteral("<- RESEND"), 1},
        // An error code once: that command again, as line by line.
        {"rc 9 1", {}, QStringLiteral("ISP Error: 9, "), 1},
        // An error code that stays: the same message, whichever command meets it (logged at
        // the first attempt, and twice in the item's error line).
        {"rc 19 1000000", QStringLiteral("ISP Error: 19, Code read protection enabled"),
         QStringLiteral("ISP Error: 19, Code read protection enabled"), 3},
        // XOFF that never ends: the host's write or read runs out of time.
        {"xoff-stuck", QStringLiteral("нет связи"), {}, 0},
    };
    for (const Case &C : Cases) {
        for (const Engine &E : Engines) {
            for (const bool OnChip : {false, true}) {
                SCOPED_TRACE(C.Fault + ", " + E.Name + (OnChip ? ", on chip" : ", read back"));
                Control("chip fault clear");
                Control("chip reset");
                const TWriteFlashTaskParams P = Params(Size, E.LineByLine, OnChip);
                const qsizetype Mark = LogMark();
                // Some 40 commands in, a few blocks into the image.
                Control("chip fault after 40 " + C.Fault);
                auto Item = Run(P);
                EXPECT_EQ(Item->State().FailedInfo(), C.Failure);
                EXPECT_EQ(Item->State().Succeeded(), C.Failure.isEmpty());
                EXPECT_FALSE(Item->Device().Connected());
                if (!C.Logged.isEmpty()) {
                    EXPECT_EQ(LogCount(C.Logged, Mark), C.Times);
                }
                if (C.Failure.isEmpty()) {
                    EXPECT_EQ(FlashCompare(P), Equal(Size));
                    continue;
                }
                Control("chip fault clear");
                Control("chip reset");
                ExpectTheNextRunClean(P, Size);
            }
        }
    }
}

TEST_F(AdapterEnginesTest, CancelOrUnplugWhileLinesAreOnTheirWay) {
    const std::size_t Size = 4 * 1024;
    for (const Engine &E : Engines) {
        SCOPED_TRACE(E.Name);
        Control("chip reset");
        const TWriteFlashTaskParams P = Params(Size, E.LineByLine, true);
        // What was on its way when the update stopped still comes back: the port's usual pause
        // after closing lets it pass before the next run opens the port.
        auto Cancelled = RunAndMeddle(
            P, [](TWriteFlashWorkTask &Item) { Item.Cancel(); }, std::chrono::milliseconds(1000));
        EXPECT_EQ(Cancelled->State().FailedInfo(), QStringLiteral("Операция отменена"));
        EXPECT_TRUE(Cancelled->State().UserCancelled());
        EXPECT_FALSE(Cancelled->Device().Connected());
        ExpectTheNextRunClean(P, Size);

        auto Unplugged = RunAndMeddle(P, [&](TWriteFlashWorkTask &) { Control("unplug rs0"); });
        EXPECT_FALSE(Unplugged->State().Succeeded());
        EXPECT_FALSE(Unplugged->State().FailedInfo().isEmpty());
        EXPECT_FALSE(Unplugged->Device().Connected());
        Control("plug rs0");
        Control("chip reset");
        ExpectTheNextRunClean(P, Size);
    }
}

TEST_F(EnginesTest, SendingAheadNeverPutsDataBeforeItsCommandIsAnswered) {
    Control("chip reset");
    const qsizetype Mark = LogMark();
    auto Item = Run(Params(2048, false, true));
    ASSERT_TRUE(Item->State().Succeeded());
    // From each "W" sent to its return code (the line after its echo), no data line goes.
    bool Waiting = false, Echoed = false;
    int Writes = 0;
    for (const QString &Line : Log().mid(Mark).split(QStringLiteral("\r\n"))) {
        if (Line.contains(QLatin1String("TISPProtocol -> W "))) {
            Waiting = true;
            ++Writes;
        } else if (Line.contains(QLatin1String("TISPProtocol <- W "))) {
            Echoed = Waiting;
        } else if (Echoed && Line.contains(QLatin1String("TISPProtocol <- "))) {
            EXPECT_TRUE(Line.endsWith(QLatin1String("<- 0"))) << Line.toStdString();
            Waiting = Echoed = false;
        } else if (Line.contains(QLatin1String("TISPProtocol -> ["))) {
            EXPECT_FALSE(Waiting) << Line.toStdString();
        }
    }
    // Two per block, and the remap routine's.
    EXPECT_EQ(Writes, 2 * 2 + 1);
}
