// A stream that grows its file ahead of the writer in steps and trims it
// back to the end of the data when destroyed.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"

#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class PreextendingLfoStream : public LfoStream {
public:
    PreextendingLfoStream(std::shared_ptr<LfoStream> inner, std::int64_t step);
    ~PreextendingLfoStream() override;

    std::int64_t getPos() override { return mPosition; }
    void setPos(std::int64_t position) override;
    std::int64_t read(void* buffer, std::int64_t count) override;
    std::int64_t write(const void* buffer, std::int64_t count) override;
    bool isEof() override { return mPosition == mLogicalEnd; }
    std::uint32_t getType() override { return mInner->getType(); }
    std::u16string getName() override { return mInner->getName(); }
    std::int64_t getLength() override { return mLogicalEnd; }
    void setLength() override;
    // Trimmed to the end of the data first: the medium holds the file's
    // real length.
    void flushToMedium() override;

    std::int64_t getPhysicalEnd() const noexcept { return mPhysicalEnd; }
    bool isStopExtending() const noexcept { return mStopExtending; }

private:
    std::shared_ptr<LfoStream> mInner;
    std::int64_t mPosition;
    std::int64_t mStep;
    std::int64_t mPhysicalEnd;
    std::int64_t mLogicalEnd;
    bool mStopExtending = false;
};

} // namespace Tovra::Filesystem
