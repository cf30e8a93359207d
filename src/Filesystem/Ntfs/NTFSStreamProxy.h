// The NTFS engine's Stream: one attribute stream opened with an access mode
// (0 read only, 1 write only, else both).
#pragma once

#include "Filesystem/Neutral/Stream.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"

namespace Tovra::Filesystem {

class NTFSStreamProxy : public Stream {
public:
    NTFSStreamProxy(const NTFSStreamHandle& handle, std::int32_t accessMode);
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

    NTFSStreamHandle getNTFSStreamHandle() const { return handle_; }

private:
    NTFSStreamHandle handle_;
    std::int32_t accessMode_;
};

} // namespace Tovra::Filesystem
