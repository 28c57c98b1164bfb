#include "sim/fiscal/paperroll.h"

#include <stdexcept>

namespace sim::fiscal {

namespace {

std::string HexText(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 15];
    }
    return text;
}

} // namespace

std::string RollEntry::Show() const {
    switch (What) {
    case Kind::Feed:
        return "[feed " + std::to_string(Count) + "]";
    case Kind::Cut:
        return Partial ? "[cut partial]" : "[cut full]";
    case Kind::Dots:
        return "[line x" + std::to_string(Count) + " " + Text + "]";
    case Kind::Text:
        break;
    }
    return Text;
}

void PaperRoll::Text(std::string line, unsigned font) {
    RollEntry entry;
    entry.Text = std::move(line);
    entry.Font = font;
    FEntries.push_back(std::move(entry));
}

void PaperRoll::Feed(unsigned lines) {
    RollEntry entry;
    entry.What = RollEntry::Kind::Feed;
    entry.Count = lines;
    FEntries.push_back(std::move(entry));
}

void PaperRoll::Cut(bool partial) {
    RollEntry entry;
    entry.What = RollEntry::Kind::Cut;
    entry.Partial = partial;
    FEntries.push_back(std::move(entry));
}

void PaperRoll::Dots(unsigned repeats, std::string_view bytes) {
    RollEntry entry;
    entry.What = RollEntry::Kind::Dots;
    entry.Count = repeats;
    entry.Text = HexText(bytes);
    FEntries.push_back(std::move(entry));
}

std::string PaperRoll::Show(bool withFont) const {
    std::string all;
    for (const RollEntry &entry : FEntries) {
        if (withFont && entry.What == RollEntry::Kind::Text)
            all += "f" + std::to_string(entry.Font) + " ";
        all += entry.Show() + "\n";
    }
    return all;
}

std::string PaperRoll::Control(const std::vector<std::string> &words) {
    if (words.size() == 1)
        return Show();
    const std::string &what = words[1];
    if (what == "fonts")
        return Show(true);
    if (what == "count")
        return std::to_string(FEntries.size());
    if (what == "clear") {
        Clear();
        return "ok";
    }
    if (what == "line" && words.size() == 3) {
        size_t used = 0;
        size_t index = 0;
        try {
            index = std::stoul(words[2], &used);
        } catch (const std::exception &) {
            used = 0;
        }
        if (used == 0 || used != words[2].size() || index >= FEntries.size())
            throw std::runtime_error("no such roll line");
        return FEntries[index].Show();
    }
    throw std::runtime_error("roll [fonts|count|clear|line <n>]");
}

} // namespace sim::fiscal
