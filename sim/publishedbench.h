#pragma once

// A bench whose ports the program's own port list finds: started in a temporary folder that
// KALIBRA_BENCH_DIR points at, and stopped with the folder removed. For tests and tools that
// run the bench in their own process; pacing is off unless asked for.
#include "sim/bench.h"

#include <QTemporaryDir>
#include <string_view>

namespace sim {

class PublishedBench {
public:
    explicit PublishedBench(BenchSetup setup, bool pacing = false)
        : FBench(std::move(setup), Options(FFolder, pacing)) {
        qputenv("KALIBRA_BENCH_DIR", FFolder.path().toUtf8());
        FBench.Start();
    }
    explicit PublishedBench(std::string_view setup)
        : PublishedBench(BenchSetup::Parse(setup)) {}
    ~PublishedBench() {
        FBench.Stop();
        qunsetenv("KALIBRA_BENCH_DIR");
    }
    PublishedBench(const PublishedBench &) = delete;
    PublishedBench &operator=(const PublishedBench &) = delete;

    sim::Bench &Bench() { return FBench; }

private:
    static BenchOptions Options(const QTemporaryDir &folder, bool pacing) {
        BenchOptions result;
        result.Folder = folder.path();
        result.Pacing = pacing;
        return result;
    }

    QTemporaryDir FFolder;
    sim::Bench FBench;
};

} // namespace sim
