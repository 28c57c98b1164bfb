#pragma once

// The receipt roll of a simulated printer: everything it printed, in order, as a reader of the
// paper would see it: text lines in their font, paper feeds, cuts and dot lines. Tests compare
// the printed text, not the commands that produced it.

#include <string>
#include <string_view>
#include <vector>

namespace sim::fiscal {

struct RollEntry {
    enum class Kind { Text, Feed, Cut, Dots };
    Kind What = Kind::Text;
    std::string Text;     // Text: the printed line (UTF-8); Dots: the dot bytes as hex
    unsigned Font = 1;    // Text
    unsigned Count = 1;   // Feed: lines; Dots: how often the dot line repeats
    bool Partial = false; // Cut

    // One line as the "roll" command shows it: the text itself, "[feed n]", "[cut full]",
    // "[cut partial]" or "[line xN HEX]".
    std::string Show() const;
};

class PaperRoll {
public:
    void Text(std::string line, unsigned font = 1);
    void Feed(unsigned lines);
    void Cut(bool partial);
    void Dots(unsigned repeats, std::string_view bytes);
    void Clear() { FEntries.clear(); }

    const std::vector<RollEntry> &Entries() const { return FEntries; }
    // The roll's lines joined by "\n", each ended by one; withFont puts "f<n> " before text.
    std::string Show(bool withFont = false) const;
    // "roll", "roll fonts", "roll count", "roll clear", "roll line <n>"; throws
    // std::runtime_error on bad words.
    std::string Control(const std::vector<std::string> &words);

private:
    std::vector<RollEntry> FEntries;
};

} // namespace sim::fiscal
