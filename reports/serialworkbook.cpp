#include "reports/serialworkbook.h"

#include <algorithm>

namespace {

constexpr std::u16string_view TextFormat = u"@";
constexpr std::u16string_view DateFormat = u"dd.mm.yyyy";

struct TColumn {
    int Width;
    std::u16string_view Header;
    std::u16string_view HeaderFormat;
};

// "3Н ФН" begins with the digit three, as the factory's accounting has it.
constexpr TColumn Columns[] = {
    {15, u"Дата", u"General"},  {20, u"Модель", TextFormat}, {25, u"ЗН ККТ", TextFormat},
    {25, u"3Н ФН", TextFormat}, {25, u"UIN", TextFormat},
};

} // namespace

xls::Workbook NewSerialWorkbook() {
    xls::Sheet Sheet;
    Sheet.Name = u"Лист1";
    for (int Column = 0; Column < static_cast<int>(std::size(Columns)); ++Column) {
        const TColumn &C = Columns[Column];
        Sheet.ColumnWidths[static_cast<std::uint16_t>(Column)] =
            static_cast<std::uint16_t>(C.Width * 256);
        Sheet.Set(0, Column,
                  xls::Cell::MakeText(std::u16string(C.Header), std::u16string(C.HeaderFormat)));
    }
    xls::Workbook Book;
    Book.Sheets.push_back(std::move(Sheet));
    return Book;
}

bool AppendSerialRecord(xls::Workbook &Book, const TSerialRecord &ARec, const QDate &Today) {
    xls::Sheet &Sheet = Book.Sheets.front();
    // An empty sheet still keeps row 1 for the header.
    const int Row = std::max(Sheet.UsedRows(), 1);
    if (Row >= xls::MaxRows)
        return false;
    Sheet.Set(Row, 0,
              xls::Cell::MakeNumber(
                  xls::DateSerial(Today.year(), Today.month(), Today.day(), Book.Date1904),
                  std::u16string(DateFormat)));
    int Column = 1;
    for (const QString *Text : {&ARec.Model, &ARec.Serial, &ARec.FNSerial, &ARec.UIN})
        Sheet.Set(Row, Column++,
                  xls::Cell::MakeText(Text->toStdU16String(), std::u16string(TextFormat)));
    return true;
}
