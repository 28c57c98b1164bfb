#include "reports/xls/workbook.h"

#include "reports/xls/biff.h"

#include <array>
#include <chrono>
#include <stdexcept>

namespace xls {

namespace biff {

namespace {

struct BuiltIn {
    std::uint16_t Index;
    std::u16string_view Code;
};

// The number formats every reader knows by number (the US forms of the locale-dependent ones).
constexpr std::array<BuiltIn, 36> BuiltIns{{
    {0, u"General"},
    {1, u"0"},
    {2, u"0.00"},
    {3, u"#,##0"},
    {4, u"#,##0.00"},
    {5, u"\"$\"#,##0_);(\"$\"#,##0)"},
    {6, u"\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, u"\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {9, u"0%"},
    {10, u"0.00%"},
    {11, u"0.00E+00"},
    {12, u"# ?/?"},
    {13, u"# ?\?/??"},
    {14, u"m/d/yy"},
    {15, u"d-mmm-yy"},
    {16, u"d-mmm"},
    {17, u"mmm-yy"},
    {18, u"h:mm AM/PM"},
    {19, u"h:mm:ss AM/PM"},
    {20, u"h:mm"},
    {21, u"h:mm:ss"},
    {22, u"m/d/yy h:mm"},
    {37, u"#,##0_);(#,##0)"},
    {38, u"#,##0_);[Red](#,##0)"},
    {39, u"#,##0.00_);(#,##0.00)"},
    {40, u"#,##0.00_);[Red](#,##0.00)"},
    {41, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {42, u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {43, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {44, u"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)"},
    {45, u"mm:ss"},
    {46, u"[h]:mm:ss"},
    {47, u"mm:ss.0"},
    {48, u"##0.0E+0"},
    {49, u"@"},
}};

} // namespace

std::optional<std::u16string_view> BuiltInFormat(std::uint16_t Index) {
    for (const BuiltIn &B : BuiltIns)
        if (B.Index == Index)
            return B.Code;
    return std::nullopt;
}

std::optional<std::uint16_t> BuiltInFormatIndex(std::u16string_view Code) {
    for (const BuiltIn &B : BuiltIns)
        if (B.Code == Code)
            return B.Index;
    return std::nullopt;
}

} // namespace biff

Cell Cell::MakeText(std::u16string Value, std::u16string Format) {
    Cell Result;
    Result.Kind = CellKind::Text;
    Result.Text = std::move(Value);
    Result.Format = std::move(Format);
    return Result;
}

Cell Cell::MakeNumber(double Value, std::u16string Format) {
    Cell Result;
    Result.Kind = CellKind::Number;
    Result.Number = Value;
    Result.Format = std::move(Format);
    return Result;
}

int Sheet::UsedRows() const {
    return Cells.empty() ? 0 : Cells.rbegin()->first.first + 1;
}

const Cell *Sheet::At(int Row, int Column) const {
    const auto Found =
        Cells.find({static_cast<std::uint16_t>(Row), static_cast<std::uint16_t>(Column)});
    return Found == Cells.end() ? nullptr : &Found->second;
}

void Sheet::Set(int Row, int Column, Cell Value) {
    if (Row < 0 || Row >= MaxRows || Column < 0 || Column >= MaxColumns)
        throw std::out_of_range("cell outside the sheet");
    Cells[{static_cast<std::uint16_t>(Row), static_cast<std::uint16_t>(Column)}] = std::move(Value);
}

double DateSerial(int Year, int Month, int Day, bool Date1904) {
    using namespace std::chrono;
    // 1900 dates count from 1899-12-30, which absorbs the 29 February 1900 that the format
    // pretends existed, for every date from March 1900 on.
    const sys_days Epoch =
        Date1904 ? sys_days(1904y / January / 1) : sys_days(1899y / December / 30);
    const sys_days Date{year(Year) / month(static_cast<unsigned>(Month)) /
                        day(static_cast<unsigned>(Day))};
    return static_cast<double>((Date - Epoch).count());
}

} // namespace xls
