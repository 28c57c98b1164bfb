#include "reports/inforeport.h"

#include "checks/deviceinfo.h"
#include "checks/devicetest.h"
#include "driver/deviceprotocol.h"
#include "driver/fiscaldriver.h"

#include <QLocale>
#include <thread>

namespace {

constexpr int DriveNotAnswering = 48;
constexpr int EklzMissing = 161;
constexpr int LineNotSupported = 55;
constexpr int BadLength = 126;
constexpr int LargeMemoryRecords = 4000;
constexpr int ReceiptFeedLines = 8;

QString FullTime(const QDateTime &Moment) {
    return Moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString ShortDate(const QDate &Date) {
    return QLocale::system().toString(Date, QLocale::ShortFormat);
}

QString Volts(double Value) {
    return QLocale::system().toString(Value, 'f', 2) + QStringLiteral(" В");
}

// Cuts Text into pieces of Width characters; an empty text has none.
QStringList Pieces(const QString &Text, int Width) {
    QStringList Result;
    for (qsizetype At = 0; At < Text.size(); At += Width)
        Result << Text.mid(At, Width);
    return Result;
}

// Characters times 1.5, halves to the even neighbour.
int PatternRows(int CharHeight) {
    const int Triple = 3 * CharHeight;
    int Rows = Triple / 2;
    if (Triple % 2 != 0 && Rows % 2 != 0)
        ++Rows;
    return Rows;
}

} // namespace

TInfoReport::TInfoReport() = default;

void TInfoReport::Prepare() {
    FiscalDriver()->Password = DeviceTest().FSysPassword;
    CheckDriverResult(FiscalDriver()->GetDeviceMetrics());
    FDeviceName = FiscalDriver()->UDescription;
    DeviceTest().ReadModelParams();
    FFiscalDrive = IsFiscalDriveModel();
    FLines.clear();
    W1 = FontCharsPerLine(1);
    W2 = FontCharsPerLine(2);
    const bool Aspd = FDeviceName.toUpper().startsWith(QStringLiteral("АСПД"));
    FMainName = Aspd ? QStringLiteral("АСПД") : QStringLiteral("ФР");
    FMemoryName = Aspd ? QStringLiteral("БНП") : QStringLiteral("ФП");
}

void TInfoReport::AddText(const QString &Text, TAlign Align, int Font) {
    for (const QString &Piece : Pieces(Text, W1)) {
        const int Blanks = W1 - static_cast<int>(Piece.size());
        int Before = 0;
        if (Align == TAlign::Center)
            Before = Blanks / 2;
        else if (Align == TAlign::Right)
            Before = Blanks;
        FLines.push_back({QString(Before, u' ') + Piece + QString(Blanks - Before, u' '), Font});
    }
}

void TInfoReport::AddSeparator() {
    AddText(QString(W1, u'-'), TAlign::Left, 1);
}

void TInfoReport::AddField(const QString &Name, const QString &Value) {
    if (FCompact) {
        AddText(Name + QStringLiteral(": ") + Value, TAlign::Left, 1);
        return;
    }
    AddText(Name + QStringLiteral(":"), TAlign::Left, 1);
    for (const QString &Piece : Pieces(Value, W2))
        AddText(Piece.rightJustified(W2, u' '), TAlign::Left, 2);
}

void TInfoReport::AddTimeField(const QString &Name, const QDateTime &Moment) {
    const QString Full = FullTime(Moment);
    const QString Date = Moment.toString(QStringLiteral("dd.MM.yyyy"));
    const QString Time = Moment.toString(QStringLiteral("HH:mm:ss"));
    if (FCompact) {
        if (W1 < Name.size() + Full.size() + 2) {
            AddField(Name, Date);
            AddText(Time, TAlign::Left, 1);
        } else {
            AddField(Name, Full);
        }
    } else if (W1 < Full.size()) {
        AddField(Name, Date.leftJustified(W2, u' ') + Time);
    } else {
        AddField(Name, Full);
    }
}

// The factory number from the device's table and the fiscal drive's number.
void TInfoReport::AddFiscalDrive() {
    AddField(QStringLiteral("Зав. номер"), ReadModelTableString(18, 1, 1));
    const int Result = FiscalDriver()->FNGetSerial();
    if (Result == DriveNotAnswering) {
        AddField(QStringLiteral("ФН"), QStringLiteral("НЕДОСТУПЕН"));
        return;
    }
    CheckDriverResult(Result);
    AddField(QStringLiteral("Номер ФН"), FiscalDriver()->SerialNumber);
}

void TInfoReport::AddEklz(const QString &NumberLabel) {
    if (DeviceTest().UseJournal && FiscalDriver()->EKLZIsPresent) {
        FiscalDriver()->GetEKLZSerialNumber();
        if (FiscalDriver()->ResultCode != EklzMissing) {
            AddField(NumberLabel, FormatNumber10(FiscalDriver()->EKLZNumber));
            CheckDriverResult(FiscalDriver()->GetEKLZVersion());
            AddField(QStringLiteral("Версия ЭКЛЗ"), FiscalDriver()->EKLZVersion);
            return;
        }
    }
    AddField(QStringLiteral("ЭКЛЗ"), QStringLiteral("отсутствует"));
}

void TInfoReport::AddFirmware() {
    AddSeparator();
    AddField(QStringLiteral("Версия ПО ") + FMainName, FiscalDriver()->ECRSoftVersion);
    AddField(QStringLiteral("Сборка ПО ") + FMainName, QString::number(FiscalDriver()->ECRBuild));
    AddField(QStringLiteral("Дата ПО ") + FMainName + QStringLiteral("  "),
             ShortDate(FiscalDriver()->ECRSoftDate));
    if (FFiscalDrive)
        return;
    AddSeparator();
    AddField(QStringLiteral("Версия ПО ") + FMemoryName, FiscalDriver()->FMSoftVersion);
    AddField(QStringLiteral("Сборка ПО ") + FMemoryName, QString::number(FiscalDriver()->FMBuild));
    AddField(QStringLiteral("Дата ПО ") + FMemoryName + QStringLiteral("  "),
             ShortDate(FiscalDriver()->FMSoftDate));
    if (FiscalDriver()->FreeRecordInFM + FiscalDriver()->SessionNumber >= LargeMemoryRecords)
        AddField(QStringLiteral("Объем ") + FMemoryName + QStringLiteral(" "),
                 QStringLiteral("512Кб"));
}

void TInfoReport::AddVoltages() {
    AddSeparator();
    CheckDriverResult(FiscalDriver()->GetShortECRStatus());
    AddField(QStringLiteral("Напряж. питания"), Volts(FiscalDriver()->PowerSourceVoltage));
    AddField(QStringLiteral("Напряж. батареи"), Volts(FiscalDriver()->BatteryVoltage));
}

void TInfoReport::AddStorage() {
    AddSeparator();
    AddField(QStringLiteral("SD Card"), ReadSDCardText());
    AddField(QStringLiteral("UIN"), ReadUINText());
}

void TInfoReport::AddClocks() {
    AddSeparator();
    const QDateTime Computer = ComputerTime();
    AddTimeField(QStringLiteral("Время ПК") +
                     QString(std::max<qsizetype>(0, FMainName.size() - 2), u' '),
                 Computer);
    CheckDriverResult(FiscalDriver()->GetECRStatus());
    const QDateTime Device(FiscalDriver()->Date, FiscalDriver()->Time);
    AddTimeField(QStringLiteral("Время ") + FMainName, Device);
    const qint64 Seconds = std::abs(Device.secsTo(Computer));
    const qint64 Days = Seconds / 86400;
    QString Difference = Days > 0 ? QString::asprintf("%6lld дн. ", Days) : QString();
    Difference +=
        QTime(0, 0).addSecs(static_cast<int>(Seconds % 86400)).toString(QStringLiteral("HH:mm:ss"));
    AddField(QStringLiteral("Разница во времени"), Difference);
}

void TInfoReport::PrintSmallReport() {
    Prepare();
    AddSeparator();
    AddText(QStringLiteral("Информационный чек"), TAlign::Center, 1);
    AddSeparator();
    AddField(QStringLiteral("Название"), FDeviceName);
    if (FFiscalDrive) {
        AddFiscalDrive();
        // Nothing has read the status yet: the firmware lines come from a fresh one.
        CheckDriverResult(FiscalDriver()->GetECRStatus());
    } else {
        CheckDriverResult(FiscalDriver()->GetECRStatus());
        AddField(QStringLiteral("Зав. номер "), FormatSerialNumber(FiscalDriver()->SerialNumber));
        AddEklz(QStringLiteral("Номер ЭКЛЗ "));
    }
    AddFirmware();
    AddVoltages();
    AddStorage();
    AddClocks();
    AddSeparator();
    PrintLines();
}

void TInfoReport::PrintFamilyReport(const QString &Family) {
    Prepare();
    if (FTechRunLine)
        AddText(QStringLiteral("ТЕХ. ПРОГОН ЗАВЕРШЕН"), TAlign::Left, 1);
    AddSeparator();
    AddField(QStringLiteral("Фамилия"), Family);
    AddField(QStringLiteral("Устройство"), FDeviceName);
    if (FFiscalDrive) {
        AddFiscalDrive();
    } else {
        CheckDriverResult(FiscalDriver()->GetECRStatus());
        AddField(QStringLiteral("Зав. номер"), FormatSerialNumber(FiscalDriver()->SerialNumber));
        if (DeviceTest().UseJournal)
            CheckDriverResult(FiscalDriver()->GetShortECRStatus());
        AddEklz(QStringLiteral("Номер ЭКЛЗ"));
    }
    AddTimeField(QStringLiteral("Время отчета"), ComputerTime());
    AddSeparator();
    PrintLines();
}

void TInfoReport::PrintLines() {
    FiscalDriver()->UseReceiptRibbon = true;
    FiscalDriver()->UseSlipDocument = false;
    FiscalDriver()->UseJournalRibbon = false;
    for (const TLine &Line : FLines) {
        FiscalDriver()->FontType = Line.Font;
        FiscalDriver()->StringForPrinting = Line.Text;
        DeviceTest().PrintStringWithFont();
    }
    PrintThermalHeadTest();
    FiscalDriver()->StringQuantity = ReceiptFeedLines;
    CheckDriverResult(FiscalDriver()->FeedDocument());
    CheckDriverResult(FiscalDriver()->WaitForPrinting());
    DeviceTest().CutCheck();
    FLines.clear();
}

void TInfoReport::PrintPatternWithFont(const QString &APattern, int AFont) {
    const int Count = std::min(FontCharsPerLine(AFont), 40);
    FiscalDriver()->StringForPrinting = APattern.repeated(Count).left(40);
    DeviceTest().PrintStringWithFont();
}

int TInfoReport::PrintDots(const QByteArray &Dots, int Repeats) {
    for (qsizetype At = 0; At < Dots.size();
         At += static_cast<qsizetype>(devproto::MaxPrintLineDots)) {
        FiscalDriver()->LineDataHex = QString::fromLatin1(
            Dots.mid(At, static_cast<qsizetype>(devproto::MaxPrintLineDots)).toHex().toUpper());
        FiscalDriver()->LineNumber = Repeats;
        FiscalDriver()->LineSwapBytes = false;
        const int Result = DeviceTest().PrintLine();
        if (Result != 0)
            return Result;
    }
    return 0;
}

void TInfoReport::PrintThermalHeadTest() {
    FiscalDriver()->FontType = 1;
    CheckDriverResult(FiscalDriver()->GetFontMetrics());
    const int Bytes = FiscalDriver()->PrintWidth / 8;
    const int Rows = PatternRows(FiscalDriver()->CharHeight);
    const QByteArray Frame =
        QByteArray(1, '\x01') + QByteArray(std::max(0, Bytes - 2), '\0') + QByteArray(1, '\x80');
    const int Result = PrintDots(Frame, Rows);
    if (Result == LineNotSupported || Result == BadLength) {
        PrintPatternWithFont(QStringLiteral("$"), 5);
        PrintPatternWithFont(QStringLiteral("$"), 1);
        return;
    }
    CheckDriverResult(Result);
    for (const char Pattern : {'\xAA', '\x55'}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(PatternPauseMs));
        CheckDriverResult(PrintDots(QByteArray(std::max(0, Bytes), Pattern), Rows));
    }
}
