#include "reports/reportpage.h"

#include "checks/driverworktask.h"
#include "core/appmanager.h"
#include "core/appparams.h"
#include "core/errors.h"
#include "driver/fiscaldriver.h"
#include "reports/inforeport.h"
#include "ui/statusicons.h"
#include "ui/uicontroller.h"
#include "ui/uifonts.h"
#include "ui/userprompts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Both receipts, one after the other, on the work thread.
class TPrintReportsWorkTask : public TDriverWorkTask {
public:
    TPrintReportsWorkTask(QString AFamily, bool ATechRunLine)
        : TDriverWorkTask(QStringLiteral("TfmReport"))
        , FFamily(std::move(AFamily))
        , FTechRunLine(ATechRunLine) {}

protected:
    void RunCheck() override {
        State().Reset();
        State().Start(2);
        TInfoReport Small;
        Small.SetCompact(true);
        Small.PrintSmallReport();
        FiscalDriver()->WaitForPrinting();
        State().StepProgress(1);
        CheckStop();
        TInfoReport Family;
        Family.SetTechRunLine(FTechRunLine);
        Family.PrintFamilyReport(FFamily);
        FiscalDriver()->WaitForPrinting();
        State().StepProgress(1);
    }

private:
    QString FFamily;
    bool FTechRunLine;
};

} // namespace

TfmReport::TfmReport(QWidget *AOwner)
    : TPage(AOwner)
    , edtUserName(new QLineEdit(this))
    , btnPrintReport(new QPushButton(QStringLiteral("Распечатать отчет"), this)) {
    SetCaption(QStringLiteral("Отчет"));

    auto *Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("pnlInfo"));
    Panel->setAutoFillBackground(true);
    QPalette White = Panel->palette();
    White.setColor(QPalette::Window, Qt::white);
    Panel->setPalette(White);
    auto *Icon = new QLabel(Panel);
    Icon->setPixmap(StatusIcon(TStatusIcon::Success, 32));
    auto *Info = new QLabel(
        QStringLiteral("Все тесты успешно пройдены\r\nВы можете распечатать отчет"), Panel);
    Info->setObjectName(QStringLiteral("lblInfo"));
    Info->setAlignment(Qt::AlignCenter);
    Info->setFont(PixelFont(QStringLiteral("Arial"), 16, true));
    auto *PanelLayout = new QHBoxLayout(Panel);
    PanelLayout->addWidget(Icon);
    PanelLayout->addWidget(Info, 1);

    auto *UserLabel = new QLabel(QStringLiteral("Фамилия сборщика:"), this);
    UserLabel->setObjectName(QStringLiteral("lblUserName"));
    UserLabel->setBuddy(edtUserName);
    edtUserName->setObjectName(QStringLiteral("edtUserName"));
    edtUserName->setAccessibleName(QStringLiteral("Фамилия сборщика"));
    btnPrintReport->setObjectName(QStringLiteral("btnPrintReport"));
    auto *Back = new QLabel(QStringLiteral("Для возврата в начало нажмите \"Далее\""), this);
    Back->setObjectName(QStringLiteral("lblBack"));

    auto *User = new QHBoxLayout;
    User->addWidget(UserLabel);
    User->addWidget(edtUserName, 1);
    // Stretch on both sides keeps the button in the middle however the page is sized.
    auto *Button = new QHBoxLayout;
    Button->addStretch(1);
    Button->addWidget(btnPrintReport);
    Button->addStretch(1);
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(16, 16, 16, 16);
    Layout->addWidget(Panel);
    Layout->addLayout(User);
    Layout->addLayout(Button);
    Layout->addStretch(1);
    Layout->addWidget(Back);

    connect(btnPrintReport, &QPushButton::clicked, this, [this] { PrintReportClick(); });
}

TfmReport::~TfmReport() {
    if (FWork) {
        FWork->SetOnCompleted(nullptr);
        if (FWork->State().IsRunning())
            FWork->Cancel();
    }
}

bool TfmReport::Printing() const {
    return FWork && FWork->State().IsRunning();
}

void TfmReport::DoShow() {
    edtUserName->setText(AppParams().UserName());
    UIController().EnableHome(true);
}

bool TfmReport::Cancel() {
    if (Printing())
        FWork->Cancel();
    return true;
}

void TfmReport::PrintReportClick() {
    if (Printing())
        return;
    AppParams().SetUserName(edtUserName->text());
    AppParams().Save();
    btnPrintReport->setEnabled(false);
    UIController().DisablePrevNext();
    try {
        AppManager().SaveDevices();
    } catch (const std::exception &E) {
        btnPrintReport->setEnabled(true);
        UIController().EnablePrevNext();
        ShowErrorBox(ExceptionMessage(E));
        return;
    }
    if (FWork)
        FWork->SetOnCompleted(nullptr);
    FWork = NewWorkItem<TPrintReportsWorkTask>(edtUserName->text(), FTechRunLine);
    FWork->SetOnCompleted([this](IWorkItem &) { PrintCompleted(); });
    FWork->Execute();
}

void TfmReport::PrintCompleted() {
    btnPrintReport->setEnabled(true);
    if (isVisible())
        UIController().EnablePrevNext();
    const TTaskState &State = FWork->State();
    if (!State.Succeeded() && !State.UserCancelled())
        ShowErrorBox(State.FailedInfo());
}
