// Table entries a container could not load as they stand (an entry that
// overlaps an earlier partition, a looping chain of extended boot records),
// and volumes with a part on the disk that are not read (a dynamic volume a
// missing disk of its group holds a part of). The disk loads without them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {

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

} // namespace Tovra::Disk
