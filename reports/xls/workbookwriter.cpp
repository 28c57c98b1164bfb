#include "reports/xls/biff.h"
#include "reports/xls/bytes.h"
#include "reports/xls/compoundfile.h"
#include "reports/xls/workbook.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace xls {

namespace {

using namespace biff;

constexpr int StyleXfCount = 15;
constexpr std::size_t MaxTextLength = 32767;
constexpr std::size_t MaxSheetNameLength = 255;
constexpr std::uint16_t MaxXfCount = 4000;
constexpr std::uint16_t DefaultColour = 0x20C0; // window text on window background
constexpr std::uint16_t Window2Shown = 0x00B6;  // grid, headers, zeros, outline symbols
constexpr std::uint16_t Window2Active = 0x0600; // selected and shown at opening

bool IsWide(std::u16string_view Text) {
    return std::any_of(Text.begin(), Text.end(), [](char16_t C) { return C > 0xFF; });
}

void Chars(ByteWriter &Out, std::u16string_view Text, bool Wide) {
    for (const char16_t C : Text) {
        if (Wide)
            Out.U16(C);
        else
            Out.U8(static_cast<std::uint8_t>(C));
    }
}

// A string with a 16-bit length (Short: 8-bit), its flags byte and its characters.
void UnicodeString(ByteWriter &Out, std::u16string_view Text, bool Short = false) {
    if (Short)
        Out.U8(static_cast<std::uint8_t>(Text.size()));
    else
        Out.U16(static_cast<std::uint16_t>(Text.size()));
    const bool Wide = IsWide(Text);
    Out.U8(Wide ? 1 : 0);
    Chars(Out, Text, Wide);
}

void Record(ByteWriter &Out, std::uint16_t Id, const ByteWriter &Body) {
    Out.U16(Id);
    Out.U16(static_cast<std::uint16_t>(Body.Size()));
    Out.Bytes(Body.Data());
}

void Bof(ByteWriter &Out, std::uint16_t Substream) {
    ByteWriter Body;
    Body.U16(Version8);
    Body.U16(Substream);
    Body.U16(0x0DBB); // build and year of the writing application, as readers expect them
    Body.U16(0x07CC);
    Body.U32(0);
    Body.U32(0x06); // lowest version that can read it: BIFF8
    Record(Out, rec::Bof, Body);
}

void Simple16(ByteWriter &Out, std::uint16_t Id, std::uint16_t Value) {
    ByteWriter Body;
    Body.U16(Value);
    Record(Out, Id, Body);
}

void Eof(ByteWriter &Out) {
    Record(Out, rec::Eof, ByteWriter());
}

void Xf(ByteWriter &Out, std::uint16_t Format, bool Style, std::uint8_t UsedAttributes) {
    ByteWriter Body;
    Body.U16(0); // font
    Body.U16(Format);
    Body.U16(Style ? 0xFFF5 : 0x0001); // locked; a style XF has no parent style
    Body.U8(0x20);                     // aligned to the bottom
    Body.U8(0);
    Body.U8(0);
    Body.U8(UsedAttributes);
    Body.Zeros(8); // no borders
    Body.U16(DefaultColour);
    Record(Out, rec::Xf, Body);
}

// Number formats and cell formats (XF) of the cells, one XF per distinct number format.
class FormatTable {
public:
    explicit FormatTable(const Workbook &Book) {
        for (const Sheet &S : Book.Sheets)
            for (const auto &[Key, Value] : S.Cells)
                Add(Value.Format);
    }
    std::uint16_t XfOf(const std::u16string &Format) const { return FXf.at(Format); }

    void Write(ByteWriter &Out) const {
        for (const auto &[Code, Index] : FCustom) {
            ByteWriter Body;
            Body.U16(Index);
            UnicodeString(Body, Code);
            Record(Out, rec::Format, Body);
        }
        for (int I = 0; I < StyleXfCount; ++I)
            Xf(Out, 0, true, I == 0 ? 0x00 : 0xF4);
        Xf(Out, 0, false, 0x00);
        for (const std::u16string &Format : FOrder)
            Xf(Out, FormatIndex(Format), false, 0x04); // the cell's own number format
    }

private:
    void Add(const std::u16string &Format) {
        if (FXf.count(Format))
            return;
        if (Format.empty() || Format == u"General") {
            FXf[Format] = DefaultCellXf;
            return;
        }
        if (DefaultCellXf + 1 + FOrder.size() >= MaxXfCount)
            throw std::invalid_argument("too many number formats");
        if (Format.size() > MaxTextLength)
            throw std::invalid_argument("number format too long");
        FXf[Format] = static_cast<std::uint16_t>(DefaultCellXf + 1 + FOrder.size());
        FOrder.push_back(Format);
        if (!BuiltInFormatIndex(Format) && !FCustom.count(Format))
            FCustom[Format] = static_cast<std::uint16_t>(FirstCustomFormat + FCustom.size());
    }
    std::uint16_t FormatIndex(const std::u16string &Format) const {
        const auto BuiltIn = BuiltInFormatIndex(Format);
        return BuiltIn ? *BuiltIn : FCustom.at(Format);
    }

