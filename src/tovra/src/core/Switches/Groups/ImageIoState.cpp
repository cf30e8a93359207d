/*
 * Keeps the one shared set of image I/O options and the fixed table that pairs tape timeout names
 * with setting keys; the returned span stays valid because the table is static.
 */
#include "tovra/src/core/Switches/Groups/ImageIoState.h"

namespace Tovra {

namespace {

constexpr TapeTimeout kTapeTimeouts[] = {
    {"INQUIRY", "Tovra::Tape::InquiryWait"},
    {"TESTUNITREADY", "Tovra::Tape::TestUnitReadyWait"},
    {"READWRITE", kTapeReadWriteWaitKey},
    {"REWIND", "Tovra::Tape::RewindWait"},
    {"LOADUNLOAD", "Tovra::Tape::LoadUnloadWait"},
    {"DEFAULT", "Tovra::Tape::DefaultWait"},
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
