// Benchmark of a firmware update through the virtual bench: one or more LPC bootloaders on
// paced pseudo-terminals, behind a USB serial adapter if asked, one flash work item per port,
// all at once; or Debian's lpc21isp on the same ports as the outside reference. Prints one table
// row.
#include "bench/benchprocess.h"
#include "isp/writeflashtask.h"
#include "platform/portnames.h"
#include "sim/lpc/heximage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

enum class Engine { Pipelined, LineByLine, Lpc21isp };

struct Options {
    std::uint32_t PartId = 655966023;
    std::size_t Size = 512 * 1024 - 256;
    int Baud = 57600;
    int Ports = 1;
    bool Pacing = true;
    int Latency = 0; // ms of the adapter's latency timer; 0: no adapter
    Engine Kind = Engine::Pipelined;
    bool VerifyOnChip = false;
};

const char *EngineName(Engine Kind) {
    switch (Kind) {
    case Engine::Pipelined:
        return "pipelined";
    case Engine::LineByLine:
        return "line by line";
    case Engine::Lpc21isp:
        return "lpc21isp -verify";
    }
    return "";
}

// User and system time of this process, or of its finished children.
double CpuSeconds(int Who) {
    rusage Usage{};
    getrusage(Who, &Usage);
    return static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

long PeakMiB(int Who) {
    rusage Usage{};
    getrusage(Who, &Usage);
    return Usage.ru_maxrss / 1024;
}

// Runs the system's update on every port at once; returns the ports that failed.
int RunWorkItems(const Options &O, const QString &Hex) {
    std::vector<std::shared_ptr<TWriteFlashWorkTask>> Items;
    for (int i = 0; i < O.Ports; ++i) {
        TWriteFlashTaskParams P;
        P.ProcessorType = O.PartId == 655966023 ? 0 : 1;
        P.PortNumber = platform::FirstBenchPortNumber + i;
        P.Baudrate = O.Baud;
        P.Timeout = 1000;
        P.FileName = Hex;
        P.VerifyOnChip = O.VerifyOnChip;
        P.LineByLine = O.Kind == Engine::LineByLine;
        Items.push_back(NewWorkItem<TWriteFlashWorkTask>(P));
    }
    for (auto &Item : Items)
        Item->Execute();
    // Sleeps until an event comes (an item's completion is one), so that the waiting costs
    // this process no CPU; the timer only bounds a wait that no event would end.
    QTimer Watchdog;
    Watchdog.start(1000);
    int Failures = 0;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        while (!Items[i]->State().Completed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Items[i]->WaitForThread();
        if (!Items[i]->State().Succeeded()) {
            ++Failures;
            std::fprintf(stderr, "port %zu: %s\n", i,
                         Items[i]->State().FailedInfo().toUtf8().constData());
        }
    }
    return Failures;
}

// Runs lpc21isp on every port at once; returns the ports where it did not succeed.
int RunLpc21isp(const Options &O, const QString &Hex, const QString &Folder) {
    const QString Tool = QStandardPaths::findExecutable(QStringLiteral("lpc21isp"));
    if (Tool.isEmpty()) {
        std::fprintf(stderr, "lpc21isp is not installed\n");
        return O.Ports;
    }
    std::vector<std::unique_ptr<QProcess>> Tools;
    for (int i = 0; i < O.Ports; ++i) {
        auto Process = std::make_unique<QProcess>();
        Process->setProcessChannelMode(QProcess::MergedChannels);
        Process->start(Tool, {QStringLiteral("-verify"), QStringLiteral("-donotstart"), Hex,
                              Folder + QStringLiteral("/") + platform::BenchPortName(i),
                              QString::number(O.Baud), QStringLiteral("12000")});
        Tools.push_back(std::move(Process));
    }
    int Failures = 0;
    for (std::size_t i = 0; i < Tools.size(); ++i) {
        Tools[i]->waitForFinished(-1);
        const QByteArray Output = Tools[i]->readAll();
        if (Tools[i]->exitCode() != 0 || !Output.contains("Verified correct")) {
            ++Failures;
            const QList<QByteArray> Lines = Output.trimmed().split('\n');
            std::fprintf(stderr, "port %zu: lpc21isp exit %d: %s\n", i, Tools[i]->exitCode(),
                         Lines.isEmpty() ? "" : Lines.back().constData());
        }
    }
    return Failures;
}

int Run(const Options &O, const QString &BenchProgram) {
    std::string Setup;
    for (int i = 0; i < O.Ports; ++i)
        Setup += "device chip" + std::to_string(i) + " lpc-isp part=" + std::to_string(O.PartId) +
                 " baud=" + std::to_string(O.Baud) + "\nport rs" + std::to_string(i) +
                 " rs232 chip" + std::to_string(i) +
                 (O.Latency > 0 ? " latency=" + std::to_string(O.Latency) : std::string()) + "\n";
    const TBenchProcess Bench(BenchProgram, Setup, O.Pacing);
    if (!Bench.Started())
        return 2;

    const std::string Image = sim::lpc::RandomUserImage(O.Size, 7);
    const QString Hex = Bench.FilePath(QStringLiteral("image.hex"));
    sim::lpc::WriteHexImage(Hex.toStdString(), Image);

    const bool Reference = O.Kind == Engine::Lpc21isp;
    const int Who = Reference ? RUSAGE_CHILDREN : RUSAGE_SELF;
    const double Cpu0 = CpuSeconds(Who);
    QElapsedTimer Wall;
    Wall.start();
    int Failures = Reference ? RunLpc21isp(O, Hex, Bench.FilePath(QStringLiteral("bench")))
                             : RunWorkItems(O, Hex);
    const double Seconds = static_cast<double>(Wall.nsecsElapsed()) / 1e9;
    const double Cpu = CpuSeconds(Who) - Cpu0;

    unsigned long long In = 0, Out = 0;
    for (int i = 0; i < O.Ports; ++i) {
        const std::string Chip = "chip" + std::to_string(i);
        const std::string Compare = Bench.Control(Chip + " flash-compare " + Hex.toStdString());
        if (Compare.rfind("equal", 0) != 0) {
            ++Failures;
            std::fprintf(stderr, "port %d: %s\n", i, Compare.c_str());
        }
        unsigned long long A = 0, B = 0;
        std::sscanf(Bench.Control(Chip + " traffic").c_str(), "in %llu out %llu", &A, &B);
        In = std::max(In, A);
        Out = std::max(Out, B);
    }
    const double Wire = static_cast<double>(std::max(In, Out)) * 10.0 / O.Baud;
    std::printf("| %u | %zu | %d | %d | %d | %s | %s | %.1f | %.1f | %.3f | %.2f (%.1f %%) | %ld | "
                "%llu / %llu | %s |\n",
                O.PartId, O.Size, O.Baud, O.Ports, O.Latency, EngineName(O.Kind),
                Reference ? "per sector" : (O.VerifyOnChip ? "on chip" : "read back"), Seconds,
                Wire, Wire > 0 ? Seconds / Wire : 0.0, Cpu,
                Seconds > 0 ? 100.0 * Cpu / Seconds : 0.0, PeakMiB(Who), In, Out,
                Failures == 0 ? (O.Pacing ? "ok" : "ok, no pacing") : "FAILED");
    return Failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication App(argc, argv);
    Options O;
    QString BenchProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/kalibra-bench");
    for (int i = 1; i < argc; ++i) {
        const bool Value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--part") && Value)
            O.PartId = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        else if (!std::strcmp(argv[i], "--size") && Value)
            O.Size = std::stoul(argv[++i]);
        else if (!std::strcmp(argv[i], "--baud") && Value)
            O.Baud = std::stoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--ports") && Value)
            O.Ports = std::stoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--latency") && Value)
            O.Latency = std::stoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--line-by-line"))
            O.Kind = Engine::LineByLine;
        else if (!std::strcmp(argv[i], "--lpc21isp"))
            O.Kind = Engine::Lpc21isp;
        else if (!std::strcmp(argv[i], "--verify-on-chip"))
            O.VerifyOnChip = true;
        else if (!std::strcmp(argv[i], "--no-pacing"))
            O.Pacing = false;
        else if (!std::strcmp(argv[i], "--bench") && Value)
            BenchProgram = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: kalibra-bench-ispflash [--part ID] [--size BYTES] [--baud RATE]\n"
                         "         [--ports N] [--latency MS] [--line-by-line | --lpc21isp]\n"
                         "         [--verify-on-chip] [--no-pacing] [--bench PROGRAM]\n");
            return 2;
        }
    }
    return Run(O, BenchProgram);
}
