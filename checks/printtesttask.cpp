#include "checks/printtesttask.h"

#include "checks/devicetest.h"
#include "driver/fiscaldriver.h"

namespace {

constexpr int TestShifts = 10;
constexpr int TextLines = 15;
constexpr int CutTestCount = 3;
constexpr int FeedLines = 8;

} // namespace

TPrintTestWorkTask::TPrintTestWorkTask()
    : TDriverWorkTask(QStringLiteral("TPrintTestWorkTask")) {}

void TPrintTestWorkTask::RunCheck() {
    SessionCount = IsFiscalDriveModel() ? 0 : TestShifts;
    State().Reset();
    FiscalDriver()->Disconnect();
    FiscalDriver()->ResetECR();
    DeviceTest().ReadModelParams();
    const bool Cutter = DeviceTest().FModel.CapCutter;
    State().Start(SessionCount + 2 + TextLines + (Cutter ? 2 * CutTestCount : 0));
    CheckStop();

    State().SetText(QStringLiteral("ТЕСТОВЫЙ ПРОГОН"));
    if (!DeviceTest().IsCutterEnabled())
        FeedAndCut();
    State().SetText(QStringLiteral("Печать текста"));
    if (!DeviceTest().IsCutterEnabled())
        PrintRandomLines();
    State().StepProgress(1);

    for (int Number = 1; Number <= SessionCount; ++Number)
        RunShift(Number);
    PrintEndLines();

    if (Cutter) {
        State().SetText(QStringLiteral("Полная отрезка"));
        CutTests(QStringLiteral("Полн.отрезка,тест № "), false);
        State().SetText(QStringLiteral("Неполная отрезка"));
        CutTests(QStringLiteral("Неполн.отрезка,тест № "), true);
        PrintLabelAndCut(QStringLiteral("ТЕХ. ПРОГОН ЗАВЕРШЕН"), 10, 10, true);
    }
    State().SetSuccessText(
        QStringLiteral("<html><body>") +
        QStringLiteral("Тестовый прогон прошел успешно. <br> Нажмите \"Далее\"") +
        QStringLiteral("</body></html>"));
}

void TPrintTestWorkTask::FeedAndCut() {
    FiscalDriver()->StringQuantity = FeedLines;
    Check(FiscalDriver()->FeedDocument());
    Check(FiscalDriver()->WaitForPrinting());
    DeviceTest().CutCheck();
    Check(FiscalDriver()->WaitForPrinting());
}

void TPrintTestWorkTask::PrintRandomLines() {
    CheckStop();
    const int Length = FontCharsPerLine(1);
    std::uniform_int_distribution<int> Letter(0, 19);
    for (int Line = 0; Line < TextLines; ++Line) {
        CheckStop();
        QString Text;
        for (int Index = 0; Index < Length; ++Index)
            Text += QChar(u'A' + Letter(FRandom));
        FiscalDriver()->StringForPrinting = Text;
        Check(FiscalDriver()->PrintString());
        Check(FiscalDriver()->WaitForPrinting());
        State().StepProgress(1);
    }
}

void TPrintTestWorkTask::RunShift(int Number) {
    CheckStop();
    Check(FiscalDriver()->GetECRStatus());
    if (FiscalDriver()->ECRMode == 4)
        Check(FiscalDriver()->OpenSession());

    State().SetText(QStringLiteral("Продажа"));
    FiscalDriver()->Price = 100.00;
    FiscalDriver()->Quantity = 1;
    FiscalDriver()->Department = 9;
    FiscalDriver()->StringForPrinting = QStringLiteral("Булка");
    Check(FiscalDriver()->Sale());
    FiscalDriver()->WaitForPrinting();

    State().SetText(QStringLiteral("Закрытие чека"));
    FiscalDriver()->StringForPrinting = QStringLiteral("====================================");
    FiscalDriver()->UseJournalRibbon = true;
    FiscalDriver()->UseReceiptRibbon = true;
    Check(FiscalDriver()->PrintString());
    FiscalDriver()->WaitForPrinting();
    FiscalDriver()->StringForPrinting = QStringLiteral("Оплата наличными");
    FiscalDriver()->Summ1 = 200.00;
    Check(FiscalDriver()->CloseCheck());
    if (!DeviceTest().IsCutterEnabled()) {
        Check(FiscalDriver()->WaitForPrinting());
        FeedAndCut();
    }

    State().SetText(QStringLiteral("%1 (%2/%3)")
                        .arg(QStringLiteral("Закрытие смены"))
                        .arg(Number)
                        .arg(SessionCount));
    FiscalDriver()->WaitForPrinting();
    CheckStop();
    Check(FiscalDriver()->PrintReportWithCleaning());
    FiscalDriver()->WaitForPrinting();
    State().StepProgress(1);
}

void TPrintTestWorkTask::PrintEndLines() {
    State().SetText(QStringLiteral("Печать строки"));
    const QString Lines[] = {QStringLiteral("ПТК") + QStringLiteral(" ") +
                                 FiscalDriver()->UDescription,
                             QStringLiteral("ТЕСТОВЫЙ ПРОГОН"), QStringLiteral("ЗАВЕРШЕН")};
    for (const QString &Line : Lines) {
        FiscalDriver()->StringForPrinting = Line;
        Check(FiscalDriver()->PrintString());
        FiscalDriver()->WaitForPrinting();
    }
    State().StepProgress(1);
}

void TPrintTestWorkTask::CutTests(const QString &Label, bool Partial) {
    for (int Number = 1; Number <= CutTestCount; ++Number) {
        CheckStop();
        PrintLabelAndCut(Label + QString::number(Number), 20, 30, Partial);
        State().StepProgress(1);
    }
}

// One label in font 2, a feed and a cut.
void TPrintTestWorkTask::PrintLabelAndCut(const QString &Text, int FeedLineCount,
                                          int StringQuantity, bool Partial) {
    FiscalDriver()->FontType = 2;
    FiscalDriver()->StringForPrinting = Text;
    Check(FiscalDriver()->PrintStringWithFont());
    FiscalDriver()->WaitForPrinting();
    FiscalDriver()->FeedLineCount = FeedLineCount;
    FiscalDriver()->StringQuantity = StringQuantity;
    FiscalDriver()->UseReceiptRibbon = true;
    Check(FiscalDriver()->FeedDocument());
    FiscalDriver()->WaitForPrinting();
    FiscalDriver()->CutType = Partial;
    Check(FiscalDriver()->CutCheck());
}
