// A data stream of a host file (the unnamed one, or a named stream), read
// and written through a Win32File handle.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"

#include <memory>
#include <string>

namespace Tovra::Win32 {
class Win32File;
}

namespace Tovra::Filesystem {

class Win32LfoStream : public LfoStream {
public:
    // mode 0..9 and share as the file-access layer has them; flag 4: a failed
    // open answers empty. Otherwise a failure throws XFileOpenError, except
    // a missing file or path when not required.
    static std::shared_ptr<Win32LfoStream> make(const std::u16string& path, const std::u16string& name, int mode,
                                                int share, std::uint64_t flags, bool required);

    // path: the host file's, whose folder a flush to the medium takes too.
    Win32LfoStream(std::shared_ptr<Win32::Win32File> file, std::u16string name, std::u16string path = {});
    ~Win32LfoStream() override;

    std::int64_t getPos() override;
    void setPos(std::int64_t position) override;
    std::int64_t read(void* buffer, std::int64_t count) override;
    std::int64_t write(const void* buffer, std::int64_t count) override;
    bool isEof() override;
    std::uint32_t getType() override { return 1; }
    std::u16string getName() override { return mName; }
    std::int64_t getLength() override;
    void setLength() override;
    void setAllocatedLength(std::int64_t length) override;
    // The file's data, then its folder's entry of it.
    void flushToMedium() override;
    std::shared_ptr<Utilities::AsyncIo> asyncRead(std::int64_t position, std::uint32_t count, void* buffer) override;
    std::shared_ptr<Utilities::AsyncIo> asyncWrite(std::int64_t position, std::uint32_t count,
                                                   const void* buffer) override;

    const std::shared_ptr<Win32::Win32File>& getFile() const noexcept { return mFile; }

private:
    std::shared_ptr<Win32::Win32File> mFile;
    std::u16string mName;
    std::u16string mPath;
};

} // namespace Tovra::Filesystem
