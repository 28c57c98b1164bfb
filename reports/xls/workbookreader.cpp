#include "reports/xls/biff.h"
#include "reports/xls/bytes.h"
#include "reports/xls/compoundfile.h"
#include "reports/xls/workbook.h"

#include <cstring>
#include <map>
#include <new>
#include <optional>

namespace xls {

namespace {

using namespace biff;

struct Record {
    std::uint16_t Id = 0;
    std::string_view Data;
};

// The records of a stream, from a position on.
class RecordStream {
public:
    RecordStream(std::string_view Stream, std::size_t Position)
        : FStream(Stream)
        , FPos(Position) {
        if (Position > Stream.size())
            throw FormatError("файл поврежден (лист начинается за концом книги)");
    }

    Record Next() {
        if (FStream.size() - FPos < 4)
            throw FormatError("файл обрезан (книга кончается посреди листа)");
        Record Result;
        Result.Id = LoadU16(FStream, FPos);
        const std::uint16_t Length = LoadU16(FStream, FPos + 2);
        if (FStream.size() - FPos - 4 < Length)
            throw FormatError("файл обрезан (последняя запись неполна)");
        Result.Data = FStream.substr(FPos + 4, Length);
        FPos += 4 + Length;
        return Result;
    }

    // The data of First and of the Continue records right after it, without consuming them.
    std::vector<std::string_view> WithContinues(const Record &First) const {
        std::vector<std::string_view> Parts{First.Data};
        RecordStream Ahead = *this;
        while (Ahead.FStream.size() - Ahead.FPos >= 4 &&
               LoadU16(Ahead.FStream, Ahead.FPos) == rec::Continue)
            Parts.push_back(Ahead.Next().Data);
        return Parts;
    }

private:
    std::string_view FStream;
    std::size_t FPos;
};

// Reads data that may go on in following Continue records. Characters of a string that go on
// in the next record are preceded there by a flags byte of their own.
class SegmentReader : public LittleEndianFields<SegmentReader> {
public:
    explicit SegmentReader(std::vector<std::string_view> Parts)
        : FParts(std::move(Parts)) {}

    std::uint8_t U8() {
        while (FPos == FParts[FPart].size())
            Advance();
        return static_cast<std::uint8_t>(FParts[FPart][FPos++]);
    }
    void Skip(std::uint64_t Count) {
        while (Count > 0) {
            if (FPos == FParts[FPart].size())
                Advance();
            const std::uint64_t Part = std::min<std::uint64_t>(Count, FParts[FPart].size() - FPos);
            FPos += static_cast<std::size_t>(Part);
            Count -= Part;
        }
    }
    std::u16string Chars(std::size_t Count, bool Wide) {
        std::u16string Result;
        Result.reserve(Count);
        while (Result.size() < Count) {
            if (FPos == FParts[FPart].size()) {
                Advance();
                Wide = (U8() & 0x01) != 0;
            }
            if (!Wide) {
                Result.push_back(U8());
            } else {
                if (FParts[FPart].size() - FPos < 2)
                    throw FormatError("файл поврежден (символ строки разорван)");
                Result.push_back(static_cast<char16_t>(U16()));
            }
        }
        return Result;
    }

    // A string: 16-bit (Short: 8-bit) length, flags, optional run and extension sizes,
    // characters, then the runs and extension data, which are skipped.
    std::u16string UnicodeString(bool Short = false) {
        const std::size_t Length = Short ? U8() : U16();
        const std::uint8_t Flags = U8();
        const std::uint32_t Runs = (Flags & 0x08) ? U16() : 0;
        const std::uint32_t Extension = (Flags & 0x04) ? U32() : 0;
        std::u16string Text = Chars(Length, (Flags & 0x01) != 0);
        Skip(std::uint64_t{Runs} * 4 + Extension);
        return Text;
    }

private:
    void Advance() {
        if (FPart + 1 >= FParts.size())
            throw FormatError("файл поврежден (строка выходит за свою запись)");
        ++FPart;
        FPos = 0;
    }

