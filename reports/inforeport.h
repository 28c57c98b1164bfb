#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

// One receipt printed on the device as its paper record: the information receipt (identity,
// firmware, voltages, SD card, UIN, clock offset) or the assembler's receipt, each ended by the
// thermal-head test, a feed and a cut. Built line by line, each line in font 1 or 2, and printed
// through the process-wide driver on the calling thread. One object per receipt.
class TInfoReport {
public:
    struct TLine {
        QString Text;
        int Font = 1;
    };

    TInfoReport();

    // Name and value on one line (true), or the value on lines of its own in font 2.
    bool Compact() const { return FCompact; }
    void SetCompact(bool Value) { FCompact = Value; }
    // The assembler's receipt of the fiscal-drive register check begins with the end of the
    // technological run; the task that prints it says so.
    void SetTechRunLine(bool Value) { FTechRunLine = Value; }
    // The lines of the receipt being printed; empty again once it is printed.
    const std::vector<TLine> &Lines() const { return FLines; }

    void PrintSmallReport();
    void PrintFamilyReport(const QString &Family);
    void PrintPatternWithFont(const QString &APattern, int AFont);
    void PrintThermalHeadTest();

    // The computer's clock; tests set it.
    std::function<QDateTime()> ComputerTime = [] { return QDateTime::currentDateTime(); };
    // The pause after each dot line of the head test (200 ms).
    int PatternPauseMs = 200;

private:
    enum class TAlign { Left, Center, Right };

    void Prepare();
    void AddText(const QString &Text, TAlign Align, int Font);
    void AddSeparator();
    void AddField(const QString &Name, const QString &Value);
    void AddTimeField(const QString &Name, const QDateTime &Moment);
    void AddFiscalDrive();
    void AddEklz(const QString &NumberLabel);
    void AddFirmware();
    void AddVoltages();
    void AddStorage();
    void AddClocks();
    void PrintLines();
    // The first result other than 0, or 0: a line wider than one frame goes in pieces.
    int PrintDots(const QByteArray &Dots, int Repeats);

    std::vector<TLine> FLines;
    bool FCompact = false;
    bool FTechRunLine = false;
    QString FDeviceName;
    bool FFiscalDrive = false;
    QString FMainName;   // "ФР", or "АСПД"
    QString FMemoryName; // "ФП", or "БНП"
    int W1 = 1;
    int W2 = 1;
};
