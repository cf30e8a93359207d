// One data stream of a file in the file-access layer, read and written at
// a current position. Failures are raised as XFileIoError.
#pragma once

#include "Filesystem/Lfo/StreamId.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Filesystem {

class LfoStream {
public:
    virtual ~LfoStream();
    virtual std::int64_t getPos() = 0;
    // A position beyond the length is allowed.
    virtual void setPos(std::int64_t position) = 0;
    virtual std::int64_t read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t write(const void* buffer, std::int64_t count) = 0;
    virtual bool isEof() = 0;
    virtual std::uint32_t getType() = 0;
    virtual std::u16string getName() = 0;
    virtual StreamId getStreamId() { return StreamId(getType(), getName()); }
    virtual std::int64_t getLength() = 0;
    // The stream ends at the current position.
    virtual void setLength() = 0;
    // Ends the stream at the current position too; the length is not used.
    virtual void setAllocatedLength(std::int64_t length) { setLength(); }
    virtual void close() {}
    // The written data reaches the medium; nothing by default.
    virtual void flushToMedium() {}
    // Empty when the stream has no asynchronous access.
    virtual std::shared_ptr<Utilities::AsyncIo> asyncRead(std::int64_t position, std::uint32_t count, void* buffer)
    {
        return {};
    }
    virtual std::shared_ptr<Utilities::AsyncIo> asyncWrite(std::int64_t position, std::uint32_t count,
                                                           const void* buffer)
    {
        return {};
    }
};

using LfoStreamRef = std::shared_ptr<LfoStream>;

} // namespace Tovra::Filesystem
