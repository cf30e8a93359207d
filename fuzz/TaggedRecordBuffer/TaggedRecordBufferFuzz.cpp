// The tagged records of a first-track sector over damaged or hostile bytes:
// parsing, lookups, and writing back what was found.
#include "Filesystem/Fingerprint/TaggedRecordBuffer.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using Tovra::Filesystem::TaggedRecordBuffer;
    TaggedRecordBuffer buffer(data, size);
    std::shared_ptr<std::uint8_t[]> record;
    std::uint32_t length = 0;
    (void)buffer.findRecord(TaggedRecordBuffer::kTagDiskUuid, record, length);
    (void)buffer.hasRecord(TaggedRecordBuffer::kTagLastClone);
    const std::uint8_t uuid[16] = {};
    buffer.setRecord(TaggedRecordBuffer::kTagDiskUuid, uuid, sizeof uuid);
    std::vector<std::uint8_t> image(data, data + size);
    std::size_t written = 0;
    buffer.serialize(image.data(), written);
    if (written > size)
        __builtin_trap();
    return 0;
}
