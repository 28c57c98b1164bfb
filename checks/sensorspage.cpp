#include "checks/sensorspage.h"

#include "checks/devicetest.h"
#include "core/errors.h"
#include "driver/fiscaldriver.h"
#include "ui/statusicons.h"
#include "ui/uicontroller.h"
#include "ui/uifonts.h"
#include "ui/userprompts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int DrawerBit = 11;
constexpr int PresenterInBit = 12;
constexpr int ReceiptRollSensor = 1;
constexpr int VerticalReceiptRollSensor = 21;

QToolButton *NewIconButton(QWidget *Parent, const char *Name, QStyle::StandardPixmap Icon,
                           const QString &Hint) {
    auto *Button = new QToolButton(Parent);
    Button->setObjectName(QLatin1String(Name));
    Button->setIcon(Parent->style()->standardIcon(Icon));
    Button->setIconSize(QSize(24, 24));
    Button->setAutoRaise(true);
    Button->setToolTip(Hint);
    Button->setAccessibleName(Hint);
    return Button;
}

// Roll-sensor mode (table 1, row 1, field 36): which receipt-roll sensor drives flag bit 1.
// Results are not checked: a model that cannot switch keeps its one sensor.
void SetRollSensorMode(int Value) {
    FiscalDriver()->TableNumber = 1;
    FiscalDriver()->RowNumber = 1;
    FiscalDriver()->FieldNumber = 36;
    if (FiscalDriver()->ReadTable() != 0 || FiscalDriver()->ValueOfFieldInteger == Value)
        return;
    FiscalDriver()->ValueOfFieldInteger = Value;
    FiscalDriver()->WriteTable();
}

} // namespace

TfmSensors::TfmSensors(QWidget *AOwner)
    : TPage(AOwner)
    , btnReset(NewIconButton(this, "btnReset", QStyle::SP_BrowserReload,
                             QStringLiteral("Повторить проверку")))
    , btnNextSensor(NewIconButton(this, "btnNextSensor", QStyle::SP_MediaSkipForward,
                                  QStringLiteral("Следующий датчик")))
    , pnlAction(new QLabel(this))
    , ListView(new QListWidget(this))
    , edtResult(new QLineEdit(this))
    , Timer(new QTimer(this)) {
    SetCaption(QStringLiteral("Датчики"));
    pnlAction->setObjectName(QStringLiteral("pnlAction"));
    pnlAction->setAutoFillBackground(true);
    QPalette White = pnlAction->palette();
    White.setColor(QPalette::Window, Qt::white);
    pnlAction->setPalette(White);
    pnlAction->setFont(PixelFont(QStringLiteral("Arial"), 16, true));
    pnlAction->setMinimumHeight(40);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setFont(PixelFont(QStringLiteral("Arial"), 19));
    ListView->setIconSize(QSize(24, 24));
    edtResult->setObjectName(QStringLiteral("edtResult"));
    edtResult->setReadOnly(true);
    edtResult->setFrame(false);
    edtResult->setAccessibleName(QStringLiteral("Ошибка"));
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(200);

    auto *Top = new QHBoxLayout;
    Top->addWidget(pnlAction, 1);
    Top->addWidget(btnNextSensor);
    Top->addWidget(btnReset);
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(16, 16, 16, 16);
    Layout->addLayout(Top);
    Layout->addWidget(ListView, 1);
    Layout->addWidget(edtResult);

    connect(btnNextSensor, &QToolButton::clicked, this, [this] { NextSensorClick(); });
    connect(btnReset, &QToolButton::clicked, this, [this] { ResetClick(); });
    connect(Timer, &QTimer::timeout, this, [this] { Poll(); });
}

TfmSensors::~TfmSensors() {
    StopPass();
}

void TfmSensors::SetPollInterval(std::chrono::milliseconds Value) {
    Timer->setInterval(static_cast<int>(Value.count()));
}

void TfmSensors::DoShow() {
    FPassStartedSinceShow = false;
    UIController().EnablePrevNext();
    UIController().EnableHome(true);
}

void TfmSensors::hideEvent(QHideEvent *Event) {
    StopPass();
    TPage::hideEvent(Event);
}

bool TfmSensors::Cancel() {
    FStop = true;
    StopPass();
    return true;
}

void TfmSensors::Next() {
    StopPass();
    TPage::Next();
}

void TfmSensors::Run() {
    if (FPassRunning || FPassStartedSinceShow)
        return;
    FPassStartedSinceShow = true;
    StartPass();
}

void TfmSensors::StartPass() {
    SetAction(QString());
    edtResult->clear();
    ListView->clear();
    // A device that does not answer here is the wizard's error, not a failed sensor.
    try {
        FiscalDriver()->Disconnect();
        FiscalDriver()->Password = DeviceTest().FSysPassword;
        DeviceTest().ReadModelParams();
    } catch (const std::exception &E) {
        FiscalDriver()->Disconnect();
        ShowErrorBox(ExceptionMessage(E));
        return;
    }
    const TPrinterSensors &Sensors = DeviceTest().FModel.FSensors;
    for (int Index = 0; Index < Sensors.Count(); ++Index) {
        auto *Row = new QListWidgetItem(Sensors.Items(Index).Data().Text, ListView);
        Row->setData(ImageRole, -1);
    }
    if (ListView->count() > 0) {
        ListView->setCurrentRow(0);
        ListView->setFocus();
    }
    FStop = false;
    FNext = false;
    FPassRunning = true;
    CheckSensor(0);
}