    std::vector<std::string_view> FParts;
    std::size_t FPart = 0;
    std::size_t FPos = 0;
};

struct SheetEntry {
    std::uint32_t Position = 0;
    std::uint8_t Visibility = 0;
    std::u16string Name;
};

// What the globals part of the workbook stream tells about the sheets.
struct Globals {
    bool Date1904 = false;
    std::vector<std::u16string> Strings;
    std::vector<std::uint16_t> XfFormats;
    std::map<std::uint16_t, std::u16string> Formats;
    std::vector<SheetEntry> Sheets;

    std::u16string FormatOfXf(std::uint16_t Xf) const {
        if (Xf >= XfFormats.size())
            return u"General";
        const std::uint16_t Index = XfFormats[Xf];
        if (const auto Own = Formats.find(Index); Own != Formats.end())
            return Own->second;
        if (const auto BuiltIn = BuiltInFormat(Index))
            return std::u16string(*BuiltIn);
        return u"General";
    }
};

void CheckBof(const Record &R, std::uint16_t Substream) {
    if (R.Id != rec::Bof)
        throw FormatError("файл поврежден (нет начала книги или листа)");
    ByteReader Data(R.Data);
    const std::uint16_t Version = Data.U16();
    const std::uint16_t Type = Data.U16();
    if (Version != Version8)
        throw FormatError("книга старого формата Excel (до Excel 97)");
    if (Type != Substream)
        throw FormatError("книга содержит лист диаграммы или макросов");
}

std::vector<std::u16string> ReadStrings(SegmentReader Data) {
    Data.U32(); // how many text cells use them
    const std::uint32_t Count = Data.U32();
    std::vector<std::u16string> Strings;
    // Each string takes bytes, so a false count ends at the end of the data.
    for (std::uint32_t I = 0; I < Count; ++I)
        Strings.push_back(Data.UnicodeString());
    return Strings;
}

Globals ReadGlobals(std::string_view Stream) {
    Globals Result;
    RecordStream Records(Stream, 0);
    CheckBof(Records.Next(), GlobalsSubstream);
    for (;;) {
        const Record R = Records.Next();
        ByteReader Data(R.Data);
        switch (R.Id) {
        case rec::Eof:
            return Result;
        case rec::FilePass:
            throw FormatError("книга защищена паролем");
        case rec::DateMode:
            Result.Date1904 = Data.U16() == 1;
            break;
        case rec::Format: {
            SegmentReader Text(Records.WithContinues(R));
            const std::uint16_t Index = Text.U16();
            // An empty code shows as General, and a rewrite stores it so.
            std::u16string Code = Text.UnicodeString();
            Result.Formats[Index] = Code.empty() ? u"General" : std::move(Code);
            break;
        }
        case rec::Xf:
            Data.Skip(2);
            Result.XfFormats.push_back(Data.U16());
            break;
        case rec::BoundSheet: {
            SheetEntry Entry;
            Entry.Position = Data.U32();
            Entry.Visibility = Data.U8() & 0x03;
            if (Data.U8() != 0)
                throw FormatError("книга содержит лист диаграммы или макросов");
            Entry.Name = SegmentReader({R.Data.substr(6)}).UnicodeString(true);
            // A sheet must have a name: without one the book could not be written back.
            if (Entry.Name.empty())
                throw FormatError("файл поврежден (лист без имени)");
            Result.Sheets.push_back(std::move(Entry));
            break;
        }
        case rec::Sst:
            Result.Strings = ReadStrings(SegmentReader(Records.WithContinues(R)));
            break;
        default:
            break;
        }
    }
}

double RkValue(std::uint32_t Rk) {
    double Value = 0;
    if (Rk & 0x02) {
        Value = static_cast<double>(static_cast<std::int32_t>(Rk) >> 2);
    } else {
        const std::uint64_t Bits = static_cast<std::uint64_t>(Rk & 0xFFFFFFFC) << 32;
        std::memcpy(&Value, &Bits, sizeof Value);
    }
    return (Rk & 0x01) ? Value / 100 : Value;
}

// The cells of one worksheet.
class SheetReader {
public:
    SheetReader(const Globals &AGlobals, Sheet &ASheet)
        : FGlobals(AGlobals)
        , FSheet(ASheet) {}