    std::map<std::u16string, std::uint16_t> FXf;
    std::vector<std::u16string> FOrder;
    std::map<std::u16string, std::uint16_t> FCustom;
};

// The shared strings of the text cells, in the order they first appear.
class StringTable {
public:
    explicit StringTable(const Workbook &Book) {
        for (const Sheet &S : Book.Sheets)
            for (const auto &[Key, Value] : S.Cells)
                if (Value.Kind == CellKind::Text) {
                    if (Value.Text.size() > MaxTextLength)
                        throw std::invalid_argument("text longer than a cell holds");
                    ++FTotal;
                    if (FIndex.emplace(Value.Text, static_cast<std::uint32_t>(FStrings.size()))
                            .second)
                        FStrings.push_back(Value.Text);
                }
    }
    std::uint32_t IndexOf(const std::u16string &Text) const { return FIndex.at(Text); }

    // The strings in one record and as many Continue records as they need, then the index of
    // where each bucket of strings starts, which readers may use to find a string quickly.
    void Write(ByteWriter &Out) const {
        const std::size_t Count = FStrings.size();
        const auto PerBucket =
            static_cast<std::uint16_t>(std::max<std::size_t>(8, (Count + 127) / 128));
        struct Bucket {
            std::uint32_t Position;
            std::uint16_t Offset;
        };
        std::vector<Bucket> Buckets;
        std::size_t Start = Out.Size();
        const auto Body = [&] { return Out.Size() - Start - 4; };
        const auto Close = [&] { Out.PatchU16(Start + 2, static_cast<std::uint16_t>(Body())); };
        const auto Continue = [&] {
            Close();
            Start = Out.Size();
            Out.U16(rec::Continue);
            Out.U16(0);
        };
        Out.U16(rec::Sst);
        Out.U16(0);
        Out.U32(FTotal);
        Out.U32(static_cast<std::uint32_t>(Count));
        for (std::size_t I = 0; I < Count; ++I) {
            const std::u16string &Text = FStrings[I];
            const bool Wide = IsWide(Text);
            const std::size_t CharSize = Wide ? 2 : 1;
            // The length and flags never part from the first character.
            if (MaxRecordData - Body() < 3 + (Text.empty() ? 0 : CharSize))
                Continue();
            if (I % PerBucket == 0)
                Buckets.push_back({static_cast<std::uint32_t>(Out.Size()),
                                   static_cast<std::uint16_t>(Out.Size() - Start)});
            Out.U16(static_cast<std::uint16_t>(Text.size()));
            Out.U8(Wide ? 1 : 0);
            std::size_t Done = 0;
            while (Done < Text.size()) {
                const std::size_t Room = (MaxRecordData - Body()) / CharSize;
                if (Room == 0) {
                    // Characters go on in the next record behind a flags byte of their own.
                    Continue();
                    Out.U8(Wide ? 1 : 0);
                    continue;
                }
                const std::size_t Part = std::min(Room, Text.size() - Done);
                Chars(Out, std::u16string_view(Text).substr(Done, Part), Wide);
                Done += Part;
            }
        }
        Close();

        ByteWriter Index;
        Index.U16(PerBucket);
        for (const Bucket &B : Buckets) {
            Index.U32(B.Position);
            Index.U16(B.Offset);
            Index.U16(0);
        }
        Record(Out, rec::ExtSst, Index);
    }

private:
    std::vector<std::u16string> FStrings;
    std::map<std::u16string, std::uint32_t> FIndex;
    std::uint32_t FTotal = 0;
};

std::size_t ActiveSheet(const Workbook &Book) {
    for (std::size_t I = 0; I < Book.Sheets.size(); ++I)
        if (Book.Sheets[I].Visibility == 0)
            return I;
    return 0;
}

void Window1(ByteWriter &Out, std::size_t Active) {
    ByteWriter Body;
    Body.U16(0);
    Body.U16(0);
    Body.U16(0x4000); // window size in twips
    Body.U16(0x2000);
    Body.U16(0x0038); // scroll bars and sheet tabs shown
    Body.U16(static_cast<std::uint16_t>(Active));
    Body.U16(0);   // first tab shown
    Body.U16(1);   // one tab selected
    Body.U16(600); // tab bar takes 60% of the scroll bar
    Record(Out, rec::Window1, Body);
}

void Fonts(ByteWriter &Out) {
    // Four fonts, as readers expect at least that many; every cell uses the first.
    for (int I = 0; I < 4; ++I) {
        ByteWriter Body;
        Body.U16(200); // 10 pt in twips
        Body.U16(0);
        Body.U16(0x7FFF); // the window text colour
        Body.U16(400);    // normal weight
        Body.U16(0);
        Body.U8(0);
        Body.U8(0);
        Body.U8(1); // the system's character set
        Body.U8(0);
        UnicodeString(Body, u"Arial", true);
        Record(Out, rec::Font, Body);
    }
}

void NormalStyle(ByteWriter &Out) {
    ByteWriter Body;
    Body.U16(0x8000); // built-in style of XF 0
    Body.U8(0);       // "Normal"
    Body.U8(0xFF);
    Record(Out, rec::Style, Body);
}

void ColumnWidths(ByteWriter &Out, const Sheet &S) {
    for (auto It = S.ColumnWidths.begin(); It != S.ColumnWidths.end();) {
        auto Last = It;
        auto Next = std::next(It);
        while (Next != S.ColumnWidths.end() && Next->first == Last->first + 1 &&
               Next->second == It->second)
            Last = Next++;
        ByteWriter Body;
        Body.U16(It->first);
        Body.U16(Last->first);
        Body.U16(It->second);
        Body.U16(DefaultCellXf);
        Body.U16(0x0002); // width set by the user
        Body.U16(0);
        Record(Out, rec::ColInfo, Body);
        It = Next;
    }
}

void Dimensions(ByteWriter &Out, const Sheet &S) {
    ByteWriter Body;
    std::uint16_t FirstColumn = 0;
    std::uint16_t LastColumn = 0;
    if (!S.Cells.empty()) {
        FirstColumn = 0xFFFF;
        for (const auto &[Key, Value] : S.Cells) {
            FirstColumn = std::min(FirstColumn, Key.second);
            LastColumn =
                std::max<std::uint16_t>(LastColumn, static_cast<std::uint16_t>(Key.second + 1));
        }
    }
    Body.U32(S.Cells.empty() ? 0 : S.Cells.begin()->first.first);
    Body.U32(static_cast<std::uint32_t>(S.UsedRows()));
    Body.U16(FirstColumn);
    Body.U16(LastColumn);
    Body.U16(0);
    Record(Out, rec::Dimensions, Body);
}

void Cells(ByteWriter &Out, const Sheet &S, const FormatTable &Formats,
           const StringTable &Strings) {
    for (const auto &[Key, Value] : S.Cells) {
        if (Key.second >= MaxColumns)
            throw std::invalid_argument("column outside the sheet");
        ByteWriter Body;
        Body.U16(Key.first);
        Body.U16(Key.second);
        Body.U16(Formats.XfOf(Value.Format));
        std::uint16_t Id = rec::Blank;
        switch (Value.Kind) {
        case CellKind::Text:
            Id = rec::LabelSst;
            Body.U32(Strings.IndexOf(Value.Text));
            break;
        case CellKind::Number:
            Id = rec::Number;
            Body.F64(Value.Number);
            break;
        case CellKind::Boolean:
        case CellKind::Error:
            Id = rec::BoolErr;
            Body.U8(Value.Code);
            Body.U8(Value.Kind == CellKind::Error ? 1 : 0);
            break;
        case CellKind::Blank:
            break;
        }
        Record(Out, Id, Body);
    }
}

void Window2(ByteWriter &Out, bool Active) {
    ByteWriter Body;
    Body.U16(Active ? Window2Shown | Window2Active : Window2Shown);
    Body.U16(0);  // top row
    Body.U16(0);  // left column
    Body.U16(64); // grid colour: the window text colour
    Body.U16(0);
    Body.U16(0); // zoom of page break preview and normal view: default
    Body.U16(0);
    Body.U32(0);
    Record(Out, rec::Window2, Body);
}

} // namespace

