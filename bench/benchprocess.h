#pragma once

// The virtual bench as a process of its own, so that a benchmark's CPU time is Kalibra's side
// alone: started with a setup in a private folder, reached through its control socket.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <string>

class TBenchProcess {
public:
    // Starts Program with the setup text and waits for its control socket; points
    // KALIBRA_BENCH_DIR at its folder.
    TBenchProcess(const QString &Program, const std::string &Setup, bool Pacing);
    // Tells the bench to quit and waits for it.
    ~TBenchProcess();
    TBenchProcess(const TBenchProcess &) = delete;
    TBenchProcess &operator=(const TBenchProcess &) = delete;

    bool Started() const { return FStarted; }
    // One control command and its reply line.
    std::string Control(const std::string &Line) const;
    // A file of the benchmark's own beside the bench's folder.
    QString FilePath(const QString &Name) const { return FDir.filePath(Name); }

private:
    QTemporaryDir FDir;
    QString FControlPath;
    QProcess FProcess;
    bool FStarted = false;
};
