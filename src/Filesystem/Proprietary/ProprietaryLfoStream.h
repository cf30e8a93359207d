// A data stream of a volume mounted by the own engines, read and written at
// its own current position.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"
#include "Filesystem/Neutral/Stream.h"

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class ProprietaryLfoStream : public LfoStream {
public:
    ProprietaryLfoStream(StreamRef stream, std::u16string fileName, bool readOnly);
    ~ProprietaryLfoStream() override;

    std::int64_t getPos() override { return mPosition; }
    void setPos(std::int64_t position) override { mPosition = position; }
    std::int64_t read(void* buffer, std::int64_t count) override;
    std::int64_t write(const void* buffer, std::int64_t count) override;
    bool isEof() override;
    std::uint32_t getType() override { return mStream->getType(); }
    std::u16string getName() override { return mStream->getName(); }
    std::int64_t getLength() override;
    void setLength() override;
    void setAllocatedLength(std::int64_t length) override;

    const StreamRef& getEngineStream() const noexcept { return mStream; }

private:
    void checkWritable();

    std::int64_t mPosition = 0;
    StreamRef mStream;
    std::u16string mFileName;
    bool mReadOnly;
};

} // namespace Tovra::Filesystem
