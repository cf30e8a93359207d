#include "tovra/src/core/drivers/Ntfs/Load/RecordCrcChecks.h"

#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"

#include <utility>

namespace Tovra::Ntfs {

void RecordCrcChecks::add(std::int64_t n, std::string name, std::unique_ptr<Crc32Accumulator> crc,
                          std::uint32_t stored)
{
    // The packet holds the CRC's complement.
    comparisons_.add(std::move(crc), ~stored, [this, n, name = std::move(name)](std::uint32_t, std::uint32_t) {
        stream_.reportCRCFailure(n, name.c_str(), 27100, "Image file contains corrupt data run");
    });
}

} // namespace Tovra::Ntfs
