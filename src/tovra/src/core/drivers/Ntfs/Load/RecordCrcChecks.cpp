#include "tovra/src/core/drivers/Ntfs/Load/RecordCrcChecks.h"

#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"

#include <utility>

namespace Tovra::Ntfs {

void RecordCrcChecks::add(std::int64_t n, std::string name, std::unique_ptr<Crc32Accumulator> crc,
                          std::uint32_t stored)
{
    if (waiting_.size() >= kMostWaiting)
        compareOldest();
    waiting_.push_back({n, std::move(name), std::move(crc), stored});
}

void RecordCrcChecks::settle()
{
    while (!waiting_.empty())
        compareOldest();
}

void RecordCrcChecks::compareOldest()
{
    // Off the list before a report that may raise.
    Waiting oldest = std::move(waiting_.front());
    waiting_.pop_front();
    if (oldest.stored != ~oldest.crc->value())
        stream_.reportCRCFailure(oldest.record, oldest.name.c_str(), 27100, "Image file contains corrupt data run");
}

} // namespace Tovra::Ntfs
