// A stream handed out by the proxy volume: forwards to the back-end's
// stream and is reopened by path, at its position, on a new back-end.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"

namespace Tovra::Filesystem {

class UnifiedLfoStream : public LfoStream {
public:
    UnifiedLfoStream(LfoStreamRef inner, PathComponents path, int mode, int share, std::uint64_t flags);
    ~UnifiedLfoStream() override;

    void detach(bool keepState);
    // Never creates or truncates: write modes reopen as 7, read as 8, the
    // others as 6.
    void reattach(const LfoFilesystemRef& filesystem);
    // Empty while detached; the defragmenters work on it.
    const LfoStreamRef& getInner() const noexcept { return mInner; }

    std::int64_t getPos() override;
    void setPos(std::int64_t position) override;
    std::int64_t read(void* buffer, std::int64_t count) override;
    std::int64_t write(const void* buffer, std::int64_t count) override;
    bool isEof() override;
    std::uint32_t getType() override;
    std::u16string getName() override;
    StreamId getStreamId() override;
    std::int64_t getLength() override;
    void setLength() override;
    void setAllocatedLength(std::int64_t length) override;
    void close() override;
    void flushToMedium() override;
    std::shared_ptr<Utilities::AsyncIo> asyncRead(std::int64_t position, std::uint32_t count, void* buffer) override;
    std::shared_ptr<Utilities::AsyncIo> asyncWrite(std::int64_t position, std::uint32_t count,
                                                   const void* buffer) override;

private:
    LfoStream& checkAttached(int line);

    LfoStreamRef mInner;
    PathComponents mPath;
    int mMode;
    int mShare;
    std::uint64_t mFlags;
    StreamId mStreamId;
    std::int64_t mSavedPosition = 0;
};

} // namespace Tovra::Filesystem
