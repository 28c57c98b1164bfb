#pragma once

// Little-endian byte strings of the workbook format, and the error every reader raises on input
// that does not hold together. No I/O.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xls {

// A file that is not a workbook, or a damaged one. The text is ready to show (Russian).
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteWriter {
public:
    void U8(std::uint8_t Value) { FData.push_back(static_cast<char>(Value)); }
    void U16(std::uint16_t Value) {
        U8(static_cast<std::uint8_t>(Value));
        U8(static_cast<std::uint8_t>(Value >> 8));
    }
    void U32(std::uint32_t Value) {
        U16(static_cast<std::uint16_t>(Value));
        U16(static_cast<std::uint16_t>(Value >> 16));
    }
    void F64(double Value) {
        std::uint64_t Bits = 0;
        std::memcpy(&Bits, &Value, sizeof Bits);
        U32(static_cast<std::uint32_t>(Bits));
        U32(static_cast<std::uint32_t>(Bits >> 32));
    }
    void Bytes(std::string_view Value) { FData.append(Value); }
    void Zeros(std::size_t Count) { FData.append(Count, '\0'); }
    void PatchU16(std::size_t At, std::uint16_t Value) {
        FData[At] = static_cast<char>(Value);
        FData[At + 1] = static_cast<char>(Value >> 8);
    }
    void PatchU32(std::size_t At, std::uint32_t Value) {
        PatchU16(At, static_cast<std::uint16_t>(Value));
        PatchU16(At + 2, static_cast<std::uint16_t>(Value >> 16));
    }
    std::size_t Size() const { return FData.size(); }
    const std::string &Data() const { return FData; }
    std::string Take() { return std::move(FData); }

private:
    std::string FData;
};

// Fields of two and four bytes, low byte first, from the U8 of a reader.
template <class TReader>
class LittleEndianFields {
public:
    std::uint16_t U16() {
        const std::uint16_t Low = Self().U8();
        return static_cast<std::uint16_t>(Low | (Self().U8() << 8));
    }
    std::uint32_t U32() {
        const std::uint32_t Low = U16();
        return Low | (static_cast<std::uint32_t>(U16()) << 16);
    }

private:
    TReader &Self() { return static_cast<TReader &>(*this); }
};

// Reads fields in order; reading past the end raises FormatError.
class ByteReader : public LittleEndianFields<ByteReader> {
public:
    explicit ByteReader(std::string_view Data)
        : FData(Data) {}

    std::uint8_t U8() {
        Need(1);
        return static_cast<std::uint8_t>(FData[FPos++]);
    }
    double F64() {
        const std::uint64_t Low = U32();
        const std::uint64_t Bits = Low | (static_cast<std::uint64_t>(U32()) << 32);
        double Value = 0;
        std::memcpy(&Value, &Bits, sizeof Value);
        return Value;
    }
    std::string_view Bytes(std::size_t Count) {
        Need(Count);
        const std::string_view Result = FData.substr(FPos, Count);
        FPos += Count;
        return Result;
    }
    void Skip(std::size_t Count) { Bytes(Count); }
    std::size_t Remaining() const { return FData.size() - FPos; }
    std::size_t Position() const { return FPos; }

private:
    void Need(std::size_t Count) const {
        if (Count > FData.size() - FPos)
            throw FormatError("запись короче, чем требует ее формат");
    }

    std::string_view FData;
    std::size_t FPos = 0;
};

inline std::uint16_t LoadU16(std::string_view Data, std::size_t At) {
    ByteReader Reader(Data);
    Reader.Skip(At);
    return Reader.U16();
}
inline std::uint32_t LoadU32(std::string_view Data, std::size_t At) {
    ByteReader Reader(Data);
    Reader.Skip(At);
    return Reader.U32();
}

} // namespace xls
