// The data stream of a file on a volume of the ext2/ext3 engine.
#pragma once

#include "Filesystem/Neutral/Stream.h"

#include <string>

class FileSystem;

namespace Tovra::Filesystem {

class AltStream : public Stream {
public:
    AltStream(FileSystem* engine, const std::string& path);
    ~AltStream() override;

    std::uint32_t getType() override { return 1; }
    std::u16string getName() override { return {}; }
    std::int64_t getLength(FilesystemStatus& status) override;
    void setLength(FilesystemStatus& status, std::int64_t length) override;
    std::int64_t readAt(FilesystemStatus& status, std::int64_t position, void* buffer, std::int64_t count) override;
    std::int64_t writeAt(FilesystemStatus& status, std::int64_t position, const void* buffer,
                         std::int64_t count) override;

    int handle() const { return mHandle; }

private:
    FileSystem* mEngine;
    int mHandle = -1;
};

} // namespace Tovra::Filesystem
