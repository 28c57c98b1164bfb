// The bootloader searches on the bench's ports: the processors each accepts, the port's own
// message, and a stop while the bootloader is awaited.
#include "isp/ispsearch.h"
#include "platform/portnames.h"
#include "tests/driver/searchtesting.h"
#include "tests/isp/benchfixture.h"
#include "tests/support/printers.h"

#include <thread>

using namespace std::chrono_literals;

namespace {

class ISPSearchTest : public IspBench {
protected:
    void SetUp() override {
        IspBench::SetUp();
        qputenv("KALIBRA_BENCH_DIR", FBench->Folder().toLocal8Bit());
    }
    std::string_view SetupText() const override {
        return R"(
device board lpc-isp part=655966023
device fm lpc-isp part=131106
device quiet lpc-isp part=131106 jumper=off
port rs0 rs232 board
port rs1 rs232 fm
port rs2 rs232 quiet
)";
    }
};

TEST_F(ISPSearchTest, EachSearchAcceptsItsOwnProcessors) {
    const struct {
        bool MainBoard;
        int Port;
        bool Found;
        int Baudrate;
        const char *Text;
    } Cases[] = {
        {true, 0, true, 57600, "57600, Системная плата (NXP LPC1778)"},
        {false, 1, true, 115200, "115200, Фискальная память (NXP LPC1112/203)"},
        // The fiscal memory's chip answers the main board's search with a part ID it refuses.
        {true, 1, false, 0, "Не найдено"},
        {false, 0, false, 0, "Не найдено"},
    };
    for (const auto &Case : Cases) {
        const ISearchDevicePtr Search = Case.MainBoard ? TFRISPSearchDeviceFactory().Instance()
                                                       : TFMISPSearchDeviceFactory().Instance();
        StartSearch(*Search, platform::FirstBenchPortNumber + Case.Port);
        const TSearchState State = WaitFinished(*Search);
        EXPECT_EQ(State.Succeded, Case.Found) << Case.Text;
        EXPECT_EQ(State.Text, QString::fromUtf8(Case.Text));
        EXPECT_EQ(State.DeviceID, 0);
        if (Case.Found) {
            EXPECT_EQ(Search->GetParams().Baudrate, Case.Baudrate);
        }
    }
}

TEST_F(ISPSearchTest, APortHeldByAnotherProgramShowsThePortsOwnMessage) {
    TSerialPort Holder;
    Holder.SetPortName(FBench->PortPath("rs1"));
    Holder.SetClosePause(0ms);
    Holder.Open();
    TFMISPSearchDevice Search;
    StartSearch(Search, platform::FirstBenchPortNumber + 1);
    const TSearchState State = WaitFinished(Search);
    EXPECT_FALSE(State.Succeded);
    EXPECT_EQ(State.Text, QStringLiteral("Невозможно открыть порт \"ttyBENCH1\""));
}

TEST_F(ISPSearchTest, StopWhileWaitingForTheBootloaderCancelsThePort) {
    TFMISPSearchDevice Search;
    StartSearch(Search, platform::FirstBenchPortNumber + 2);
    while (LogCount(QStringLiteral("-> ?")) == 0)
        std::this_thread::sleep_for(1ms);
    Search.Stop();
    const TSearchState State = Search.GetState();
    EXPECT_TRUE(State.Finished);
    EXPECT_FALSE(State.Succeded);
    EXPECT_EQ(State.Text, QStringLiteral("Операция отменена"));
    // Stop has waited for the port to be let go: it opens at once.
    TSerialPort Next;
    Next.SetPortName(FBench->PortPath("rs2"));
    Next.SetClosePause(0ms);
    EXPECT_NO_THROW(Next.Open());
}

} // namespace
