#include "reports/xls/compoundfile.h"

#include "reports/xls/bytes.h"

#include <algorithm>
#include <limits>

namespace xls {

namespace {

constexpr std::string_view Signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr std::uint32_t FreeSector = 0xFFFFFFFF;
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FatSector = 0xFFFFFFFD;
constexpr std::uint32_t DifatSector = 0xFFFFFFFC;
constexpr std::uint32_t NoStream = 0xFFFFFFFF;
constexpr std::size_t HeaderSize = 512;
constexpr std::size_t SectorSize = 512;
constexpr std::size_t MiniSectorSize = 64;
constexpr std::uint32_t MiniCutoff = 4096;
constexpr std::size_t EntrySize = 128;
constexpr std::uint32_t HeaderDifatEntries = 109;
constexpr std::uint32_t EntriesPerSector = SectorSize / 4;
constexpr std::uint8_t StreamEntry = 2;
constexpr std::uint8_t RootEntry = 5;
constexpr std::uint64_t Unbounded = std::numeric_limits<std::uint64_t>::max();

std::uint32_t CeilDiv(std::size_t Value, std::size_t Divisor) {
    return static_cast<std::uint32_t>((Value + Divisor - 1) / Divisor);
}

void WriteEntry(ByteWriter &Out, std::u16string_view Name, std::uint8_t Type, std::uint32_t Child,
                std::uint32_t Start, std::uint32_t Size) {
    const std::size_t Begin = Out.Size();
    for (const char16_t C : Name)
        Out.U16(C);
    Out.Zeros(64 - (Out.Size() - Begin));
    Out.U16(Name.empty() ? 0 : static_cast<std::uint16_t>((Name.size() + 1) * 2));
    Out.U8(Type);
    Out.U8(1); // black: a tree of one node is a valid red-black tree
    Out.U32(NoStream);
    Out.U32(NoStream);
    Out.U32(Child);
    Out.Zeros(16 + 4 + 8 + 8); // class id, state bits, creation and modification times
    Out.U32(Start);
    Out.U32(Size);
    Out.U32(0);
}

// Entries of a sector chain laid out from First on: each points to the next, the last ends it.
void Link(std::vector<std::uint32_t> &Table, std::uint32_t First, std::uint32_t Count) {
    for (std::uint32_t I = 0; I < Count; ++I)
        Table[First + I] = I + 1 < Count ? First + I + 1 : EndOfChain;
}

void WriteTable(ByteWriter &Out, const std::vector<std::uint32_t> &Table) {
    for (const std::uint32_t Value : Table)
        Out.U32(Value);
}

char16_t Upper(char16_t C) {
    return C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - u'a' + u'A') : C;
}

bool SameName(std::u16string_view A, std::u16string_view B) {
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(),
                      [](char16_t X, char16_t Y) { return Upper(X) == Upper(Y); });
}

} // namespace

