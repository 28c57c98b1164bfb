// What an LPC bootloader answers: echoes, return codes, UU lines and checksums, one line each.
#include "core/errors.h"
#include "isp/ispcoding.h"
#include "isp/ispprotocol.h"
#include "tests/fuzz/fuzzinput.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The line protocol over the input: every line the protocol reads is the next line of the
// input; what it sends goes nowhere.
class TInputLines : public TISPLineProtocol {
public:
    explicit TInputLines(std::string_view Input)
        : TISPLineProtocol(QStringLiteral("TInputLines"))
        , FInput(Input) {}

    void Reset() override {}
    void Cancel() override {}
    QString ReadLine() override {
        if (FInput.empty())
            throw Exception(QStringLiteral("нет связи"));
        const std::size_t End = FInput.find('\n');
        const std::string_view Line =
            FInput.substr(0, End == std::string_view::npos ? FInput.size() : End + 1);
        FInput.remove_prefix(Line.size());
        return isp::BytesToUnicode(Line);
    }

protected:
    void Send(const QString &AStr, int) override {
        if (ReadLine() != AStr)
            throw Exception(QStringLiteral("Некорректный ответ"));
    }
    void Send2(const QString &) override {}
    char ReadChar() override {
        if (FInput.empty())
            throw Exception(QStringLiteral("нет связи"));
        const char C = FInput.front();
        FInput.remove_prefix(1);
        return C;
    }
    QString ReadSyncRest() override { return ReadLine(); }
    void Purge() override {}

private:
    std::string_view FInput;
};

template <typename F>
void Tolerate(F &&Step) {
    try {
        Step();
    } catch (const Exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    const std::string_view Input = FuzzBytes(Data, Size);
    TInputLines Protocol(Input);
    Tolerate([&] { Protocol.Hello(); });
    Tolerate([&] { Protocol.SendCommand(QStringLiteral("J"), 1); });
    Tolerate([&] { Protocol.ReadLine(); });
    Tolerate([&] { Protocol.SendData(std::string(512, '\x5A')); });
    Tolerate([&] { Protocol.ReadData(512); });
    // Each line on its own, as the decoder sees it.
    for (std::size_t At = 0; At < Input.size();) {
        const std::size_t End = std::min(Input.find('\n', At), Input.size());
        // The length character carries six bits.
        if (isp::UUDecode(Input.substr(At, End - At)).size() > 63)
            std::abort();
        At = End + 1;
    }
    return 0;
}
