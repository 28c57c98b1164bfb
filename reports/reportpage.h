#pragma once

#include "ui/page.h"
#include "work/workthread.h"

class QLineEdit;
class QPushButton;

// The last step of a check: the assembler's surname and the button that prints the
// information receipt and the assembler's receipt on the device. The printing runs on a work
// thread of its own, so the window stays responsive; Home or Exit stop it.
class TfmReport : public TPage {
    Q_OBJECT

public:
    explicit TfmReport(QWidget *AOwner = nullptr);
    ~TfmReport() override;

    bool Cancel() override;
    // Nothing starts by itself on this page.
    void Run() override {}

    // The assembler's receipt begins with "ТЕХ. ПРОГОН ЗАВЕРШЕН" (the fiscal-drive register
    // check sets it).
    void SetTechRunLine(bool Value) { FTechRunLine = Value; }
    bool Printing() const;

protected:
    void DoShow() override;

private:
    void PrintReportClick();
    void PrintCompleted();

    QLineEdit *edtUserName;
    QPushButton *btnPrintReport;
    IWorkItemPtr FWork;
    bool FTechRunLine = false;
};
