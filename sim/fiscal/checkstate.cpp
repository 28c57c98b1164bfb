// The states a simulated printer takes on for the device checks: its fonts, what it reports
// of its fiscal memory, its name, the vertical roll sensor and the faults of a rate change.

#include "driver/deviceprotocol.h"
#include "driver/modeltable.h"
#include "sim/fiscal/controlwords.h"
#include "sim/fiscal/fiscalprinter.h"

namespace sim::fiscal {

namespace {

// The small font's dots per character.
constexpr unsigned SmallFontDots = 8;
// Characters of a font whose model width is unknown.
constexpr unsigned DefaultFontChars = 32;

} // namespace

unsigned FiscalPrinter::FontCount() const {
    return FProfile.Printer ? FProfile.FontCount : 0;
}

unsigned FiscalPrinter::FontWidth(unsigned font) const {
    const auto set = FFontChars.find(font);
    if (set != FFontChars.end())
        return set->second;
    if (font == 5)
        return FProfile.PrintWidth / SmallFontDots;
    const auto *model = devproto::FindBuiltInModel(FProfile.Hardware());
    const unsigned width = model ? (font % 2 == 0 ? model->Font2Width : model->Font1Width) : 0;
    return width ? width : DefaultFontChars;
}

std::string FiscalPrinter::FontMetrics(unsigned font) const {
    const unsigned chars = FontWidth(font);
    const unsigned height = FProfile.CharHeight * (font == 2 || font == 4 ? 2 : 1);
    return devproto::TByteWriter()
        .U16(FProfile.PrintWidth)
        .U8(chars ? FProfile.PrintWidth / chars : 0)
        .U8(font == 5 ? FProfile.CharHeight / 2 : height)
        .U8(FontCount())
        .Data();
}

std::optional<std::string> FiscalPrinter::ControlCheckState(const std::vector<std::string> &words) {
    const std::string &what = words[0];
    const auto arg = [&words](size_t i) -> const std::string & {
        if (i >= words.size())
            throw std::runtime_error("missing argument");
        return words[i];
    };
    const auto count = [&arg](size_t i) {
        const long long value = Number(arg(i));
        if (value < 0 || value > 0xFFFF)
            throw std::runtime_error("expected 0..65535: " + arg(i));
        return static_cast<unsigned>(value);
    };
    if (what == "session") {
        FSessionNumber = static_cast<int>(count(1));
    } else if (what == "freefm") {
        FFreeFmRecords = static_cast<int>(count(1));
    } else if (what == "description") {
        std::string text = arg(1);
        for (size_t i = 2; i < words.size(); ++i)
            text += " " + words[i];
        FProfile.Description = text;
    } else if (what == "mute-after-rate") {
        FMuteAfterRateChange = OnOff(arg(1));
    } else if (what == "vroll") {
        if (arg(1) != "in" && arg(1) != "out")
            throw std::runtime_error("vroll in|out");
        FVerticalRollPaper = arg(1) == "in";
    } else if (what == "font") {
        const unsigned font = count(1);
        if (font < 1 || font > FontCount())
            throw std::runtime_error("no such font on this model");
        FFontChars[font] = count(2);
    } else if (what == "printwidth") {
        FProfile.PrintWidth = count(1);
    } else {
        return std::nullopt;
    }
    return "ok";
}

} // namespace sim::fiscal