    void Read(std::string_view Stream, std::uint32_t Position) {
        RecordStream Records(Stream, Position);
        CheckBof(Records.Next(), WorksheetSubstream);
        // An embedded chart brings its own BOF ... EOF inside the sheet.
        int Depth = 1;
        while (Depth > 0) {
            const Record R = Records.Next();
            if (R.Id == rec::Bof)
                ++Depth;
            else if (R.Id == rec::Eof)
                --Depth;
            else if (Depth == 1)
                Take(R, Records);
        }
    }

private:
    void Take(const Record &R, const RecordStream &Records) {
        ByteReader Data(R.Data);
        if (R.Id == rec::String) {
            if (FPendingString)
                Put(FPendingString->Row, FPendingString->Column,
                    Cell::MakeText(SegmentReader(Records.WithContinues(R)).UnicodeString(),
                                   FPendingString->Format));
            FPendingString.reset();
            return;
        }
        switch (R.Id) {
        case rec::ColInfo: {
            const std::uint16_t First = Data.U16();
            const std::uint16_t Last = Data.U16();
            const std::uint16_t Width = Data.U16();
            for (int Column = First; Column <= Last && Column < MaxColumns; ++Column)
                FSheet.ColumnWidths[static_cast<std::uint16_t>(Column)] = Width;
            return;
        }
        case rec::MulRk: {
            const std::uint16_t Row = Data.U16();
            const std::uint16_t First = Data.U16();
            const std::size_t Count = R.Data.size() >= 6 ? (R.Data.size() - 6) / 6 : 0;
            for (std::size_t I = 0; I < Count; ++I) {
                const std::uint16_t Xf = Data.U16();
                Put(Row, First + I, Cell::MakeNumber(RkValue(Data.U32()), Format(Xf)));
            }
            return;
        }
        case rec::MulBlank: {
            const std::uint16_t Row = Data.U16();
            const std::uint16_t First = Data.U16();
            const std::size_t Count = R.Data.size() >= 6 ? (R.Data.size() - 6) / 2 : 0;
            for (std::size_t I = 0; I < Count; ++I)
                Put(Row, First + I, Blank(Data.U16()));
            return;
        }
        default:
            break;
        }
        if (!IsCell(R.Id))
            return;
        FPendingString.reset();
        const std::uint16_t Row = Data.U16();
        const std::uint16_t Column = Data.U16();
        const std::u16string Xf = Format(Data.U16());
        switch (R.Id) {
        case rec::LabelSst: {
            const std::uint32_t Index = Data.U32();
            if (Index >= FGlobals.Strings.size())
                throw FormatError("файл поврежден (ячейка ссылается на отсутствующую строку)");
            Put(Row, Column, Cell::MakeText(FGlobals.Strings[Index], Xf));
            break;
        }
        case rec::Label:
        case rec::RString: {
            std::vector<std::string_view> Parts = Records.WithContinues(R);
            Parts.front() = Parts.front().substr(6);
            Put(Row, Column, Cell::MakeText(SegmentReader(std::move(Parts)).UnicodeString(), Xf));
            break;
        }
        case rec::Number:
            Put(Row, Column, Cell::MakeNumber(Data.F64(), Xf));
            break;
        case rec::Rk:
            Put(Row, Column, Cell::MakeNumber(RkValue(Data.U32()), Xf));
            break;
        case rec::BoolErr: {
            Cell Value = Cell::MakeNumber(0, Xf);
            Value.Code = Data.U8();
            Value.Kind = Data.U8() ? CellKind::Error : CellKind::Boolean;
            Put(Row, Column, Value);
            break;
        }
        case rec::Blank: {
            Cell Value;
            Value.Format = Xf;
            Put(Row, Column, Value);
            break;
        }
        case rec::Formula:
            Formula(Row, Column, Xf, Data.Bytes(8));
            break;
        default:
            break;
        }
    }

