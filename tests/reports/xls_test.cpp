// The workbook library: its own round trip, the independent reader xlrd, workbooks that
// LibreOffice Calc saved, and damaged bytes.
#include "reports/xls/bytes.h"
#include "reports/xls/compoundfile.h"
#include "reports/xls/workbook.h"
#include "tests/reports/xlrd.h"
#include "tests/support/printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

std::string ReadBytes(const QString &FileName) {
    QFile File(FileName);
    EXPECT_TRUE(File.open(QIODevice::ReadOnly)) << FileName.toStdString();
    return File.readAll().toStdString();
}

void WriteBytes(const QString &FileName, const std::string &Bytes) {
    QFile File(FileName);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Bytes.data(), static_cast<qint64>(Bytes.size()));
}

QString FixturePath(const char *Name) {
    return QStringLiteral(KALIBRA_TEST_DATA "/") + QLatin1String(Name);
}

QString Q(const std::u16string &Text) {
    return QString::fromStdU16String(Text);
}

// Enough strings, and one long enough, that the shared strings go on in Continue records and
// one string is cut between two records.
std::vector<std::u16string> ManyStrings() {
    std::vector<std::u16string> Strings;
    for (int I = 0; I < 3000; ++I)
        Strings.push_back(u"Строка " + QString::number(I).toStdU16String());
    Strings.push_back(std::u16string(20000, u'Ж') + u"конец");
    Strings.push_back(std::u16string(9000, u'z'));
    return Strings;
}

xls::Workbook SampleBook() {
    xls::Workbook Book;
    xls::Sheet First;
    First.Name = u"Лист1";
    First.ColumnWidths = {{0, 15 * 256}, {1, 20 * 256}, {2, 25 * 256}};
    First.Set(0, 0, xls::Cell::MakeText(u"Дата"));
    First.Set(0, 1, xls::Cell::MakeText(u"ЗН ККТ", u"@"));
    First.Set(1, 0, xls::Cell::MakeNumber(xls::DateSerial(2017, 5, 10, false), u"dd.mm.yyyy"));
    First.Set(1, 1, xls::Cell::MakeText(u"00012345", u"@"));
    First.Set(1, 2, xls::Cell::MakeNumber(3.25));
    First.Set(1, 3, xls::Cell::MakeNumber(42, u"0"));
    xls::Cell True = xls::Cell::MakeNumber(0);
    True.Kind = xls::CellKind::Boolean;
    True.Code = 1;
    First.Set(2, 0, True);
    xls::Cell NotAvailable = True;
    NotAvailable.Kind = xls::CellKind::Error;
    NotAvailable.Code = 0x2A;
    First.Set(2, 1, NotAvailable);
    xls::Cell Blank;
    Blank.Format = u"@";
    First.Set(2, 255, Blank);
    const std::vector<std::u16string> Strings = ManyStrings();
    for (std::size_t I = 0; I < Strings.size(); ++I)
        First.Set(static_cast<int>(3 + I), 4, xls::Cell::MakeText(Strings[I]));
    First.Set(65535, 0, xls::Cell::MakeText(u"последняя строка"));
    Book.Sheets.push_back(First);

    xls::Sheet Hidden;
    Hidden.Name = u"Скрытый";
    Hidden.Visibility = 1;
    Hidden.Set(0, 0, xls::Cell::MakeText(u"Строка 7"));
    Book.Sheets.push_back(Hidden);
    return Book;
}

void ExpectSameBook(const xls::Workbook &Actual, const xls::Workbook &Expected) {
    EXPECT_EQ(Actual.Date1904, Expected.Date1904);
    ASSERT_EQ(Actual.Sheets.size(), Expected.Sheets.size());
    for (std::size_t I = 0; I < Actual.Sheets.size(); ++I) {
        const xls::Sheet &A = Actual.Sheets[I];
        const xls::Sheet &E = Expected.Sheets[I];
        EXPECT_EQ(Q(A.Name), Q(E.Name));
        EXPECT_EQ(A.Visibility, E.Visibility);
        EXPECT_EQ(A.ColumnWidths, E.ColumnWidths);
        EXPECT_EQ(A.Cells.size(), E.Cells.size());
        for (const auto &[Key, Value] : E.Cells) {
            const xls::Cell *Got = A.At(Key.first, Key.second);
            ASSERT_NE(Got, nullptr) << Key.first << "," << Key.second;
            EXPECT_TRUE(*Got == Value) << "cell " << Key.first << "," << Key.second << ": "
                                       << Q(Got->Text).left(40).toStdString();
        }
    }
}

