// Benchmark of the device search through the driver: fiscal devices at different rates and
// empty ports on a paced bench of its own, every port searched at once.
//
// 1. The search objects alone, polled every millisecond: when each device is found, when the
//    round ends, and how that compares with the slowest port's own lower bound.
// 2. One empty port alone: one port's worst case, for the parallel round to be measured by.
// 3. The search page in a running event loop: its round, and the longest the UI thread went
//    without serving a 5 ms timer.
#include "bench/benchprocess.h"
#include "driver/ferrunsearch.h"
#include "driver/searchpage.h"
#include "platform/portnames.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct TPortDevice {
    const char *Kind;
    int Baud; // 0: the port stays empty
};

// Sixteen ports: ten devices, one of them only at 2400 (the last rate tried), six empty.
const TPortDevice Ports[] = {
    {"fiscal-ostrel04", 115200},
    {"fiscal-zarnikfrptk", 115200},
    {"fiscal-ostrel01", 4800},
    {"fiscal-tm40k", 230400},
    {"fiscal-solant", 460800},
    {"fiscal-miniptk", 57600},
    {"fiscal-ostrel03", 19200},
    {"fiscal-ostrel02", 9600},
    {"fiscal-tc40md", 38400},
    {"fiscal-miradan01k", 2400},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
};

constexpr int AttemptTimeoutMs = 400;

std::string Setup(int Count) {
    std::string Text;
    for (int i = 0; i < Count; ++i) {
        const std::string Name = "d" + std::to_string(i);
        const TPortDevice &Device = Ports[i % std::size(Ports)];
        // An empty port: a chip running its user code says nothing.
        if (Device.Kind == nullptr)
            Text += "device " + Name + " lpc-isp part=655966023 jumper=off\n";
        else
            Text += "device " + Name + " " + Device.Kind + " baud=" + std::to_string(Device.Baud) +
                    "\n";
        Text += "port rs" + std::to_string(i) + " rs232 " + Name + "\n";
    }
    return Text;
}

double Seconds(const QElapsedTimer &Timer) {
    return static_cast<double>(Timer.nsecsElapsed()) / 1e9;
}

struct TObjectsResult {
    std::vector<double> FoundAt; // -1: not found
    std::vector<QString> Texts;
    double Round = 0;
};

