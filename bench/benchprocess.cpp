#include "bench/benchprocess.h"

#include <QFile>
#include <QLocalSocket>
#include <QThread>

TBenchProcess::TBenchProcess(const QString &Program, const std::string &Setup, bool Pacing) {
    const QString Folder = FDir.filePath(QStringLiteral("bench"));
    const QString SetupFile = FDir.filePath(QStringLiteral("setup.txt"));
    QFile File(SetupFile);
    if (!File.open(QIODevice::WriteOnly) ||
        File.write(Setup.c_str()) != static_cast<qint64>(Setup.size()))
        return;
    File.close();
    QStringList Args{QStringLiteral("--setup"), SetupFile, QStringLiteral("--folder"), Folder};
    if (!Pacing)
        Args << QStringLiteral("--no-pacing");
    FProcess.start(Program, Args);
    FControlPath = Folder + QStringLiteral("/control");
    for (int i = 0; i < 100 && !QFile::exists(FControlPath); ++i)
        QThread::msleep(50);
    FStarted = QFile::exists(FControlPath);
    qputenv("KALIBRA_BENCH_DIR", Folder.toLocal8Bit());
}

TBenchProcess::~TBenchProcess() {
    if (FStarted)
        Control("quit");
    if (!FProcess.waitForFinished(5000))
        FProcess.kill();
    FProcess.waitForFinished(1000);
}

std::string TBenchProcess::Control(const std::string &Line) const {
    QLocalSocket Socket;
    Socket.connectToServer(FControlPath);
    if (!Socket.waitForConnected(5000))
        return "no control socket";
    Socket.write((Line + "\n").c_str());
    Socket.waitForBytesWritten(5000);
    while (!Socket.canReadLine() && Socket.waitForReadyRead(5000)) {
    }
    return Socket.readLine().trimmed().toStdString();
}