xls::Workbook Parsed(const std::string &Bytes) {
    const xls::ParseResult Result = xls::ParseWorkbook(Bytes);
    EXPECT_TRUE(Result.Ok()) << Result.Error;
    return Result.Book;
}

} // namespace

TEST(CompoundFile, StreamsOfEverySizeComeBackWhole) {
    // Under 4096 bytes the mini stream holds it; past 109 FAT sectors the FAT list goes on in
    // sectors of its own.
    for (const std::size_t Size : {0u, 1u, 64u, 4095u, 4096u, 100000u, 8u << 20}) {
        std::string Stream(Size, '\0');
        for (std::size_t I = 0; I < Size; ++I)
            Stream[I] = static_cast<char>(I * 7 + I / 251);
        const std::string File = xls::WriteCompoundFile(Stream);
        EXPECT_EQ(File.size() % 512, 0u);
        EXPECT_EQ(xls::CompoundFileReader(File).Read(u"WORKBOOK"), Stream) << Size;
    }
}

TEST(Workbook, ComesBackFromItsOwnBytesWithEveryValueAndFormat) {
    const xls::Workbook Book = SampleBook();
    ExpectSameBook(Parsed(xls::WriteWorkbook(Book)), Book);

    xls::Workbook Mac;
    Mac.Date1904 = true;
    Mac.Sheets.push_back(xls::Sheet{u"A", 0, {}, {}});
    EXPECT_TRUE(Parsed(xls::WriteWorkbook(Mac)).Date1904);
}

TEST(Workbook, IndependentReaderSeesSheetsValuesTypesFormatsAndWidths) {
    QTemporaryDir Dir;
    const QString FileName = Dir.filePath(QStringLiteral("sample.xls"));
    WriteBytes(FileName, xls::WriteWorkbook(SampleBook()));
    const QJsonObject Book = XlrdRead(FileName);
    const QJsonObject First = XlrdSheet(Book, 0);
    EXPECT_EQ(First.value(QStringLiteral("name")).toString(), QStringLiteral("Лист1"));
    EXPECT_EQ(First.value(QStringLiteral("rows")).toInt(), 65536);
    EXPECT_EQ(First.value(QStringLiteral("widths")).toObject().toVariantMap(),
              QVariantMap({{QStringLiteral("0"), 3840},
                           {QStringLiteral("1"), 5120},
                           {QStringLiteral("2"), 6400}}));
    const struct {
        int Row, Column;
        QJsonArray Seen;
    } Cells[] = {
        {0, 0, {XlrdText, QStringLiteral("Дата"), QStringLiteral("General")}},
        {1, 0, {XlrdDate, QJsonArray{2017, 5, 10}, QStringLiteral("dd.mm.yyyy")}},
        {1, 1, {XlrdText, QStringLiteral("00012345"), QStringLiteral("@")}},
        {1, 2, {XlrdNumber, 3.25, QStringLiteral("General")}},
        {1, 3, {XlrdNumber, 42, QStringLiteral("0")}},
        {2, 0, {XlrdBoolean, 1, QStringLiteral("General")}},
        {2, 1, {XlrdError, 0x2A, QStringLiteral("General")}},
        {2, 255, {XlrdBlank, QString(), QStringLiteral("@")}},
        {65535, 0, {XlrdText, QStringLiteral("последняя строка"), QStringLiteral("General")}},
    };
    for (const auto &C : Cells)
        EXPECT_EQ(XlrdCell(First, C.Row, C.Column), C.Seen) << C.Row << "," << C.Column;
    const std::vector<std::u16string> Strings = ManyStrings();
    for (std::size_t I = 0; I < Strings.size(); ++I)
        ASSERT_EQ(XlrdCell(First, static_cast<int>(3 + I), 4).at(1).toString(), Q(Strings[I]))
            << "string " << I;

    const QJsonObject Hidden = XlrdSheet(Book, 1);
    EXPECT_EQ(Hidden.value(QStringLiteral("name")).toString(), QStringLiteral("Скрытый"));
    EXPECT_EQ(Hidden.value(QStringLiteral("visibility")).toInt(), 1);
}

