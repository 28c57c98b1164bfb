#include "checks/deviceinfo.h"

#include "driver/fiscaldriver.h"

namespace {

constexpr int TableNotDefined = 93;
constexpr int NoSDCard = 254;

// Reads one field; false when the model has no such table.
bool ReadField(int Table, int Field) {
    FiscalDriver()->TableNumber = Table;
    FiscalDriver()->RowNumber = 1;
    FiscalDriver()->FieldNumber = Field;
    const int Result = FiscalDriver()->ReadTable();
    if (Result == TableNotDefined)
        return false;
    CheckDriverResult(Result);
    return true;
}

} // namespace

QString ReadUINText() {
    if (!ReadField(23, 11))
        return QStringLiteral("-");
    const QString Value = FiscalDriver()->ValueOfFieldString;
    return Value.contains(QLatin1Char('-')) ? QStringLiteral("НЕ ВВЕДЕН") : Value;
}

QString ReadSDCardText() {
    if (!ReadField(14, 1))
        return QStringLiteral("-");
    return FiscalDriver()->ValueOfFieldInteger == NoSDCard ? QStringLiteral("ОТСУТСТВУЕТ")
                                                           : QStringLiteral("ПРИСУТСТВУЕТ");
}
