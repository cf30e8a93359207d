// The GPT reader over a damaged or hostile disk: the header checks, the
// bounded entry array and the alternate header.
#include "Disk/PartitionNode/Gpt/GptHeader.h"
#include "Disk/PartitionNode/Gpt/GptRecord.h"
#include "Disk/PartitionNode/Gpt/GptValidation.h"
#include "Support/SparseDiskImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra::Disk;
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid()) {
        return 0;
    }
    const std::uint32_t blockSize = image.getBlockSize();
    std::vector<std::uint8_t> blocks(2 * blockSize);
    image.read(0, 2, blocks.data());
    if (!isProtectiveOrNoMbr(blocks.data())) {
        return 0;
    }
    const GptHeader primary(blocks.data() + blockSize);
    if (!isValidPrimaryHeader(primary)) {
        return 0;
    }
    std::uint64_t bytes = 0;
    std::uint64_t count = 0;
    if (!gptEntryArrayExtent(primary, blockSize, image.getBlockCount(), bytes, count)) {
        return 0;
    }
    std::vector<std::uint8_t> entries(count * blockSize);
    image.read(primary.getPartitionEntryLba(), count, entries.data());
    if (!isValidEntryArray(primary, entries.data(), bytes)) {
        return 0;
    }
    if (primary.getAlternateLba() >= image.getBlockCount()) {
        return 0;
    }
    std::vector<std::uint8_t> alternate(blockSize);
    image.read(primary.getAlternateLba(), 1, alternate.data());
    if (!validateAlternateHeader(primary, alternate.data(), true)) {
        return 0;
    }
    const GptRecord record(primary.getNumberOfPartitionEntries(), entries.data());
    for (std::uint64_t i = 0; i < record.getCount(); ++i) {
        if (record.isEntryUsed(i)) {
            (void)record.getName(i);
            (void)record.getBlockCount(i);
        }
    }
    return 0;
}