std::string WriteCompoundFile(std::string_view Stream) {
    const bool Mini = Stream.size() < MiniCutoff;
    const std::uint32_t MiniSectors = Mini ? CeilDiv(Stream.size(), MiniSectorSize) : 0;
    const std::uint32_t DataSectors =
        CeilDiv(Mini ? MiniSectors * MiniSectorSize : Stream.size(), SectorSize);
    const std::uint32_t MiniFatSectors = CeilDiv(MiniSectors, EntriesPerSector);
    const std::uint32_t DirectorySectors = 1;

    // The FAT covers itself and the sectors that list it: grow both until they fit.
    std::uint32_t Fat = 1;
    std::uint32_t Difat = 0;
    for (;;) {
        const std::uint32_t Total = Fat + Difat + DirectorySectors + MiniFatSectors + DataSectors;
        const std::uint32_t NeedFat = CeilDiv(Total, EntriesPerSector);
        const std::uint32_t NeedDifat =
            NeedFat > HeaderDifatEntries
                ? CeilDiv(NeedFat - HeaderDifatEntries, EntriesPerSector - 1)
                : 0;
        if (NeedFat == Fat && NeedDifat == Difat)
            break;
        Fat = std::max(Fat, NeedFat);
        Difat = std::max(Difat, NeedDifat);
    }
    const std::uint32_t FirstDifat = Fat;
    const std::uint32_t Directory = FirstDifat + Difat;
    const std::uint32_t FirstMiniFat = Directory + DirectorySectors;
    const std::uint32_t FirstData = FirstMiniFat + MiniFatSectors;

    std::vector<std::uint32_t> Table(static_cast<std::size_t>(Fat) * EntriesPerSector, FreeSector);
    std::fill_n(Table.begin(), Fat, FatSector);
    std::fill_n(Table.begin() + Fat, Difat, DifatSector);
    Link(Table, Directory, DirectorySectors);
    Link(Table, FirstMiniFat, MiniFatSectors);
    Link(Table, FirstData, DataSectors);

    ByteWriter Out;
    Out.Bytes(Signature);
    Out.Zeros(16);
    Out.U16(0x003E); // minor version
    Out.U16(0x0003); // major version: 512-byte sectors
    Out.U16(0xFFFE); // little-endian
    Out.U16(9);      // sector size 2^9
    Out.U16(6);      // mini sector size 2^6
    Out.Zeros(6);
    Out.U32(0); // directory sectors are not counted in version 3
    Out.U32(Fat);
    Out.U32(Directory);
    Out.U32(0); // transactions are not used
    Out.U32(MiniCutoff);
    Out.U32(MiniFatSectors ? FirstMiniFat : EndOfChain);
    Out.U32(MiniFatSectors);
    Out.U32(Difat ? FirstDifat : EndOfChain);
    Out.U32(Difat);
    for (std::uint32_t I = 0; I < HeaderDifatEntries; ++I)
        Out.U32(I < Fat ? I : FreeSector);

    WriteTable(Out, Table);
    for (std::uint32_t D = 0; D < Difat; ++D) {
        for (std::uint32_t I = 0; I + 1 < EntriesPerSector; ++I) {
            const std::uint32_t Listed = HeaderDifatEntries + D * (EntriesPerSector - 1) + I;
            Out.U32(Listed < Fat ? Listed : FreeSector);
        }
        Out.U32(D + 1 < Difat ? FirstDifat + D + 1 : EndOfChain);
    }

    const auto StreamSize = static_cast<std::uint32_t>(Stream.size());
    WriteEntry(Out, u"Root Entry", RootEntry, 1, Mini ? FirstData : EndOfChain,
               MiniSectors * static_cast<std::uint32_t>(MiniSectorSize));
    WriteEntry(Out, u"Workbook", StreamEntry, NoStream, Mini ? 0 : FirstData, StreamSize);
    WriteEntry(Out, u"", 0, NoStream, 0, 0);
    WriteEntry(Out, u"", 0, NoStream, 0, 0);

    if (Mini) {
        std::vector<std::uint32_t> MiniTable(MiniFatSectors * EntriesPerSector, FreeSector);
        Link(MiniTable, 0, MiniSectors);
        WriteTable(Out, MiniTable);
    }
    Out.Bytes(Stream);
    Out.Zeros(HeaderSize + (FirstData + DataSectors) * SectorSize - Out.Size());
    return Out.Take();
}

CompoundFileReader::CompoundFileReader(std::string_view File)
    : FFile(File) {
    if (File.size() < HeaderSize || File.substr(0, Signature.size()) != Signature)
        throw FormatError("это не книга Excel 97-2003 (нет заголовка составного документа)");
    const std::uint16_t Major = LoadU16(File, 0x1A);
    const std::uint16_t Shift = LoadU16(File, 0x1E);
    if (!((Major == 3 && Shift == 9) || (Major == 4 && Shift == 12)) || LoadU16(File, 0x20) != 6)
        throw FormatError("неизвестная версия составного документа");
    FVersion3 = Major == 3;
    FSectorSize = std::size_t{1} << Shift;
    FSectorCount = static_cast<std::uint32_t>(
        std::min<std::size_t>((File.size() + FSectorSize - 1) / FSectorSize - 1, FreeSector - 5));
    FMiniCutoff = LoadU32(File, 0x38);
    FFirstMiniFat = LoadU32(File, 0x3C);
    ReadFat(LoadU32(File, 0x2C), LoadU32(File, 0x44), LoadU32(File, 0x48));
    ReadDirectory(LoadU32(File, 0x30));
}

std::string_view CompoundFileReader::Sector(std::uint32_t Id) const {
    if (Id >= FSectorCount)
        throw FormatError("файл обрезан или поврежден (сектор за концом файла)");
    const std::size_t Offset = (static_cast<std::size_t>(Id) + 1) * FSectorSize;
    return FFile.substr(Offset, FSectorSize);
}

std::vector<std::uint32_t> CompoundFileReader::Entries(std::string_view Data) {
    std::vector<std::uint32_t> Result;
    Result.reserve(Data.size() / 4);
    for (std::size_t At = 0; At + 4 <= Data.size(); At += 4)
        Result.push_back(LoadU32(Data, At));
    return Result;
}

