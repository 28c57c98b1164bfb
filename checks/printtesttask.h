#pragma once

#include "checks/driverworktask.h"

#include <random>

// The printer's test run: lines of random letters across the paper, ten shifts with one sale
// each on printers that keep their shifts in their own fiscal memory, the end lines, and three
// full and three partial cuts on printers with a cutter.
class TPrintTestWorkTask : public TDriverWorkTask {
public:
    TPrintTestWorkTask();

    // Test shifts of the last run: 10, or 0 on a model with a fiscal drive.
    int SessionCount = 0;

protected:
    void RunCheck() override;

private:
    void FeedAndCut();
    void PrintRandomLines();
    void RunShift(int Number);
    void PrintEndLines();
    void CutTests(const QString &Label, bool Partial);
    void PrintLabelAndCut(const QString &Text, int FeedLineCount, int StringQuantity, bool Partial);

    std::mt19937 FRandom{std::random_device{}()};
};