std::string WriteWorkbook(const Workbook &Book) {
    if (Book.Sheets.empty())
        throw std::invalid_argument("a workbook needs a sheet");
    const FormatTable Formats(Book);
    const StringTable Strings(Book);
    const std::size_t Active = ActiveSheet(Book);

    ByteWriter Out;
    Bof(Out, GlobalsSubstream);
    Simple16(Out, rec::CodePage, 1200); // strings are UTF-16
    Window1(Out, Active);
    Simple16(Out, rec::DateMode, Book.Date1904 ? 1 : 0);
    Fonts(Out);
    Formats.Write(Out);
    NormalStyle(Out);
    std::vector<std::size_t> SheetPositions;
    for (const Sheet &S : Book.Sheets) {
        if (S.Name.empty() || S.Name.size() > MaxSheetNameLength)
            throw std::invalid_argument("sheet name empty or too long");
        ByteWriter Body;
        Body.U32(0); // where the sheet starts, filled in below
        Body.U8(S.Visibility);
        Body.U8(0); // a worksheet
        UnicodeString(Body, S.Name, true);
        SheetPositions.push_back(Out.Size() + 4);
        Record(Out, rec::BoundSheet, Body);
    }
    Strings.Write(Out);
    Eof(Out);

    for (std::size_t I = 0; I < Book.Sheets.size(); ++I) {
        const Sheet &S = Book.Sheets[I];
        Out.PatchU32(SheetPositions[I], static_cast<std::uint32_t>(Out.Size()));
        Bof(Out, WorksheetSubstream);
        ColumnWidths(Out, S);
        Dimensions(Out, S);
        Cells(Out, S, Formats, Strings);
        Window2(Out, I == Active);
        Eof(Out);
    }
    return WriteCompoundFile(Out.Data());
}

} // namespace xls
