// The read-only stream of a FAT directory's raw 32-byte records.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatDirectoryEntryProxy.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamProxy.h"
#include "Filesystem/Neutral/Stream.h"

namespace Tovra::Filesystem {

class FatProprietaryDirectoryStream : public Stream {
public:
    static constexpr std::uint32_t kDirectoryStreamType = 0x201;

    // entry is empty for the root directory.
    FatProprietaryDirectoryStream(CountedPtr<FatDirectoryEntryStreamProxy> records,
                                  CountedPtr<FatDirectoryEntryProxy> entry);
    ~FatProprietaryDirectoryStream() override;

    std::uint32_t getType() override { return kDirectoryStreamType; }
    std::u16string getName() override { return {}; }
    std::int64_t getLength(FilesystemStatus& status) override;
    void setLength(FilesystemStatus& status, std::int64_t length) override;
    std::int64_t readAt(FilesystemStatus& status, std::int64_t position, void* buffer, std::int64_t count) override;
    std::int64_t writeAt(FilesystemStatus& status, std::int64_t position, const void* buffer,
                         std::int64_t count) override;

    const CountedPtr<FatDirectoryEntryStreamProxy>& getRecords() const { return records_; }
    const CountedPtr<FatDirectoryEntryProxy>& getEntry() const { return entry_; }

private:
    CountedPtr<FatDirectoryEntryStreamProxy> records_;
    CountedPtr<FatDirectoryEntryProxy> entry_;
};

} // namespace Tovra::Filesystem
