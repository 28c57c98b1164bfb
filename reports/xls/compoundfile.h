#pragma once

// The compound file (a small FAT file system inside one file) that holds a workbook's
// "Workbook" stream. Only what a workbook needs: one stream out, named streams in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

// A compound file of 512-byte sectors holding Stream as "Workbook"; streams under 4096 bytes
// go to the mini stream, as readers expect.
std::string WriteCompoundFile(std::string_view Stream);

// Reads streams out of a compound file held in memory. Every damage (bad header, a sector chain
// that leaves the file or runs in a circle, a truncated file) raises FormatError.
class CompoundFileReader {
public:
    explicit CompoundFileReader(std::string_view File);

    // Names are compared without case, as the format wants.
    bool Has(std::u16string_view Name) const;
    std::string Read(std::u16string_view Name) const;

private:
    struct Entry {
        std::u16string Name;
        std::uint8_t Type = 0;
        std::uint32_t Start = 0;
        std::uint64_t Size = 0;
    };

    std::string_view Sector(std::uint32_t Id) const;
    std::string Chain(std::uint32_t Start, const std::vector<std::uint32_t> &Fat,
                      std::uint64_t MaxBytes) const;
    std::string MiniChain(std::uint32_t Start, std::uint64_t Size) const;
    const Entry *Find(std::u16string_view Name) const;
    void ReadFat(std::uint32_t FatSectors, std::uint32_t FirstDifat, std::uint32_t DifatSectors);
    void ReadDirectory(std::uint32_t FirstSector);
    static std::vector<std::uint32_t> Entries(std::string_view Data);

    std::string_view FFile;
    std::size_t FSectorSize = 512;
    std::uint32_t FSectorCount = 0;
    std::uint64_t FMiniCutoff = 4096;
    std::uint32_t FFirstMiniFat = 0;
    bool FVersion3 = true;
    std::vector<std::uint32_t> FFat;
    std::vector<Entry> FEntries;
};

} // namespace xls