TEST(Workbook, LibreOfficeSavedWorkbooksReadWholeAndTakeARow) {
    // Both made once with LibreOffice Calc: see data/README.md.
    for (const char *Name : {"calc-resaved.xls", "calc-edited.xls"}) {
        SCOPED_TRACE(Name);
        const QJsonObject Before = XlrdRead(FixturePath(Name));
        xls::Workbook Book = Parsed(ReadBytes(FixturePath(Name)));
        ASSERT_FALSE(Book.Sheets.empty());
        const QJsonArray Sheets = Before.value(QStringLiteral("sheets")).toArray();
        ASSERT_EQ(Book.Sheets.size(), static_cast<std::size_t>(Sheets.size()));

        const int Row = Book.Sheets[0].UsedRows();
        Book.Sheets[0].Set(Row, 2, xls::Cell::MakeText(u"00099999", u"@"));
        QTemporaryDir Dir;
        const QString Rewritten = Dir.filePath(QStringLiteral("rewritten.xls"));
        WriteBytes(Rewritten, xls::WriteWorkbook(Book));
        const QJsonObject After = XlrdRead(Rewritten);

        // Everything xlrd saw before is still there, value, type and format alike.
        for (int S = 0; S < Sheets.size(); ++S) {
            const QJsonObject Old = Sheets.at(S).toObject();
            const QJsonObject New = XlrdSheet(After, S);
            EXPECT_EQ(New.value(QStringLiteral("name")), Old.value(QStringLiteral("name")));
            for (const QJsonValue &Cell : Old.value(QStringLiteral("cells")).toArray()) {
                const QJsonArray F = Cell.toArray();
                EXPECT_EQ(XlrdCell(New, F.at(0).toInt(), F.at(1).toInt()),
                          QJsonArray({F.at(2), F.at(3), F.at(4)}))
                    << "sheet " << S << " cell " << F.at(0).toInt() << "," << F.at(1).toInt();
            }
        }
        EXPECT_EQ(XlrdCell(XlrdSheet(After, 0), Row, 2),
                  QJsonArray({XlrdText, QStringLiteral("00099999"), QStringLiteral("@")}));
    }
}

namespace {

// A day's worth of rows and one text long enough to go on in a Continue record.
xls::Workbook MediumBook() {
    xls::Workbook Book = SampleBook();
    xls::Sheet &S = Book.Sheets.front();
    for (auto It = S.Cells.begin(); It != S.Cells.end();)
        It = It->first.first > 2 ? S.Cells.erase(It) : std::next(It);
    for (int Row = 3; Row < 200; ++Row)
        S.Set(Row, 2, xls::Cell::MakeText(u"000" + QString::number(Row).toStdU16String(), u"@"));
    S.Set(200, 0, xls::Cell::MakeText(std::u16string(9000, u'ы')));
    return Book;
}

} // namespace

