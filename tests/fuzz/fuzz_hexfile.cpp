// Intel HEX text as an operator's file gives it.
#include "core/errors.h"
#include "isp/hexfile.h"
#include "tests/fuzz/fuzzinput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    THEXFile Hex;
    try {
        Hex.ReadText(FuzzBytes(Data, Size));
    } catch (const Exception &) {
        return 0;
    }
    // The image lies inside the address window, starting at its base address.
    if (Hex.Stream().size() + Hex.BaseAddress() > THEXFile::BufferSize)
        std::abort();
    return 0;
}
