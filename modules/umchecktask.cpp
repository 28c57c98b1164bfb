#include "modules/umchecktask.h"

#include "checks/deviceinfo.h"
#include "checks/devicetest.h"
#include "core/errors.h"
#include "driver/fiscaldriver.h"

#include <QElapsedTimer>
#include <QLocale>

namespace {

constexpr int RamError = 116;

QString YesNo(bool Value) {
    return Value ? QStringLiteral("Да") : QStringLiteral("Нет");
}

QString Bit(int Value, int Number) {
    return ((Value >> Number) & 1) != 0 ? QStringLiteral("1") : QStringLiteral("0");
}

// The system's short date and long time, without the time zone the long format may carry.
QString DateTimeText(const QDate &Date, const QTime &Time) {
    const QLocale Locale = QLocale::system();
    const QString TimeFormat =
        Locale.timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed();
    return Locale.toString(Date, QLocale::ShortFormat) + QLatin1Char(' ') +
           Locale.toString(Time, TimeFormat);
}

QString Volts(const QString &Label, double Value) {
    return QStringLiteral("%1:<b> %2 В </b><br>")
        .arg(Label, QLocale::system().toString(Value, 'f', 2));
}

QString DriveFlag(const QString &Label, const QString &Value) {
    return QStringLiteral("&nbsp;&nbsp;%1:<b> %2 </b><br>").arg(Label, Value);
}

} // namespace

TModuleCheckWorkTask::TModuleCheckWorkTask(const QString &ALoggerName, const QString &AText,
                                           int AItemCount)
    : TDriverWorkTask(ALoggerName)
    , FText(AText)
    , FItemCount(AItemCount) {}

QString TModuleCheckWorkTask::IdentityLine(const QString &Label, const QString &Value) {
    return QStringLiteral("%1:<b> %2</b> <br>").arg(Label, Value);
}

void TModuleCheckWorkTask::RunCheck() {
    State().Reset();
    State().SetText(FText);
    State().Start(FItemCount);
    FiscalDriver()->Disconnect();
    FiscalDriver()->Password = DeviceTest().FSysPassword;
    const int ShortStatus = FiscalDriver()->GetShortECRStatus();
    if (ShortStatus != RamError)
        Check(ShortStatus);
    LeavePendingState(ShortStatus);
    FWiFiSupported = ReadTableInteger(21, 1, 5) != 0;
    WaitForBattery();
    const QString UIN = ReadUINText();
    const QString SDCard = ReadSDCardText();
    CheckEnding();
    State().SetSuccessText(Summary(UIN, SDCard));
}

// A module that answered its status with 116 sent no mode: it needs the reset whatever mode
// an earlier answer left in the driver.
void TModuleCheckWorkTask::LeavePendingState(int ShortStatusResult) {
    const int Mode = FiscalDriver()->ECRMode;
    if (ShortStatusResult == RamError || Mode == 9) {
        State().Start(3);
        TechnologicalReset();
        State().StepProgress(1);
        SetClock();
        FiscalDriver()->Timeout = FParams.FParams.Timeout;
        State().StepProgress(1);
        return;
    }
    if (Mode == 2 || Mode == 3) {
        Check(FiscalDriver()->PrintReportWithCleaning());
        FiscalDriver()->WaitForPrinting();
    } else if (Mode == 8) {
        FiscalDriver()->CancelCheck();
        FiscalDriver()->WaitForPrinting();
    } else {
        State().Start(2);
    }
    SetClock();
    State().StepProgress(1);
}

// Only the short status carries the voltages: asking it on every turn sees a battery that
// comes up during the wait.
void TModuleCheckWorkTask::WaitForBattery() {
    QElapsedTimer Waited;
    Waited.start();
    for (;;) {
        Check(FiscalDriver()->GetShortECRStatus());
        if (FiscalDriver()->BatteryVoltage != 0 || Waited.elapsed() >= BatteryWait.count())
            break;
        Pause(BatteryPoll);
    }
    if (FiscalDriver()->BatteryVoltage == 0)
        throw Exception(QStringLiteral("Нет напряжения на батарее питания"));
    // The firmware and the clock of the summary.
    Check(FiscalDriver()->GetECRStatus());
}