void CompoundFileReader::ReadFat(std::uint32_t FatSectors, std::uint32_t FirstDifat,
                                 std::uint32_t DifatSectors) {
    if (FatSectors > FSectorCount)
        throw FormatError("файл обрезан или поврежден (таблица секторов больше файла)");
    std::vector<std::uint32_t> Listed;
    for (std::uint32_t I = 0; I < HeaderDifatEntries && Listed.size() < FatSectors; ++I)
        Listed.push_back(LoadU32(FFile, 0x4C + 4 * I));
    std::uint32_t Next = FirstDifat;
    for (std::uint32_t Step = 0; Listed.size() < FatSectors; ++Step) {
        if (Step >= DifatSectors || Step >= FSectorCount)
            throw FormatError("поврежден составной документ (список таблиц секторов)");
        const std::vector<std::uint32_t> Ids = Entries(Sector(Next));
        if (Ids.empty())
            throw FormatError("файл обрезан или поврежден");
        for (std::size_t I = 0; I + 1 < Ids.size() && Listed.size() < FatSectors; ++I)
            Listed.push_back(Ids[I]);
        Next = Ids.back();
    }
    for (const std::uint32_t Id : Listed) {
        const std::vector<std::uint32_t> Part = Entries(Sector(Id));
        FFat.insert(FFat.end(), Part.begin(), Part.end());
    }
}

std::string CompoundFileReader::Chain(std::uint32_t Start, const std::vector<std::uint32_t> &Fat,
                                      std::uint64_t MaxBytes) const {
    std::string Result;
    std::vector<bool> Seen(FSectorCount);
    for (std::uint32_t Id = Start; Id != EndOfChain && Result.size() < MaxBytes; Id = Fat[Id]) {
        if (Id >= Fat.size() || (Id < FSectorCount && Seen[Id]))
            throw FormatError("поврежден составной документ (цепочка секторов)");
        Result.append(Sector(Id));
        Seen[Id] = true;
    }
    return Result;
}

void CompoundFileReader::ReadDirectory(std::uint32_t FirstSector) {
    const std::string Data = Chain(FirstSector, FFat, Unbounded);
    for (std::size_t At = 0; At + EntrySize <= Data.size(); At += EntrySize) {
        const std::string_view Raw = std::string_view(Data).substr(At, EntrySize);
        Entry E;
        const std::uint16_t NameBytes = LoadU16(Raw, 64);
        for (std::size_t I = 0; NameBytes <= 64 && I + 2 < NameBytes; I += 2)
            E.Name.push_back(static_cast<char16_t>(LoadU16(Raw, I)));
        E.Type = static_cast<std::uint8_t>(Raw[66]);
        E.Start = LoadU32(Raw, 116);
        E.Size = LoadU32(Raw, 120);
        if (!FVersion3)
            E.Size |= static_cast<std::uint64_t>(LoadU32(Raw, 124)) << 32;
        FEntries.push_back(std::move(E));
    }
    if (FEntries.empty() || FEntries.front().Type != RootEntry)
        throw FormatError("поврежден составной документ (нет корневого каталога)");
}

const CompoundFileReader::Entry *CompoundFileReader::Find(std::u16string_view Name) const {
    for (const Entry &E : FEntries)
        if (E.Type == StreamEntry && SameName(E.Name, Name))
            return &E;
    return nullptr;
}

bool CompoundFileReader::Has(std::u16string_view Name) const {
    return Find(Name) != nullptr;
}

std::string CompoundFileReader::Read(std::u16string_view Name) const {
    const Entry *E = Find(Name);
    if (!E)
        throw FormatError("в файле нет листов книги Excel 97-2003");
    if (E->Size > static_cast<std::uint64_t>(FSectorCount) * FSectorSize)
        throw FormatError("файл обрезан или поврежден (поток длиннее файла)");
    std::string Data =
        E->Size < FMiniCutoff ? MiniChain(E->Start, E->Size) : Chain(E->Start, FFat, E->Size);
    if (Data.size() < E->Size)
        throw FormatError("файл обрезан или поврежден (поток короче заявленного)");
    Data.resize(static_cast<std::size_t>(E->Size));
    return Data;
}

std::string CompoundFileReader::MiniChain(std::uint32_t Start, std::uint64_t Size) const {
    if (Size == 0)
        return {};
    const Entry &Root = FEntries.front();
    if (Root.Size > static_cast<std::uint64_t>(FSectorCount) * FSectorSize)
        throw FormatError("файл обрезан или поврежден (мини-поток длиннее файла)");
    const std::string Container = Chain(Root.Start, FFat, Root.Size);
    const std::vector<std::uint32_t> MiniFat = Entries(Chain(FFirstMiniFat, FFat, Unbounded));
    std::string Result;
    std::vector<bool> Seen(MiniFat.size());
    for (std::uint32_t Id = Start; Result.size() < Size; Id = MiniFat[Id]) {
        const std::size_t Offset = static_cast<std::size_t>(Id) * MiniSectorSize;
        if (Id >= MiniFat.size() || Offset >= Container.size() || Seen[Id])
            throw FormatError("поврежден составной документ (цепочка мини-секторов)");
        Seen[Id] = true;
        Result.append(std::string_view(Container).substr(Offset, MiniSectorSize));
    }
    return Result;
}

} // namespace xls