void TfmSensors::CheckSensor(int Index) {
    if (!FPassRunning)
        return;
    if (Index >= ListView->count()) {
        FinishPass();
        return;
    }
    FCurrent = Index;
    FNext = false;
    ListView->setCurrentRow(Index);
    ListView->setFocus();
    SetRowImage(Index, siChecking);
    TPrinterSensor &Current = Sensor(Index);
    try {
        if (DeviceTest().FModel.CapRecSensorVert) {
            if (Current.Data().ID == ReceiptRollSensor)
                SetRollSensorMode(0);
            else if (Current.Data().ID == VerticalReceiptRollSensor)
                SetRollSensorMode(1);
        }
        Current.Update(ReadFlags());
        FStartState = Current.Checked();
        SetAction(Current.ActionText());
        if (Current.Data().Bit != DrawerBit) {
            Timer->start();
            return;
        }
        FiscalDriver()->DrawerNumber = 0;
        CheckDriverResult(FiscalDriver()->OpenDrawer());
    } catch (const std::exception &E) {
        FailPass(ExceptionMessage(E));
        return;
    }
    const bool Opened = UserPrompts().Ask(
        QStringLiteral("Внимание"), QStringLiteral("Ящик открылся?"), TPromptIcon::Question, true);
    // The page may have been left while the question was open.
    if (FPassRunning)
        SensorDone(Opened ? siWorking : siFailed);
}

void TfmSensors::Poll() {
    if (!FPassRunning) {
        Timer->stop();
        return;
    }
    if (FNext) {
        SensorDone(siFailed);
        return;
    }
    try {
        const int Flags = ReadFlags();
        DeviceTest().UpdateSensors(Flags);
        if (Sensor(FCurrent).Checked() != FStartState)
            SensorDone(siWorking);
    } catch (const std::exception &E) {
        FailPass(ExceptionMessage(E));
    }
}

void TfmSensors::SensorDone(TSensorImage Image) {
    Timer->stop();
    SetRowImage(FCurrent, Image);
    if (IsVerticalRollSensor(FCurrent)) {
        try {
            SetRollSensorMode(0);
        } catch (const std::exception &E) {
            FailPass(ExceptionMessage(E));
            return;
        }
    }
    CheckSensor(FCurrent + 1);
}

void TfmSensors::FinishPass() {
    int Working = 0;
    for (int Index = 0; Index < ListView->count(); ++Index)
        if (ListView->item(Index)->data(ImageRole).toInt() == siWorking)
            ++Working;
    if (Working == ListView->count()) {
        SetAction(QStringLiteral("Все датчики в порядке. Нажмите \"Далее\""));
        UIController().EnablePrevNext();
    } else {
        SetAction(QStringLiteral("Датчики работают некорректно. Вернитесь в начало."));
    }
    EndPass();
}

void TfmSensors::FailPass(const QString &Message) {
    edtResult->setText(Message);
    if (IsVerticalRollSensor(FCurrent))
        SetRollSensorMode(0);
    EndPass();
}

void TfmSensors::StopPass() {
    if (!FPassRunning)
        return;
    Timer->stop();
    if (ListView->item(FCurrent))
        SetRowImage(FCurrent, -1);
    if (IsVerticalRollSensor(FCurrent))
        SetRollSensorMode(0);
    EndPass();
}

void TfmSensors::EndPass() {
    Timer->stop();
    FPassRunning = false;
    FiscalDriver()->Disconnect();
}

void TfmSensors::NextSensorClick() {
    FNext = true;
    if (Timer->isActive())
        Poll();
}

void TfmSensors::ResetClick() {
    StopPass();
    FPassStartedSinceShow = true;
    StartPass();
}

TPrinterSensor &TfmSensors::Sensor(int Index) const {
    return DeviceTest().FModel.FSensors.Items(Index);
}

bool TfmSensors::IsVerticalRollSensor(int Index) const {
    return DeviceTest().FModel.CapRecSensorVert && Index >= 0 &&
           Index < DeviceTest().FModel.FSensors.Count() &&
           Sensor(Index).Data().ID == VerticalReceiptRollSensor;
}

int TfmSensors::ReadFlags() const {
    CheckDriverResult(FiscalDriver()->GetECRStatus());
    int Flags = FiscalDriver()->ECRFlags;
    // The drawer's sensor stands in for the presenter's input on such models.
    if (DeviceTest().FModel.CapCashDrawerAsPresenter) {
        const int Drawer = (Flags >> DrawerBit) & 1;
        Flags = (Flags & ~(1 << PresenterInBit)) | (Drawer << PresenterInBit);
    }
    return Flags;
}

void TfmSensors::SetRowImage(int Index, int Image) {
    QListWidgetItem *Row = ListView->item(Index);
    if (!Row)
        return;
    Row->setData(ImageRole, Image);
    static const TStatusIcon Icons[] = {TStatusIcon::Running, TStatusIcon::Success,
                                        TStatusIcon::Failure};
    Row->setIcon(Image < 0 ? QIcon() : QIcon(StatusIcon(Icons[Image], 24)));
}

void TfmSensors::SetAction(const QString &Text) {
    pnlAction->setText(Text.isEmpty() ? QString() : QStringLiteral("  ") + Text);
}
