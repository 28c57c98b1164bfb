#pragma once

// An Excel 97-2003 workbook (BIFF8 records in a compound file) as far as the factory records
// need it: sheets of cells with their values and number formats, column widths and sheet
// names. Plain C++ over byte strings: no Qt, no I/O, so that the reader can be fuzzed.
//
// What a rewrite keeps of a workbook that another program saved: every cell's value (a formula
// keeps its last result), the number format of every cell, column widths, sheet names, order
// and visibility. Fonts, colours, borders, merged cells, comments and pictures are not kept.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xls {

constexpr int MaxRows = 65536;
constexpr int MaxColumns = 256;

enum class CellKind { Blank, Text, Number, Boolean, Error };

struct Cell {
    CellKind Kind = CellKind::Blank;
    std::u16string Text;
    double Number = 0;
    // The value of a Boolean (0, 1) or the code of an error (#N/A is 0x2A).
    std::uint8_t Code = 0;
    // The number format code: "General", "@" (text), "dd.mm.yyyy", ...
    std::u16string Format = u"General";

    static Cell MakeText(std::u16string Value, std::u16string Format = u"General");
    static Cell MakeNumber(double Value, std::u16string Format = u"General");
    bool operator==(const Cell &) const = default;
};

struct Sheet {
    std::u16string Name;
    // 0 visible, 1 hidden, 2 hidden so that only a macro shows it again.
    std::uint8_t Visibility = 0;
    // Width of a column in 1/256 of a character, for the columns that have one.
    std::map<std::uint16_t, std::uint16_t> ColumnWidths;
    // Keyed by (row, column), both from 0, so that iteration goes row by row.
    std::map<std::pair<std::uint16_t, std::uint16_t>, Cell> Cells;

    // One past the last row that has a cell; 0 for an empty sheet.
    int UsedRows() const;
    const Cell *At(int Row, int Column) const;
    void Set(int Row, int Column, Cell Value);
};

struct Workbook {
    // Dates count from 1904-01-01 instead of 1899-12-30.
    bool Date1904 = false;
    std::vector<Sheet> Sheets;
};

struct ParseResult {
    Workbook Book;
    // Empty on success; otherwise why the bytes are not a workbook this reader can keep whole
    // (UTF-8, ready to show).
    std::string Error;
    bool Ok() const { return Error.empty(); }
};

// Reads a workbook from the bytes of an .xls file. Never throws and never reads outside the
// bytes: anything it cannot read, or could not write back whole (a chart sheet, an encrypted
// workbook, the Excel 5.0 format), gives an Error.
ParseResult ParseWorkbook(std::string_view File);

// The bytes of an .xls file. Throws std::invalid_argument when the workbook does not fit the
// format (no sheet, a row or column outside the limits, a text longer than 32767 characters).
std::string WriteWorkbook(const Workbook &Book);

// The serial number of a day as the workbook stores dates.
double DateSerial(int Year, int Month, int Day, bool Date1904);

} // namespace xls
