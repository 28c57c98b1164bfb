#pragma once

// Reading the words of a device's control commands; bad words throw std::runtime_error, which
// the bench sends back as the command's error.

#include <stdexcept>
#include <string>

namespace sim::fiscal {

inline bool OnOff(const std::string &word) {
    if (word == "on" || word == "1" || word == "yes" || word == "open" || word == "present")
        return true;
    if (word == "off" || word == "0" || word == "no" || word == "close" || word == "closed" ||
        word == "absent")
        return false;
    throw std::runtime_error("expected on or off: " + word);
}

// Decimal, or hexadecimal with 0x.
inline long long Number(const std::string &word) {
    size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(word, &used, 0);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used != word.size() || word.empty())
        throw std::runtime_error("not a number: " + word);
    return value;
}

} // namespace sim::fiscal
