#pragma once

// Record numbers and fixed tables of the BIFF8 format, shared by the reader and the writer.

#include <cstdint>
#include <optional>
#include <string_view>

namespace xls::biff {

namespace rec {
constexpr std::uint16_t Formula = 0x0006;
constexpr std::uint16_t Eof = 0x000A;
constexpr std::uint16_t DateMode = 0x0022; // the "1904" record
constexpr std::uint16_t FilePass = 0x002F;
constexpr std::uint16_t Font = 0x0031;
constexpr std::uint16_t Continue = 0x003C;
constexpr std::uint16_t Window1 = 0x003D;
constexpr std::uint16_t CodePage = 0x0042;
constexpr std::uint16_t ColInfo = 0x007D;
constexpr std::uint16_t BoundSheet = 0x0085;
constexpr std::uint16_t MulRk = 0x00BD;
constexpr std::uint16_t MulBlank = 0x00BE;
constexpr std::uint16_t RString = 0x00D6;
constexpr std::uint16_t Xf = 0x00E0;
constexpr std::uint16_t Sst = 0x00FC;
constexpr std::uint16_t LabelSst = 0x00FD;
constexpr std::uint16_t ExtSst = 0x00FF;
constexpr std::uint16_t Dimensions = 0x0200;
constexpr std::uint16_t Blank = 0x0201;
constexpr std::uint16_t Number = 0x0203;
constexpr std::uint16_t Label = 0x0204;
constexpr std::uint16_t BoolErr = 0x0205;
constexpr std::uint16_t String = 0x0207;
constexpr std::uint16_t Window2 = 0x023E;
constexpr std::uint16_t Rk = 0x027E;
constexpr std::uint16_t Style = 0x0293;
constexpr std::uint16_t Format = 0x041E;
constexpr std::uint16_t Bof = 0x0809;
} // namespace rec

constexpr std::uint16_t Version8 = 0x0600;
constexpr std::uint16_t GlobalsSubstream = 0x0005;
constexpr std::uint16_t WorksheetSubstream = 0x0010;
// The largest record body; longer data goes on in Continue records.
constexpr std::size_t MaxRecordData = 8224;
// Number formats the workbook defines itself start here; lower numbers are built in.
constexpr std::uint16_t FirstCustomFormat = 164;
// The first cell format: 0..14 are the style formats every workbook carries.
constexpr std::uint16_t DefaultCellXf = 15;

// The code of a built-in number format, if Index is one.
std::optional<std::u16string_view> BuiltInFormat(std::uint16_t Index);
// The built-in number that writes Code, if there is one that means the same everywhere.
std::optional<std::uint16_t> BuiltInFormatIndex(std::u16string_view Code);

} // namespace xls::biff
