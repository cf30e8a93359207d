// Table entries a container could not load as they stand (an entry that
// overlaps an earlier partition, a looping chain of extended boot records),
// and volumes with a part on the disk that are not read (a dynamic volume a
// missing disk of its group holds a part of). The disk loads without them.
// Defined in Walk/, above the containers of every format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {

class PartitionNode;

struct PartitionLoadError {
    std::uint64_t slot = 0; // the entry's index in its table
    std::string text;
};

class PartitionLoadErrors {
public:
    virtual ~PartitionLoadErrors();

    const std::vector<PartitionLoadError>& getLoadErrors() const noexcept { return mLoadErrors; }

protected:
    // Keeps the error and writes it to the class log.
    void addLoadError(const char* className, std::uint64_t slot, const std::string& text);

private:
    std::vector<PartitionLoadError> mLoadErrors;
};

// The load errors of every container under the node, in walk order.
std::vector<PartitionLoadError> collectPartitionLoadErrors(const PartitionNode& node);

// Throws ERROR_DISK_HAS_DAMAGED_GPT naming the disk when it loaded as an MBR
// disk although its MBR holds a GPT protective entry (in any slot): the
// primary copy of its GPT could not be read (a backup alone is not taken),
// and a copy of the MBR alone would lose the disk's partitions.
void checkGptReadable(const PartitionNode& root, const std::u16string& diskName);

// Throws ERROR_DISK_HAS_DAMAGED_TABLE naming the disk when a container under
// the node could not load an entry: a capture, copy or restore of the disk
// must not image cut or hidden partitions.
void checkPartitionTables(const PartitionNode& root, const std::u16string& diskName);

} // namespace Tovra::Disk
