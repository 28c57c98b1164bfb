#pragma once

// The input of a fuzz target as the byte string the parsers take.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline std::string_view FuzzBytes(const std::uint8_t *Data, std::size_t Size) {
    return {reinterpret_cast<const char *>(Data), Size};
}
