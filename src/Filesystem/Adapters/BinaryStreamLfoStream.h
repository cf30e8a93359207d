// A binary stream over a stream of the file-access layer, so that the
// serialisers of the utility library read and write its files. It keeps no
// position of its own.
#pragma once

#include "Core/Trace.h"
#include "Filesystem/Lfo/LfoStream.h"
#include "Utilities/Properties/BinaryStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace Tovra::Filesystem {

class BinaryStreamLfoStream : public Utilities::BinaryStream {
public:
    explicit BinaryStreamLfoStream(std::shared_ptr<LfoStream> inner) : mInner(std::move(inner))
    {
        Core::TraceScope scope("BinaryStreamLfoStream", "constructor");
    }
    ~BinaryStreamLfoStream() override { Core::TraceScope scope("BinaryStreamLfoStream", "destructor"); }

    std::size_t read(void* buffer, std::size_t count) override
    {
        return static_cast<std::size_t>(mInner->read(buffer, static_cast<std::int64_t>(count)));
    }
    std::size_t write(const void* buffer, std::size_t count) override
    {
        return static_cast<std::size_t>(mInner->write(buffer, static_cast<std::int64_t>(count)));
    }
    void setPosition(std::int64_t offset) override { mInner->setPos(offset); }
    void seekFromCurrent(std::int64_t delta) override { mInner->setPos(getPosition() + delta); }
    void seekFromEnd(std::int64_t delta) override { mInner->setPos(mInner->getLength() + delta); }
    std::int64_t getPosition() override { return mInner->getPos(); }
    std::int64_t getLength() override { return mInner->getLength(); }

    const std::shared_ptr<LfoStream>& getInner() const noexcept { return mInner; }

private:
    std::shared_ptr<LfoStream> mInner;
};

} // namespace Tovra::Filesystem
