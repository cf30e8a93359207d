#include "tovra/src/core/run/RunOptions/ImageIoState.h"

#include "Utilities/Settings/SettingKeys.h"

namespace Tovra {

namespace {

constexpr TapeTimeout kTapeTimeouts[] = {
    {"INQUIRY", &Utilities::Keys::kTapeInquiryWait},
    {"TESTUNITREADY", &Utilities::Keys::kTapeTestUnitReadyWait},
    {"READWRITE", &Utilities::Keys::kTapeReadWriteWait},
    {"REWIND", &Utilities::Keys::kTapeRewindWait},
    {"LOADUNLOAD", &Utilities::Keys::kTapeLoadUnloadWait},
    {"DEFAULT", &Utilities::Keys::kTapeDefaultWait},
};

} // namespace

ImageIoOptions& imageIoOptions()
{
    static ImageIoOptions options;
    return options;
}

std::span<const TapeTimeout> tapeTimeoutTable()
{
    return kTapeTimeouts;
}

} // namespace Tovra