QString TModuleCheckWorkTask::Summary(const QString &UIN, const QString &SDCard) const {
    const auto &Driver = *FiscalDriver();
    return QStringLiteral("<html><body><font face=\"courier new\" size=\"2\">") +
           QStringLiteral("<b>%1: %2, %3 </b><br>")
               .arg(QStringLiteral("Состояние ПТК"))
               .arg(Driver.ECRMode)
               .arg(Driver.ECRModeDescription) +
           QStringLiteral("%1:<b> %2, %3 </b><br>")
               .arg(QStringLiteral("Доп. состояние"))
               .arg(Driver.ECRAdvancedMode)
               .arg(Driver.ECRAdvancedModeDescription) +
           Volts(QStringLiteral("Напряжение питания ПТК"), Driver.PowerSourceVoltage) +
           Volts(QStringLiteral("Напряжение батареи ПТК"), Driver.BatteryVoltage) +
           QStringLiteral("%1:<b> %2 </b><br>")
               .arg(QStringLiteral("Дата и время ПТК"), DateTimeText(Driver.Date, Driver.Time)) +
           StateLines() +
           QStringLiteral("%1:<b> %2 </b><br>")
               .arg(QStringLiteral("Наличие WiFi"), YesNo(FWiFiSupported)) +
           IdentityLine(QStringLiteral("UIN "), UIN) +
           IdentityLine(QStringLiteral("SD Card "), SDCard) + EndingLines() +
           QStringLiteral("%1:<b> %2.%3 (%4) </b> <br>")
               .arg(QStringLiteral("Прошивка "), Driver.ECRSoftVersion)
               .arg(Driver.ECRBuild)
               .arg(QLocale::system().toString(Driver.ECRSoftDate, QLocale::ShortFormat));
}

TCheckUMWorkTask::TCheckUMWorkTask()
    : TModuleCheckWorkTask(QStringLiteral("TCheckUMWorkTask"),
                           QStringLiteral("Проверка состояния УМ и ФН"), 2) {}

void TCheckUMWorkTask::CheckEnding() {
    State().StepProgress(1);
    State().SetText(QStringLiteral("Проверка ФН"));
    Check(FiscalDriver()->FNGetStatus());
}

QString TCheckUMWorkTask::StateLines() const {
    const int Life = FiscalDriver()->FNLifeState;
    return QStringLiteral("<b>%1: %2h, %3 </b><br>")
               .arg(QStringLiteral("Состояние фазы жизни ФН"))
               .arg(QString::number(Life, 16).toUpper().rightJustified(2, QLatin1Char('0')))
               .arg(Life) +
           DriveFlag(QStringLiteral("Проведена настройка ФН"), Bit(Life, 0)) +
           DriveFlag(QStringLiteral("Открыт фискальный режим"), Bit(Life, 1)) +
           DriveFlag(QStringLiteral("Закрыт фискальный режим"), Bit(Life, 2)) +
           DriveFlag(QStringLiteral("Закончена передача фискальных данных в ОФД"), Bit(Life, 3));
}

TSetRNDISWorkTask::TSetRNDISWorkTask()
    : TModuleCheckWorkTask(QStringLiteral("TSetRNDISWorkTask"),
                           QStringLiteral("Проверка состояния и установка RNDIS"), 3) {}

void TSetRNDISWorkTask::CheckEnding() {
    WriteTableInteger(21, 1, 9, 1);
    FRndisOn = ReadTableInteger(21, 1, 9) != 0;
    State().StepProgress(1);
}

QString TSetRNDISWorkTask::EndingLines() const {
    return IdentityLine(QStringLiteral("RNDIS "),
                        FRndisOn ? QStringLiteral("Включен") : QStringLiteral("Выключен"));
}
