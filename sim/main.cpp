// kalibra-bench: runs a virtual bench until interrupted or told "quit" on its control socket.
#include "platform/benchio.h"
#include "sim/bench.h"
#include "sim/lpc/heximage.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <iostream>

namespace {

void Usage() {
    std::cout << "usage: kalibra-bench [--setup FILE] [--folder DIR] [--no-pacing]\n"
                 "                     [--firmware DIR] [--hands-free] [--print-setup] [--kinds]\n"
                 "Runs the bench of FILE (default: the built-in setup) with its ports in DIR\n"
                 "(default: $KALIBRA_BENCH_DIR, else $XDG_RUNTIME_DIR/kalibra-bench).\n"
                 "--firmware writes firmware files for the demo's updates into DIR first.\n"
                 "--hands-free: the devices act by themselves where the operator's hands\n"
                 "would be needed (sensors, jumpers, network), for a demo.\n";
}

// Firmware to try the updates with: an image for the main board's LPC1778 and one for the
// fiscal memory's LPC1114/302, valid user code for the chips' boot ROMs.
void WriteDemoFirmware(const QString &folder) {
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create " + folder.toStdString());
    const QDir dir(folder);
    const struct {
        const char *Name;
        std::size_t Size;
    } files[] = {{"board.hex", 32 * 1024}, {"fm.hex", 16 * 1024}};
    for (const auto &file : files) {
        const std::string path = dir.filePath(QLatin1String(file.Name)).toStdString();
        sim::lpc::WriteHexImage(path, sim::lpc::RandomUserImage(file.Size, 1));
        std::cout << "firmware: " << path << "\n";
    }
}

} // namespace

int main(int argc, char **argv) {
    QString setupFile;
    QString firmwareFolder;
    sim::BenchOptions options;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--setup") == 0 && hasValue) {
            setupFile = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--folder") == 0 && hasValue) {
            options.Folder = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--firmware") == 0 && hasValue) {
            firmwareFolder = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-pacing") == 0) {
            options.Pacing = false;
        } else if (std::strcmp(argv[i], "--hands-free") == 0) {
            options.HandsFree = sim::DefaultHandsMoment;
        } else if (std::strcmp(argv[i], "--print-setup") == 0) {
            std::cout << sim::BenchSetup::DefaultText();
            return 0;
        } else if (std::strcmp(argv[i], "--kinds") == 0) {
            for (const auto &[kind, summary] : sim::DefaultRegistry().Kinds())
                std::cout << kind << ": " << summary << "\n";
            return 0;
        } else {
            Usage();
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    try {
        if (!firmwareFolder.isEmpty())
            WriteDemoFirmware(firmwareFolder);
        sim::BenchSetup setup = sim::BenchSetup::Default();
        if (!setupFile.isEmpty()) {
            QFile file(setupFile);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(setupFile.toStdString() + ": " +
                                         file.errorString().toStdString());
            setup = sim::BenchSetup::Parse(file.readAll().toStdString());
        }
        platform::BlockTerminationSignals();
        sim::Bench bench(std::move(setup), options);
        bench.Start();
        for (const sim::BenchPort &port : bench.Ports()) {
            const std::string where = port.Path.isEmpty()
                                          ? port.Address + ":" + std::to_string(port.TcpPort)
                                          : port.Path.toStdString();
            std::cout << where << "  " << port.Kind << "  " << port.Device << ": "
                      << port.Description << "\n";
        }
        std::cout << "control: " << bench.ControlPath().toStdString() << std::endl;
        while (!bench.QuitRequested() &&
               !platform::WaitForTerminationSignal(std::chrono::milliseconds{200})) {
        }
        bench.Stop();
    } catch (const std::exception &e) {
        std::cerr << "kalibra-bench: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
