// The driver's device search on the bench's ports: found devices at their rates, the failure
// texts, stop, and the list of results.
#include "core/errors.h"
#include "driver/ferrunsearch.h"
#include "platform/portnames.h"
#include "serial/serialport.h"
#include "sim/bench.h"
#include "tests/driver/searchtesting.h"
#include "tests/support/printers.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

class FerrunSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bench = new sim::Bench(sim::BenchSetup::Parse(R"(
device fast fiscal-ostrel04
port rs0 rs232 fast
device slow fiscal-ostrel01 baud=2400
port rs1 rs232 slow
device erring fiscal-miniptk
port rs2 rs232 erring
device quiet printer-link
port rs3 rs232 quiet
)"),
                               sim::BenchOptions{QString(), /*Pacing=*/false});
        bench->Start();
        bench->Execute("erring error 252 55");
        bench->Execute("quiet fault silent");
    }
    static void TearDownTestSuite() {
        delete bench;
        bench = nullptr;
    }

    static int PortNumber(const std::string &Name) {
        return platform::SerialPortNumber(bench->PortPath(Name));
    }
    static sim::Bench *bench;
};

sim::Bench *FerrunSearch::bench = nullptr;

TEST_F(FerrunSearch, FindsEachDeviceAtItsRate) {
    const struct {
        const char *Port;
        int Baudrate;
        int DeviceID;
        const char *Text;
    } Cases[] = {
        {"rs0", 115200, 25, "115200, ПТК Ostrel-04"},
        // The last of the ten rates, after nine attempts that get no answer.
        {"rs1", 2400, 24, "2400, ПТК Ostrel-01"},
        // The device answers its metrics request with an error of its own.
        {"rs2", 115200, 0, "115200, : 55, Команда не поддерживается в данной реализации ККТ"},
    };
    // All ports at once, each search on its own thread.
    std::vector<std::shared_ptr<ISearchDevice>> Searches;
    for (const auto &Case : Cases) {
        Searches.push_back(TFerrunSearchDeviceFactory().Instance());
        StartSearch(*Searches.back(), PortNumber(Case.Port));
    }
    for (size_t Index = 0; Index < std::size(Cases); ++Index) {
        const auto &Case = Cases[Index];
        const TSearchState State = WaitFinished(*Searches[Index]);
        EXPECT_TRUE(State.Succeded) << Case.Port;
        EXPECT_EQ(State.Text, QString::fromUtf8(Case.Text)) << Case.Port;
        EXPECT_EQ(State.DeviceID, Case.DeviceID) << Case.Port;
        const TSearchParamsRec Found = Searches[Index]->GetParams();
        EXPECT_EQ(Found.PortNumber, PortNumber(Case.Port));
        EXPECT_EQ(Found.Baudrate, Case.Baudrate) << Case.Port;
        EXPECT_EQ(Found.Timeout, 1000);
    }
}

TEST_F(FerrunSearch, FailuresShowNotFoundOrThePortsOwnMessage) {
    // Another program holds rs0.
    TSerialPort Holder;
    Holder.SetPortName(bench->PortPath("rs0"));
    Holder.SetClosePause(0ms);
    Holder.Open();
    const struct {
        int PortNumber;
        const char *Text;
    } Cases[] = {
        {PortNumber("rs3"), "Не найдено"},
        {PortNumber("rs0"), "Невозможно открыть порт \"ttyBENCH0\""},
        {platform::FirstBenchPortNumber + 50, "Невозможно открыть порт \"ttyBENCH50\""},
    };
    for (const auto &Case : Cases) {
        TFerrunSearchDevice Search;
        StartSearch(Search, Case.PortNumber);
        const TSearchState State = WaitFinished(Search);
        EXPECT_FALSE(State.Succeded);
        EXPECT_EQ(State.Text, QString::fromUtf8(Case.Text));
    }
}

TEST_F(FerrunSearch, StopEndsTheSearchAtOnceAsCancelled) {
    TFerrunSearchDevice Search;
    StartSearch(Search, PortNumber("rs3"));
    while (Search.GetState().Text != QStringLiteral("Поиск: 230400"))
        std::this_thread::sleep_for(1ms);
    Search.Stop();
    // Stop has waited for the thread: the outcome is there without polling.
    const TSearchState State = Search.GetState();
    EXPECT_TRUE(State.Finished);
    EXPECT_FALSE(State.Succeded);
    EXPECT_EQ(State.Text, QStringLiteral("Поиск отменен"));

    // A new search starts afresh on the same object.
    StartSearch(Search, PortNumber("rs0"));
    EXPECT_TRUE(WaitFinished(Search).Succeded);
}

// A search whose every attempt ends in the given way; no real port fails like this.
class TFailingSearch : public TRateSearchDevice {
public:
    explicit TFailingSearch(std::function<void()> AFailure)
        : TRateSearchDevice(QStringLiteral("TFailingSearch"))
        , FFailure(std::move(AFailure)) {
        FBaudrates = {115200, 4800, 2400};
    }
    ~TFailingSearch() override { Stop(); }

    std::atomic<int> Attempts{0};

protected:
    QString Attempt(const TSearchParamsRec &, int, int &) override {
        ++Attempts;
        FFailure();
        return {};
    }

private:
    std::function<void()> FFailure;
};

TEST(RateSearch, OnlyAFailedAttemptTriesTheNextRateAndEveryFaultFinishesTheRow) {
    const struct {
        const char *Kind;
        std::function<void()> Failure;
        int Attempts;
        const char *Text;
    } Cases[] = {
        {"no answer", [] { throw Exception(QStringLiteral("Нет связи")); }, 3, "Не найдено"},
        {"a fault of the program", [] { throw std::runtime_error("vector::at"); }, 1, "vector::at"},
        {"memory", [] { throw std::bad_alloc(); }, 1, "std::bad_alloc"},
        {"not an exception", [] { throw 42; }, 1, "Неизвестная ошибка"},
    };
    for (const auto &Case : Cases) {
        TFailingSearch Search(Case.Failure);
        StartSearch(Search, platform::FirstBenchPortNumber + 60);
        const TSearchState State = WaitFinished(Search);
        EXPECT_FALSE(State.Succeded) << Case.Kind;
        EXPECT_EQ(State.Text, QString::fromUtf8(Case.Text)) << Case.Kind;
        EXPECT_EQ(Search.Attempts, Case.Attempts) << Case.Kind;
    }
}

TEST(SearchParamsList, FindsTheFirstResultOfAPort) {
    TSearchParamsList List;
    List.Add({301, 4800, 1000});
    List.Add({302, 115200, 1000});
    List.Add({301, 9600, 1000});
    ASSERT_NE(List.FindByPortNumber(301), nullptr);
    EXPECT_EQ(List.FindByPortNumber(301)->FParams.Baudrate, 4800);
    EXPECT_EQ(List.FindByPortNumber(302), List.Items(1));
    EXPECT_EQ(List.FindByPortNumber(303), nullptr);
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.FindByPortNumber(301), nullptr);
}

} // namespace
