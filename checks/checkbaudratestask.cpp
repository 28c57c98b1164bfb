#include "checks/checkbaudratestask.h"

#include "checks/deviceinfo.h"
#include "checks/devicetest.h"
#include "core/errors.h"
#include "driver/fiscaldriver.h"
#include "platform/portnames.h"

#include <QLocale>

namespace {

constexpr int RamError = 116;
constexpr int FmReplaced = 121;
const int ExchangeRates[] = {115200};

constexpr int ResetTimeout = 10000;
constexpr int RateTimeout = 1500;
constexpr int RateCommandTimeout = 1000;

QString CheckText() {
    return QStringLiteral("Проверка скоростей обмена");
}

QDateTime DeviceClock() {
    return QDateTime(FiscalDriver()->Date, FiscalDriver()->Time);
}

} // namespace

TCheckBaudratesWorkTask::TCheckBaudratesWorkTask()
    : TDriverWorkTask(QStringLiteral("TCheckBaudratesWorkTask"))
    , FParams(TSearchParamsRec{0, 0, 1000}) {}

void TCheckBaudratesWorkTask::RunCheck() {
    State().Reset();
    State().SetText(CheckText());
    FiscalDriver()->Disconnect();
    FiscalDriver()->Password = DeviceTest().FSysPassword;
    const int ShortStatus = FiscalDriver()->GetShortECRStatus();
    if (ShortStatus != RamError && ShortStatus != FmReplaced)
        Check(ShortStatus);

    bool ClockSet = false;
    LeavePendingState(ShortStatus, ClockSet);

    for (const int Rate : ExchangeRates) {
        State().SetText(CheckText() + QStringLiteral(": ") + QString::number(Rate));
        SetAndVerifyRate(Rate);
        State().StepProgress(1);
        FiscalDriver()->ResetECR();
    }
    if (!ClockSet) {
        SetClock();
        State().StepProgress(1);
    }
    CheckCrystal();
    State().StepProgress(1);

    const QString UIN = ReadUINText();
    const QString SDCard = ReadSDCardText();
    State().SetSuccessText(Report(UIN, SDCard));
}

// A device that answered its status with 116 or 121 sent no mode: it needs the reset whatever
// mode an earlier answer left in the driver.
void TCheckBaudratesWorkTask::LeavePendingState(int ShortStatusResult, bool &ClockSet) {
    const bool NeedsReset = ShortStatusResult == RamError || ShortStatusResult == FmReplaced;
    if (!NeedsReset && (FiscalDriver()->ECRMode == 2 || FiscalDriver()->ECRMode == 3)) {
        State().Start(3);
        Check(FiscalDriver()->PrintReportWithCleaning());
        FiscalDriver()->WaitForPrinting();
    } else if (!NeedsReset && FiscalDriver()->ECRMode == 8) {
        State().Start(3);
        FiscalDriver()->CancelCheck();
        FiscalDriver()->WaitForPrinting();
    } else if (NeedsReset || FiscalDriver()->ECRMode == 9) {
        State().Start(4);
        TechnologicalReset();
        State().StepProgress(1);
        SetClock();
        FiscalDriver()->Timeout = FParams.FParams.Timeout;
        State().StepProgress(1);
        ClockSet = true;
    } else {
        State().Start(3);
    }
    CheckStop();
}

void TCheckBaudratesWorkTask::SetAndVerifyRate(int Rate) {
    FiscalDriver()->Password = DeviceTest().FSysPassword;
    FiscalDriver()->Timeout = RateTimeout;
    FiscalDriver()->PortNumber = 0;
    FiscalDriver()->CashControlPort.clear();
    FiscalDriver()->CommandTimeout = RateCommandTimeout;
    FiscalDriver()->ProtocolType = 0;
    Check(FiscalDriver()->Connect());
    Check(FiscalDriver()->GetExchangeParam());

    FiscalDriver()->BaudRate = TFerrunBaudrate::BaudrateToCode(Rate);
    FiscalDriver()->Timeout = ResetTimeout;
    FiscalDriver()->PortNumber = 0;
    const int Result = FiscalDriver()->SetExchangeParam();
    FiscalDriver()->Timeout = RateTimeout;
    Check(Result);

    // The driver now talks at the new rate: the device must answer there.
    FiscalDriver()->Disconnect();
    Pause(RateChangeWait);
    Check(FiscalDriver()->GetDeviceMetrics());
}

// Date and time together: a good clock passing midnight during the wait still runs forward.
void TCheckBaudratesWorkTask::CheckCrystal() {
    State().SetText(QStringLiteral("Проверка кварца"));
    Check(FiscalDriver()->GetECRStatus());
    const QDateTime First = DeviceClock();
    Pause(CrystalWait);
    Check(FiscalDriver()->GetECRStatus());
    if (!(DeviceClock() > First))
        throw Exception(QStringLiteral("Ошибка времени: кварц работает некорректно"));
}

QString TCheckBaudratesWorkTask::Report(const QString &UIN, const QString &SDCard) const {
    const auto &Driver = *FiscalDriver();
    const QLocale Locale = QLocale::system();
    const auto Mode = [](const QString &Label, int Value, const QString &Description) {
        return QStringLiteral("%1:<b> %2, %3 </b><br>").arg(Label).arg(Value).arg(Description);
    };
    const auto Volts = [](const QString &Label, double Value) {
        return QStringLiteral("%1:<b> %2 В </b><br>").arg(Label).arg(Value, 0, 'f', 2);
    };
    return QStringLiteral("<html><body>") +
           Mode(QStringLiteral("Состояние ПТК"), Driver.ECRMode, Driver.ECRModeDescription) +
           Mode(QStringLiteral("Доп. состояние"), Driver.ECRAdvancedMode,
                Driver.ECRAdvancedModeDescription) +
           Volts(QStringLiteral("Напряжение питания ПТК"), Driver.PowerSourceVoltage) +
           Volts(QStringLiteral("Напряжение батареи ПТК"), Driver.BatteryVoltage) +
           QStringLiteral("%1:<b> %2 </b><br>")
               .arg(QStringLiteral("Дата и время ПТК"),
                    Locale.toString(QDateTime(Driver.Date, Driver.Time), QLocale::ShortFormat)) +
           QStringLiteral("%1:<b> %2 </b><br>")
               .arg(QStringLiteral("Порт"), platform::SerialPortName(Driver.ComNumber)) +
           QStringLiteral("%1:<b> %2</b><br>")
               .arg(QStringLiteral("Скорость"))
               .arg(TFerrunBaudrate::CodeToBaudrate(Driver.BaudRate)) +
           QStringLiteral("%1:<b> %2</b> <br>").arg(QStringLiteral("UIN "), UIN) +
           QStringLiteral("%1:<b> %2</b> <br>").arg(QStringLiteral("SD Card "), SDCard) +
           QStringLiteral("%1:<b> %2.%3 (%4) </b> <br>")
               .arg(QStringLiteral("Прошивка "), Driver.ECRSoftVersion)
               .arg(Driver.ECRBuild)
               .arg(Locale.toString(Driver.ECRSoftDate, QLocale::ShortFormat)) +
           QStringLiteral("</body></html>");
}