// The search objects of the ports, all at once, their states read every millisecond.
TObjectsResult SearchObjects(int First, int Count) {
    std::vector<ISearchDevicePtr> Searches;
    TObjectsResult Result;
    Result.FoundAt.assign(static_cast<std::size_t>(Count), -1);
    Result.Texts.resize(static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i) {
        Searches.push_back(TFerrunSearchDeviceFactory().Instance());
        TSearchParamsRec Params;
        Params.PortNumber = platform::FirstBenchPortNumber + First + i;
        Params.Timeout = 1000;
        Searches.back()->SetParams(Params);
    }
    QElapsedTimer Timer;
    Timer.start();
    for (const ISearchDevicePtr &Search : Searches)
        Search->Search();
    for (bool Running = true; Running;) {
        Running = false;
        for (std::size_t i = 0; i < Searches.size(); ++i) {
            const TSearchState State = Searches[i]->GetState();
            Running = Running || !State.Finished;
            if (State.Finished && Result.Texts[i].isEmpty()) {
                Result.Texts[i] = State.Text;
                if (State.Succeded)
                    Result.FoundAt[i] = Seconds(Timer);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Result.Round = Seconds(Timer);
    return Result;
}

struct TPageResult {
    double Round = 0;
    double LongestGapMs = 0;
    double LongestTickMs = 0;
    int Found = 0;
};

// The longest wait of a 5 ms timer while the event loop has nothing else to do: what the
// machine itself adds to the UI's waits.
double IdleLongestGapMs(std::chrono::milliseconds Length) {
    double Longest = 0;
    QElapsedTimer Gap;
    QTimer Beat;
    Beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Beat, &QTimer::timeout, [&] {
        Longest = std::max(Longest, static_cast<double>(Gap.nsecsElapsed()) / 1e6);
        Gap.restart();
    });
    QElapsedTimer Timer;
    Timer.start();
    Gap.start();
    Beat.start(5);
    while (Timer.elapsed() < Length.count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return Longest;
}

// Notes when a timer's event arrives, before the timer's slots run.
class TTickWatch : public QObject {
public:
    QElapsedTimer Since;

protected:
    bool eventFilter(QObject *, QEvent *Event) override {
        if (Event->type() == QEvent::Timer)
            Since.restart();
        return false;
    }
};

// The page's round in a running event loop, with a 5 ms timer that notes its longest wait.
TPageResult SearchPage() {
    TfmSearchDevice Page;
    Page.SetSearchClass(std::make_shared<TFerrunSearchDeviceFactory>());
    TPageResult Result;
    QElapsedTimer Timer;
    Timer.start();
    QElapsedTimer Gap;
    QTimer Beat;
    Beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Beat, &QTimer::timeout, [&] {
        Result.LongestGapMs =
            std::max(Result.LongestGapMs, static_cast<double>(Gap.nsecsElapsed()) / 1e6);
        Gap.restart();
    });
    // The page's own work on the UI thread: from its timer's event to the end of its tick.
    auto *Poll = Page.findChild<QTimer *>(QStringLiteral("Timer"));
    TTickWatch Watch;
    Poll->installEventFilter(&Watch);
    QObject::connect(Poll, &QTimer::timeout, [&] {
        Result.LongestTickMs =
            std::max(Result.LongestTickMs, static_cast<double>(Watch.Since.nsecsElapsed()) / 1e6);
    });
    Page.Run();
    Gap.start();
    Beat.start(5);
    while (Page.Searching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Result.Round = Seconds(Timer);
    auto *Rows = Page.findChild<QTreeWidget *>();
    for (int i = 0; i < Rows->topLevelItemCount(); ++i)
        Result.Found += Rows->topLevelItem(i)->text(3).contains(QLatin1Char(',')) ? 1 : 0;
    return Result;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the bench's ports: the machine's own lines are left alone.
    qputenv("KALIBRA_BENCH_ONLY", "1");
    QApplication App(argc, argv);
    int Count = static_cast<int>(std::size(Ports));
    bool Pacing = true;
    QString BenchProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/kalibra-bench");
    for (int i = 1; i < argc; ++i) {
        const bool Value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--ports") && Value)
            Count = std::max(1, std::stoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-pacing"))
            Pacing = false;
        else if (!std::strcmp(argv[i], "--bench") && Value)
            BenchProgram = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(
                stderr,
                "usage: kalibra-bench-search [--ports N] [--no-pacing] [--bench PROGRAM]\n");
            return 2;
        }
    }
    // The ports of the round, then one empty port of its own.
    const TBenchProcess Bench(BenchProgram,
                              Setup(Count) +
                                  "device alone lpc-isp part=655966023 jumper=off\n"
                                  "port rs" +
                                  std::to_string(Count) + " rs232 alone\n",
                              Pacing);
    if (!Bench.Started())
        return 2;

    const TObjectsResult Alone = SearchObjects(Count, 1);
    const TObjectsResult Round = SearchObjects(0, Count);
    // A port's own lower bound: its attempts that get no answer (the rates before its
    // device's, or all ten) times the attempt time-out; the round's is the largest.
    double Bound = 0;
    const std::vector<int> Rates = TFerrunSearchDevice().GetBaudrates();
    for (int i = 0; i < Count; ++i) {
        const TPortDevice &Device = Ports[i % std::size(Ports)];
        const auto At = std::find(Rates.begin(), Rates.end(), Device.Baud);
        const auto Attempts =
            Device.Kind && At != Rates.end() ? At - Rates.begin() : static_cast<long>(Rates.size());
        Bound = std::max(Bound, static_cast<double>(Attempts) * AttemptTimeoutMs / 1000.0);
    }

    int Failures = 0;
    std::printf("| port | device | rate | found after s | text |\n|---|---|---|---|---|\n");
    for (int i = 0; i < Count; ++i) {
        const TPortDevice &Device = Ports[i % std::size(Ports)];
        const double At = Round.FoundAt[static_cast<std::size_t>(i)];
        std::printf("| %d | %s | %s | %s | %s |\n", i, Device.Kind ? Device.Kind : "(empty)",
                    Device.Kind ? std::to_string(Device.Baud).c_str() : "",
                    At < 0 ? "" : QString::number(At, 'f', 2).toUtf8().constData(),
                    Round.Texts[static_cast<std::size_t>(i)].toUtf8().constData());
        if ((At >= 0) != (Device.Kind != nullptr))
            ++Failures;
    }
    // The page counts the port of its own too: it lists every port.
    const TPageResult Page = SearchPage();
    const double Idle =
        IdleLongestGapMs(std::chrono::milliseconds(static_cast<long>(Page.Round * 1000)));
    std::printf(
        "\n| ports | pacing | round s | slowest port's bound s | ratio | one port alone s | "
        "round / alone | page round s | longest page tick ms | longest UI wait ms | idle: longest "
        "wait ms | found on the page |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::printf("| %d | %s | %.2f | %.2f | %.3f | %.2f | %.3f | %.2f | %.1f | %.1f | %.1f | %d |\n",
                Count, Pacing ? "on" : "off", Round.Round, Bound, Round.Round / Bound, Alone.Round,
                Round.Round / Alone.Round, Page.Round, Page.LongestTickMs, Page.LongestGapMs, Idle,
                Page.Found);
    return Failures == 0 ? 0 : 1;
}