TEST(Workbook, DamagedBytesGiveAnErrorNeverACrash) {
    const std::string Good = xls::WriteWorkbook(SampleBook());
    const std::string Small =
        xls::WriteWorkbook(xls::Workbook{false, {xls::Sheet{u"A", 0, {}, {}}}});
    std::string Stream = xls::CompoundFileReader(Small).Read(u"Workbook");

    const auto WithStreamName = [&](std::u16string_view Name) {
        std::string File = Small;
        const std::size_t Entry = File.find(std::string("W\0o\0r\0k\0b\0o\0o\0k\0", 16));
        for (std::size_t I = 0; I < 16; ++I)
            File[Entry + I] = I < Name.size() * 2 ? static_cast<char>(I % 2 ? 0 : Name[I / 2]) : 0;
        File[Entry + 64] = static_cast<char>((Name.size() + 1) * 2);
        return File;
    };
    std::string Encrypted = Stream;
    Encrypted.insert(20, std::string("\x2F\x00\x00\x00", 4));
    std::string Chart = Stream;
    Chart[Chart.find(std::string("\x85\x00", 2)) + 9] = 2;
    std::string Looping = Good;
    // The workbook stream starts in the sector after the directory: point it at itself.
    const std::uint32_t Directory = xls::LoadU32(Good, 0x30);
    const std::uint32_t First = Directory + 1;
    for (int B = 0; B < 4; ++B)
        Looping[512 + 4 * First + B] = static_cast<char>(First >> (8 * B));

    const struct {
        const char *What;
        std::string Bytes;
        const char *Error;
    } Cases[] = {
        {"empty", "", "нет заголовка составного документа"},
        {"text", "Дата;Модель\r\n", "нет заголовка составного документа"},
        {"header only", Good.substr(0, 512), "обрезан"},
        {"half the file", Good.substr(0, Good.size() / 2), "обрезан"},
        {"no workbook stream", WithStreamName(u"Workbool"), "нет книги Excel"},
        {"Excel 5.0", WithStreamName(u"Book"), "Excel 5.0"},
        {"encrypted", xls::WriteCompoundFile(Encrypted), "защищена паролем"},
        {"chart sheet", xls::WriteCompoundFile(Chart), "диаграммы"},
        {"no end of the sheet", xls::WriteCompoundFile(Stream.substr(0, Stream.size() - 4)),
         "обрезан"},
        {"sector chain in a circle", Looping, "цепочка секторов"},
        // Found by the fuzzer: the writer refuses what the reader used to accept.
        {"sheet without a name", ReadBytes(FixturePath("fuzz-unnamed-sheet.xls")),
         "лист без имени"},
    };
    for (const auto &Case : Cases) {
        const xls::ParseResult Result = xls::ParseWorkbook(Case.Bytes);
        EXPECT_NE(Result.Error.find(Case.Error), std::string::npos)
            << Case.What << ": " << Result.Error;
    }

    // Random damage anywhere: the reader answers and, when it reads a workbook, that workbook
    // can be written again.
    const std::string Medium = xls::WriteWorkbook(MediumBook());
    std::mt19937 Random(12);
    for (int Round = 0; Round < 2000; ++Round) {
        std::string Damaged = Round % 2 ? Small : Medium;
        const int Flips = 1 + static_cast<int>(Random() % 8);
        for (int I = 0; I < Flips; ++I)
            Damaged[Random() % Damaged.size()] = static_cast<char>(Random());
        const xls::ParseResult Result = xls::ParseWorkbook(Damaged);
        if (Result.Ok()) {
            try {
                xls::WriteWorkbook(Result.Book);
            } catch (const std::invalid_argument &) {
            }
        }
    }
}

// Inputs the fuzzer found: what the reader accepts comes back unchanged from a rewrite.
TEST(Workbook, FuzzFindingsComeBackUnchangedFromARewrite) {
    const struct {
        const char *File;
        int Row, Column;
        xls::Cell Expected;
    } Cases[] = {
        // A number format record with an empty code.
        {"fuzz-empty-format.xls", 4, 3, xls::Cell::MakeNumber(1)},
    };
    for (const auto &Case : Cases) {
        const xls::Workbook Book = Parsed(ReadBytes(FixturePath(Case.File)));
        ASSERT_FALSE(Book.Sheets.empty()) << Case.File;
        const xls::Cell *Got = Book.Sheets[0].At(Case.Row, Case.Column);
        ASSERT_NE(Got, nullptr) << Case.File;
        EXPECT_TRUE(*Got == Case.Expected)
            << Case.File << ": format \"" << Q(Got->Format).toStdString() << "\"";
        SCOPED_TRACE(Case.File);
        ExpectSameBook(Parsed(xls::WriteWorkbook(Book)), Book);
    }
}

