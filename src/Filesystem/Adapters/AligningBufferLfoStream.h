// A stream that turns arbitrary reads and writes into transfers of whole
// aligned blocks of the stream it wraps.
#pragma once

#include "Filesystem/Adapters/BinaryStreamLfoStream.h"
#include "Filesystem/Lfo/LfoStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tovra::Utilities {
class AligningBuffer;
}

namespace Tovra::Filesystem {

class AligningBufferLfoStream : public LfoStream {
public:
    // Block size 0 means the buffer size; mode 0 is unchunked.
    AligningBufferLfoStream(std::shared_ptr<LfoStream> inner, std::size_t bufferSize, std::size_t blockSize = 0,
                            int mode = 0);
    ~AligningBufferLfoStream() override;

    std::int64_t getPos() override;
    void setPos(std::int64_t position) override;
    std::int64_t read(void* buffer, std::int64_t count) override;
    std::int64_t write(const void* buffer, std::int64_t count) override;
    bool isEof() override { return getLength() == getPos(); }
    std::uint32_t getType() override { return mInner->getType(); }
    std::u16string getName() override { return mInner->getName(); }
    std::int64_t getLength() override;
    // Writes the buffered blocks, then ends the file at this stream's position.
    void setLength() override;
    // Writes the buffered bytes out; the length and position stay.
    void flush();

private:
    void makeAligning();

    std::unique_ptr<std::uint8_t[]> mBuffer;
    std::shared_ptr<LfoStream> mInner;
    std::unique_ptr<BinaryStreamLfoStream> mAdapter;
    std::size_t mBufferSize;
    std::size_t mBlockSize;
    int mMode;
    std::shared_ptr<Utilities::AligningBuffer> mAligning;
};

} // namespace Tovra::Filesystem
