// What a fiscal printer sends on its link: control bytes and STX frames, as the frame parser and
// the host side of the link take them.
#include "driver/hostlink.h"
#include "serial/linkframe.h"
#include "tests/fuzz/fuzzinput.h"

#include <cstdlib>

namespace {

// A line whose every read hands over the next piece of the input; the host's bytes go nowhere.
class TInputLine : public IByteTransport {
public:
    explicit TInputLine(std::string_view Input)
        : FInput(Input) {}
    bool Open() override { return true; }
    void Close() override {}
    // Once its input has run out the line is gone, so no wait of the link outlasts the input.
    bool IsOpen() const override { return !FInput.empty(); }
    bool Write(std::string_view) override { return true; }
    std::string Read(size_t MaxBytes, std::chrono::milliseconds) override {
        // Pieces of varying size, as a port delivers them.
        const size_t Count = std::min({MaxBytes, FInput.size(), 1 + FInput.size() % 7});
        std::string Bytes(FInput.substr(0, Count));
        FInput.remove_prefix(Count);
        return Bytes;
    }
    void Purge(std::chrono::milliseconds) override {}
    bool SetBaudRate(int) override { return true; }

private:
    std::string_view FInput;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    const std::string_view Input = FuzzBytes(Data, Size);
    for (std::string_view Rest = Input; !Rest.empty();) {
        const linkframe::ParsedFrame Frame = linkframe::ParseFrame(Rest);
        if (Frame.Status == linkframe::FrameStatus::Incomplete)
            break;
        if (Frame.Consumed == 0 || Frame.Consumed > Rest.size() ||
            (Frame.Status == linkframe::FrameStatus::Valid &&
             linkframe::EncodeFrame(Frame.Data) != Rest.substr(0, Frame.Consumed)))
            std::abort();
        Rest.remove_prefix(Frame.Consumed);
    }
    TInputLine Line(Input);
    THostLink Link(Line);
    TLinkSettings Settings;
    Settings.ByteTimeout = std::chrono::milliseconds(0);
    Link.SetSettings(Settings);
    std::string Answer;
    const int Result =
        Link.Exchange(std::string("\x10\x1E\x00\x00\x00", 5), Answer, std::chrono::milliseconds(0));
    if (Result > 0 || (Result == 0 && Answer.size() > linkframe::MaxDataLength))
        std::abort();
    return 0;
}
