// A drive's answers as the CD library's command layer reads them: the first
// byte picks the answer (configuration, format capacities, track
// information, sense data), the rest is what the drive sent.
#include "OpticalMedia/Mmc/MmcCommands.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra::Mmc;
    if (size < 1)
        return 0;
    const std::uint8_t kind = data[0] % 4;
    const std::vector<BYTE> answer(data + 1, data + size);
    switch (kind) {
    case 0: {
        BYTE descriptor[256];
        std::uint16_t profile = 0;
        for (std::uint16_t feature : {0x0001, 0x0020, 0x0021, 0x0023})
            Parse::configurationFeature(answer.data(), answer.size(), feature, sizeof descriptor, descriptor, profile);
        break;
    }
    case 1: {
        bool useTrack = false;
        Parse::formatCapacity(answer.data(), answer.size(), nullptr, useTrack);
        for (int type : {-1, 0, 0x26}) {
            int asked = type;
            Parse::formatCapacity(answer.data(), answer.size(), &asked, useTrack);
        }
        break;
    }
    case 2:
        Parse::trackInformation(answer.data(), answer.size());
        break;
    default: {
        SenseData sense = {};
        if (!answer.empty())
            std::memcpy(sense, answer.data(), std::min(answer.size(), kSenseBytes));
        int key = 0;
        std::uint16_t code = 0;
        std::uint32_t progress = 0;
        senseProgress(sense, key, code, progress);
        senseKey(sense);
        senseCode(sense);
        break;
    }
    }
    return 0;
}
