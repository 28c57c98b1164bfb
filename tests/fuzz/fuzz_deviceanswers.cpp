// The data of a device's answer frame, as every decoder of the driver takes it.
#include "driver/deviceprotocol.h"
#include "tests/fuzz/fuzzinput.h"

using namespace devproto;

// Hands the same bytes to every decoder in turn and discards each result, so the target only
// checks that no decoder crashes or reads past the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    const std::string_view Answer = FuzzBytes(Data, Size);
    // AnswerResult is given the command that CommandOf takes from these same bytes, not a fixed
    // one.
    AnswerResult(Answer, CommandOf(Answer));
    TableValue(Answer);
    DecodeShortStatus(Answer);
    DecodeFullStatus(Answer);
    DecodeDeviceMetrics(Answer);
    DecodeExchangeParam(Answer);
    DecodeTableStructure(Answer);
    DecodeFieldStructure(Answer);
    DecodeFontMetrics(Answer);
    DecodeLongSerial(Answer);
    DecodeChange(Answer);
    DecodeEklzSerial(Answer);
    DecodeEklzVersion(Answer);
    DecodeFnStatus(Answer);
    DecodeFnSerial(Answer);
    DecodeRelayLines(Answer);
    DecodeRelayRead(Answer);
    // Only capabilities that decode are encoded again, so the encoder meets exactly the values the
    // decoder accepts.
    if (const auto Caps = DecodeModelCapabilities(Answer))
        EncodeModelCapabilities(*Caps);
    return 0;
}
