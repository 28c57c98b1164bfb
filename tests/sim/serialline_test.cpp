// The line model of a bench port on a clock of the test's own: pacing, the adapter's packets and
// latency timer, the delay of the host's bytes and XON/XOFF.
#include "sim/serialline.h"
#include "sim/setup.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using sim::Clock;

class SerialLineTest : public ::testing::Test {
protected:
    SerialLineTest()
        : line([this] { return rate; }, [this] { return hostFlowControl; },
               [this] { return t0 + now; }) {}

    void Adapter(int latencyMs, int delayMs) {
        sim::AdapterConfig adapter;
        ASSERT_TRUE(adapter.SetOption("latency=" + std::to_string(latencyMs)));
        ASSERT_TRUE(adapter.SetOption("delay=" + std::to_string(delayMs)));
        line.SetAdapter(adapter);
    }
    // What reaches the host by the time.
    std::string HostGets(Clock::duration at) {
        now = at;
        std::string bytes(line.Ready(t0 + at));
        line.Written(bytes.size(), false);
        return bytes;
    }
    // The host's bytes the device has by the time, each with when it arrived; the device
    // answers "!" with the answer.
    std::vector<std::pair<char, Clock::duration>> DeviceGets(Clock::duration at) {
        now = at;
        std::vector<std::pair<char, Clock::duration>> got;
        line.DeliverToDevice(t0 + at, [&](char c) {
            got.emplace_back(c, line.Now() - t0);
            if (c == '!')
                line.FromDevice(answer);
        });
        return got;
    }
    // When n bytes sent back to back have crossed the line.
    Clock::duration Bytes(int n) const {
        return std::chrono::nanoseconds((10'000'000'000LL * n + rate - 1) / rate);
    }
    // The host's bytes cross one at a time, each taking this long.
    Clock::duration Byte() const { return Bytes(1); }

    int rate = 115200;
    bool hostFlowControl = false;
    std::string answer;
    Clock::duration now{};
    const Clock::time_point t0 = Clock::now();
    sim::SerialLine line;
};

TEST_F(SerialLineTest, WithoutAnAdapterAnAnswerArrivesWholeWhenItsLastByteHasCrossed) {
    rate = 9600;
    line.FromDevice("0123456789");
    EXPECT_EQ(line.NextWake(t0), t0 + Bytes(10));
    EXPECT_EQ(HostGets(Bytes(10) - 1us), "");
    EXPECT_EQ(HostGets(Bytes(10)), "0123456789");
    EXPECT_EQ(line.NextWake(t0 + Bytes(10)), Clock::time_point::max());
}

TEST_F(SerialLineTest, AnAdapterHoldsBytesUntilItsTimerRunsOutOrAPacketIsFull) {
    Adapter(16, 1);
    struct Step {
        Clock::duration At;
        std::size_t Bytes; // that reach the host just then, none just before
    };
    const struct Case {
        std::size_t Sent;
        std::vector<Step> Steps;
    } cases[] = {
        // A short answer waits for the timer of its first byte.
        {3, {{Bytes(1) + 16ms, 3}}},
        // A full packet goes when its last byte is across, the rest on its own timer.
        {100, {{Bytes(62), 62}, {Bytes(63) + 16ms, 38}}},
        // A stream goes packet by packet.
        {200, {{Bytes(62), 62}, {Bytes(124), 62}, {Bytes(186), 62}, {Bytes(187) + 16ms, 14}}},
    };
    for (const Case &c : cases) {
        line.Clear();
        now = {};
        line.FromDevice(std::string(c.Sent, 'x'));
        for (const Step &step : c.Steps) {
            EXPECT_EQ(line.NextWake(t0 + now), t0 + step.At) << c.Sent;
            EXPECT_EQ(HostGets(step.At - 1us), "") << c.Sent;
            EXPECT_EQ(HostGets(step.At).size(), step.Bytes) << c.Sent;
        }
    }
}

TEST_F(SerialLineTest, TheHostsBytesArriveAfterTheDelayAtTheLineRateAndTheAnswerFollowsThem) {
    Adapter(16, 1);
    line.FromHost("ab!", t0);
    answer = "A";
    EXPECT_EQ(line.NextWake(t0), t0 + 1ms + 3 * Byte());
    EXPECT_TRUE(DeviceGets(1ms + Byte() - 1us).empty());
    const auto got = DeviceGets(50ms);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(got[k].second, 1ms + static_cast<int>(k + 1) * Byte());
    // The answer to "!" starts on the line when "!" arrived, not when the bench got round to
    // it, and then waits for the adapter's timer.
    const Clock::duration crossed = 1ms + 4 * Byte();
    EXPECT_EQ(HostGets(crossed + 16ms - 1us), "");
    EXPECT_EQ(HostGets(crossed + 16ms), "A");
}

TEST_F(SerialLineTest, XoffStopsTheHostOnlyWhenItAskedForFlowControl) {
    for (const bool flowControl : {true, false}) {
        line.Clear();
        now = {};
        hostFlowControl = flowControl;
        line.FromHost("!abc", t0);
        answer = std::string(1, sim::SerialLine::XOff);
        // The device says XOFF as "!" arrives; the XOFF has crossed one byte later, while "a" is
        // on its way: the UART on the host's side stops after "a".
        const auto got = DeviceGets(10 * Byte());
        ASSERT_EQ(got.size(), flowControl ? 2u : 4u) << flowControl;
        EXPECT_EQ(HostGets(10 * Byte()), answer);
        if (!flowControl)
            continue;
        EXPECT_EQ(line.NextWake(t0 + now), Clock::time_point::max());
        // XON from the device at 20 byte times: "b" starts once it has crossed.
        now = 20 * Byte();
        line.FromDevice(std::string(1, sim::SerialLine::XOn));
        const Clock::duration xon = now + Byte();
        EXPECT_EQ(line.NextWake(t0 + now), t0 + xon);
        const auto rest = DeviceGets(40 * Byte());
        ASSERT_EQ(rest.size(), 2u);
        EXPECT_EQ(rest[0].first, 'b');
        EXPECT_EQ(rest[0].second, xon + Byte());
        EXPECT_EQ(rest[1].second, xon + 2 * Byte());
    }
}

TEST_F(SerialLineTest, PortOptionsInTheSetup) {
    const sim::BenchSetup setup = sim::BenchSetup::Parse("device c lpc-isp\n"
                                                         "port a rs232 c latency=4 Плата, USB\n"
                                                         "port b rs232 c delay=2\n"
                                                         "port d rs232 c Плата\n");
    EXPECT_EQ(setup.Ports[0].Adapter.Text(), "latency=4 delay=1");
    EXPECT_EQ(setup.Ports[0].Description, "Плата, USB");
    EXPECT_EQ(setup.Ports[1].Adapter.Text(), "latency=16 delay=2");
    EXPECT_EQ(setup.Ports[2].Adapter.Text(), "no adapter");
    EXPECT_EQ(setup.Ports[2].Description, "Плата");
    EXPECT_THROW(sim::BenchSetup::Parse("device c lpc-isp\nport a rs232 c latency=x\n"),
                 std::runtime_error);
}

} // namespace
