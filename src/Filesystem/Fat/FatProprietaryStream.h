// The data stream of a FAT file, with its access mode and share record.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatFileStreamProxy.h"
#include "Filesystem/Neutral/Stream.h"
#include "Filesystem/Share/FilesystemShareState.h"

#include <memory>

namespace Tovra::Filesystem {

class FatFileStream;
class FatStickyError;

class FatProprietaryStream : public Stream {
public:
    FatProprietaryStream(CountedPtr<FatFileStreamProxy> stream, std::shared_ptr<FilesystemSharedAccessRecord> share,
                         std::int32_t access, FatStickyError* stickyError);
    // Flushes the file; a failure the caller cannot see stays with the volume.
    ~FatProprietaryStream() override;

    std::uint32_t getType() override { return StreamId::kData; }
    std::u16string getName() override { return {}; }
    std::int64_t getLength(FilesystemStatus& status) override;
    void setLength(FilesystemStatus& status, std::int64_t length) override;
    std::int64_t readAt(FilesystemStatus& status, std::int64_t position, void* buffer, std::int64_t count) override;
    std::int64_t writeAt(FilesystemStatus& status, std::int64_t position, const void* buffer,
                         std::int64_t count) override;
    // Writes the file's buffered data and its entry; the failure in the status.
    void flush(FilesystemStatus& status);
    FatFileStream& getFileStream() const { return file(); }

private:
    bool mayRead(FilesystemStatus& status) const;
    bool mayWrite(FilesystemStatus& status) const;
    FatFileStream& file() const;

    CountedPtr<FatFileStreamProxy> stream_;
    std::shared_ptr<FilesystemSharedAccessRecord> share_;
    std::int32_t access_;
    FatStickyError* stickyError_;
};

} // namespace Tovra::Filesystem