    // A formula keeps its last result; a text result follows in a String record.
    void Formula(std::uint16_t Row, std::uint16_t Column, const std::u16string &Xf,
                 std::string_view Result) {
        if (LoadU16(Result, 6) != 0xFFFF) {
            Put(Row, Column, Cell::MakeNumber(ByteReader(Result).F64(), Xf));
            return;
        }
        Cell Value = Cell::MakeText(u"", Xf);
        switch (static_cast<std::uint8_t>(Result[0])) {
        case 0:
            FPendingString = PendingString{Row, Column, Xf};
            break;
        case 1:
            Value.Kind = CellKind::Boolean;
            Value.Code = static_cast<std::uint8_t>(Result[2]);
            break;
        case 2:
            Value.Kind = CellKind::Error;
            Value.Code = static_cast<std::uint8_t>(Result[2]);
            break;
        default:
            break;
        }
        Put(Row, Column, Value);
    }

    static bool IsCell(std::uint16_t Id) {
        switch (Id) {
        case rec::LabelSst:
        case rec::Label:
        case rec::RString:
        case rec::Number:
        case rec::Rk:
        case rec::BoolErr:
        case rec::Blank:
        case rec::Formula:
            return true;
        default:
            return false;
        }
    }

    std::u16string Format(std::uint16_t Xf) const { return FGlobals.FormatOfXf(Xf); }
    Cell Blank(std::uint16_t Xf) const {
        Cell Value;
        Value.Format = Format(Xf);
        return Value;
    }
    void Put(std::size_t Row, std::size_t Column, Cell Value) {
        if (Row >= MaxRows || Column >= MaxColumns)
            throw FormatError("файл поврежден (ячейка за пределами листа)");
        FSheet.Set(static_cast<int>(Row), static_cast<int>(Column), std::move(Value));
    }

    const Globals &FGlobals;
    Sheet &FSheet;
    // The cell of a formula whose text result comes in the next String record.
    struct PendingString {
        std::uint16_t Row;
        std::uint16_t Column;
        std::u16string Format;
    };
    std::optional<PendingString> FPendingString;
};

Workbook ReadBook(std::string_view File) {
    const CompoundFileReader Container(File);
    if (!Container.Has(u"Workbook")) {
        if (Container.Has(u"Book"))
            throw FormatError("книга формата Excel 5.0/95, его программа не дописывает");
        throw FormatError("в файле нет книги Excel");
    }
    const std::string Stream = Container.Read(u"Workbook");
    const Globals Parts = ReadGlobals(Stream);
    if (Parts.Sheets.empty())
        throw FormatError("в книге нет листов");
    Workbook Book;
    Book.Date1904 = Parts.Date1904;
    for (const SheetEntry &Entry : Parts.Sheets) {
        Sheet S;
        S.Name = Entry.Name;
        S.Visibility = Entry.Visibility;
        SheetReader(Parts, S).Read(Stream, Entry.Position);
        Book.Sheets.push_back(std::move(S));
    }
    return Book;
}

} // namespace

ParseResult ParseWorkbook(std::string_view File) {
    ParseResult Result;
    try {
        Result.Book = ReadBook(File);
    } catch (const FormatError &E) {
        Result.Error = E.what();
    } catch (const std::bad_alloc &) {
        Result.Error = "книга слишком велика";
    } catch (const std::exception &) {
        Result.Error = "файл поврежден";
    }
    return Result;
}

} // namespace xls
