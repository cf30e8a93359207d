// The NTFS engine's Stream: one attribute stream opened with an access mode
// (0 read only, 1 write only, else both), holding its share grant while open.
#pragma once

#include "Filesystem/Neutral/Stream.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"
#include "Filesystem/Share/FilesystemShareState.h"

#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class NTFSStreamProxy : public Stream {
public:
    NTFSStreamProxy(const NTFSStreamHandle& handle, std::int32_t accessMode,
                    std::shared_ptr<FilesystemSharedAccessRecord> grant = nullptr);
    // Publishes the stream's sizes into the file's names and writes the
    // file's records; a failure is logged (a destructor cannot report it).
    ~NTFSStreamProxy() override;

    std::uint32_t getType() override;
    std::u16string getName() override;
    std::int64_t getLength(FilesystemStatus& status) override;
    // A change the attribute refuses is reported: "Volume full" (26) for
    // growth, "Not supported" (33) otherwise.
    void setLength(FilesystemStatus& status, std::int64_t length) override;
    void setAllocatedLength(FilesystemStatus& status, std::int64_t length) override;
    bool isNonResident() override;
    bool isCompressed() override;
    bool isEncrypted() override;
    bool isSparse() override;
    std::int64_t readAt(FilesystemStatus& status, std::int64_t position, void* buffer, std::int64_t count) override;
    std::int64_t writeAt(FilesystemStatus& status, std::int64_t position, const void* buffer,
                         std::int64_t count) override;
    // A resident value's clusters of $MFT and its offset in the first.
    std::int64_t getOffsetOfDataFromStartOfLogicalCluster(std::vector<std::int64_t>& clusters) override;

    NTFSStreamHandle getNTFSStreamHandle() const { return handle_; }

private:
    NTFSStreamHandle handle_;
    std::int32_t accessMode_;
    // Goes before the handle: the grant refers to the attribute's share state.
    std::shared_ptr<FilesystemSharedAccessRecord> grant_;
};

} // namespace Tovra::Filesystem
