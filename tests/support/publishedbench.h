#pragma once

// A bench whose ports the program's own port list finds: started in a temporary folder that
// KALIBRA_BENCH_DIR points at, with pacing off, and stopped with the folder removed.
#include "sim/bench.h"

#include <QTemporaryDir>
#include <string_view>

class TPublishedBench {
public:
    explicit TPublishedBench(std::string_view Setup)
        : FBench(sim::BenchSetup::Parse(Setup), Options(FFolder)) {
        qputenv("KALIBRA_BENCH_DIR", FFolder.path().toUtf8());
        FBench.Start();
    }
    ~TPublishedBench() {
        FBench.Stop();
        qunsetenv("KALIBRA_BENCH_DIR");
    }
    TPublishedBench(const TPublishedBench &) = delete;
    TPublishedBench &operator=(const TPublishedBench &) = delete;

    sim::Bench &Bench() { return FBench; }

private:
    static sim::BenchOptions Options(const QTemporaryDir &Folder) {
        sim::BenchOptions Result;
        Result.Folder = Folder.path();
        Result.Pacing = false;
        return Result;
    }

    QTemporaryDir FFolder;
    sim::Bench FBench;
};