TEST(Workbook, ReadsTheRecordsOtherProgramsWrite) {
    const auto Record = [](xls::ByteWriter &Out, std::uint16_t Id, const xls::ByteWriter &Body) {
        Out.U16(Id);
        Out.U16(static_cast<std::uint16_t>(Body.Size()));
        Out.Bytes(Body.Data());
    };
    const auto Bof = [&](xls::ByteWriter &Out, std::uint16_t Type) {
        xls::ByteWriter B;
        B.U16(0x0600);
        B.U16(Type);
        B.Zeros(12);
        Record(Out, 0x0809, B);
    };
    const auto CellHead = [](std::uint16_t Row, std::uint16_t Column, std::uint16_t Xf) {
        xls::ByteWriter B;
        B.U16(Row);
        B.U16(Column);
        B.U16(Xf);
        return B;
    };
    const auto Formula = [&](xls::ByteWriter &Out, std::uint16_t Column, std::string Result) {
        xls::ByteWriter B = CellHead(3, Column, 15);
        B.Bytes(Result);
        B.Zeros(6);
        Record(Out, 0x0006, B);
    };

    xls::ByteWriter Out;
    Bof(Out, 0x0005);
    for (int I = 0; I < 17; ++I) {
        xls::ByteWriter Xf;
        Xf.U16(0);
        Xf.U16(I == 16 ? 0xA4 : 0);
        Xf.Zeros(16);
        Record(Out, 0x00E0, Xf);
    }
    xls::ByteWriter NumberFormat;
    NumberFormat.U16(0xA4);
    NumberFormat.U16(5);
    NumberFormat.U8(0);
    NumberFormat.Bytes("0.000");
    Record(Out, 0x041E, NumberFormat);
    xls::ByteWriter Sheet;
    Sheet.U32(0);
    Sheet.U8(1); // hidden
    Sheet.U8(0); // a worksheet
    Sheet.U8(1);
    Sheet.U8(0);
    Sheet.Bytes("S");
    const std::size_t SheetPosition = Out.Size() + 4;
    Record(Out, 0x0085, Sheet);
    // A rich string with extension data whose characters go on, wide, in a Continue record.
    xls::ByteWriter Sst;
    Sst.U32(2);
    Sst.U32(2);
    Sst.U16(6);
    Sst.U8(0x0C);
    Sst.U16(1);
    Sst.U32(4);
    Sst.Bytes("Bold ");
    Record(Out, 0x00FC, Sst);
    xls::ByteWriter Rest;
    Rest.U8(0x01);
    Rest.U16(u'Ж');
    Rest.Zeros(4 + 4);
    Rest.U16(5);
    Rest.U8(0);
    Rest.Bytes("plain");
    Record(Out, 0x003C, Rest);
    Record(Out, 0x000A, xls::ByteWriter());

    Out.PatchU32(SheetPosition, static_cast<std::uint32_t>(Out.Size()));
    Bof(Out, 0x0010);
    xls::ByteWriter Label = CellHead(0, 0, 15);
    Label.U16(5);
    Label.U8(1);
    for (const char16_t C : std::u16string_view(u"Метка"))
        Label.U16(C);
    Record(Out, 0x0204, Label);
    const std::uint32_t Rks[] = {7u << 2 | 2, 1234u << 2 | 3, 0x3FF80000};
    for (std::uint16_t I = 0; I < 3; ++I) {
        xls::ByteWriter Rk = CellHead(0, static_cast<std::uint16_t>(1 + I), 15);
        Rk.U32(Rks[I]);
        Record(Out, 0x027E, Rk);
    }
    xls::ByteWriter MulRk = CellHead(1, 0, 16);
    MulRk.U32(2u << 2 | 2);
    MulRk.U16(15);
    MulRk.U32(3u << 2 | 2);
    MulRk.U16(1);
    Record(Out, 0x00BD, MulRk);
    xls::ByteWriter MulBlank = CellHead(2, 0, 15);
    MulBlank.U16(15);
    MulBlank.U16(15);
    MulBlank.U16(2);
    Record(Out, 0x00BE, MulBlank);
    Formula(Out, 0, std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8));
    xls::ByteWriter FormulaText;
    FormulaText.U16(10);
    FormulaText.U8(1);
    for (const char16_t C : std::u16string_view(u"из формулы"))
        FormulaText.U16(C);
    Record(Out, 0x0207, FormulaText);
    Formula(Out, 1, std::string("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8));
    Formula(Out, 2, std::string("\x02\x00\x07\x00\x00\x00\xFF\xFF", 8));
    Formula(Out, 3, std::string("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8));
    xls::ByteWriter NumberResult;
    NumberResult.F64(2.5);
    Formula(Out, 4, NumberResult.Take());
    // An embedded chart: its records are not cells of the sheet.
    Bof(Out, 0x0020);
    xls::ByteWriter Foreign = CellHead(9, 9, 15);
    Foreign.U32(0);
    Record(Out, 0x00FD, Foreign);
    Record(Out, 0x000A, xls::ByteWriter());
    for (std::uint16_t I = 0; I < 2; ++I) {
        xls::ByteWriter Shared = CellHead(4, I, 15);
        Shared.U32(I);
        Record(Out, 0x00FD, Shared);
    }
    Record(Out, 0x000A, xls::ByteWriter());

    const xls::Workbook Book = Parsed(xls::WriteCompoundFile(Out.Data()));
    ASSERT_EQ(Book.Sheets.size(), 1u);
    const xls::Sheet &S = Book.Sheets[0];
    EXPECT_EQ(S.Visibility, 1);
    const auto TextCell = [](std::u16string Value) {
        return xls::Cell::MakeText(std::move(Value));
    };
    const auto NumberCell = [](double Value, std::u16string Format = u"General") {
        return xls::Cell::MakeNumber(Value, std::move(Format));
    };
    xls::Cell True = NumberCell(0), Error = NumberCell(0), Blank;
    True.Kind = xls::CellKind::Boolean;
    True.Code = 1;
    Error.Kind = xls::CellKind::Error;
    Error.Code = 7;
    const struct {
        int Row, Column;
        xls::Cell Expected;
    } Cells[] = {
        {0, 0, TextCell(u"Метка")},
        {0, 1, NumberCell(7)},
        {0, 2, NumberCell(12.34)},
        {0, 3, NumberCell(1.5)},
        {1, 0, NumberCell(2, u"0.000")},
        {1, 1, NumberCell(3)},
        {2, 0, Blank},
        {2, 1, Blank},
        {2, 2, Blank},
        {3, 0, TextCell(u"из формулы")},
        {3, 1, True},
        {3, 2, Error},
        {3, 3, TextCell(u"")},
        {3, 4, NumberCell(2.5)},
        {4, 0, TextCell(u"Bold Ж")},
        {4, 1, TextCell(u"plain")},
    };
    EXPECT_EQ(S.Cells.size(), std::size(Cells));
    for (const auto &C : Cells) {
        const xls::Cell *Got = S.At(C.Row, C.Column);
        ASSERT_NE(Got, nullptr) << C.Row << "," << C.Column;
        EXPECT_TRUE(*Got == C.Expected)
            << C.Row << "," << C.Column << ": " << Q(Got->Text).toStdString() << " " << Got->Number;
    }
}

TEST(Workbook, DatesCountFromTheirEpoch) {
    EXPECT_EQ(xls::DateSerial(1900, 3, 1, false), 61);
    EXPECT_EQ(xls::DateSerial(2017, 5, 10, false), 42865);
    EXPECT_EQ(xls::DateSerial(1904, 1, 2, true), 1);
}
