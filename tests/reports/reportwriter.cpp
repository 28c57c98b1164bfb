// A second copy of the program as far as the records go, for the tests that start real
// processes:
//   write <folder> <operator> <tag> <lines> <rows>  lines of the text report and rows of the
//                                                 workbook, interleaved; exit 1 on any error
//   loop <folder> <operator> <tag>                a line and a row at a time until killed,
//                                                 printing "begin N" before row N and "end N"
//                                                 once it is saved
//   hold <milliseconds>                           holds the lock that long ("held" when it has it)
#include "core/appparams.h"
#include "core/errors.h"
#include "reports/logreport.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Generous: the other copy may be running under a sanitizer on a loaded machine.
constexpr auto LockTimeout = 60s;

TSerialRecord Row(const QString &Tag, int Number) {
    return {QDateTime(), QStringLiteral("ККТ ЗАРНИК-Ф"), Tag + QString::number(Number),
            QStringLiteral("9999078900001234"), QStringLiteral("-")};
}

int Write(TLogReport &Report, const QString &Tag, int Lines, int Rows) {
    int RowsDone = 0;
    for (int Line = 0; Line < Lines || RowsDone < Rows; ++Line) {
        if (Line < Lines)
            Report.AddLine(QStringLiteral("%1 строка %2").arg(Tag).arg(Line));
        // Rows spread evenly among the lines.
        while (RowsDone < Rows && (Line >= Lines || RowsDone * Lines <= Line * Rows))
            Report.AddLineXLS(Row(Tag, RowsDone++));
    }
    return 0;
}

int Loop(TLogReport &Report, const QString &Tag) {
    for (int Number = 0;; ++Number) {
        Report.AddLine(QStringLiteral("%1 строка %2").arg(Tag).arg(Number));
        std::printf("begin %d\n", Number);
        std::fflush(stdout);
        Report.AddLineXLS(Row(Tag, Number));
        std::printf("end %d\n", Number);
        std::fflush(stdout);
    }
}

int Hold(int Milliseconds) {
    TMutex Lock(QStringLiteral("KalibraLogReport"));
    if (!Lock.Lock(LockTimeout))
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
    Lock.Unlock();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication App(argc, argv);
    const QStringList Args = App.arguments().mid(1);
    try {
        if (Args.size() == 2 && Args[0] == QStringLiteral("hold"))
            return Hold(Args[1].toInt());
        if (Args.size() < 4)
            return 2;
        AppParams().SetUserName(Args[2]);
        TLogReport Report;
        Report.SetFilePath(Args[1]);
        Report.SetLockTimeout(LockTimeout);
        if (Args[0] == QStringLiteral("write") && Args.size() == 6)
            return Write(Report, Args[3], Args[4].toInt(), Args[5].toInt());
        if (Args[0] == QStringLiteral("loop"))
            return Loop(Report, Args[3]);
    } catch (const Exception &E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
    return 2;
}
