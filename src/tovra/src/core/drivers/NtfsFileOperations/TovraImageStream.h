// A binary stream over the image of a clone point: positions are image
// positions, the length is the end-of-image position of the drive-data
// record the file-operation manager holds.
#pragma once

#include "Utilities/Properties/BinaryStream.h"

namespace Tovra {

class ClonePoint;

class TovraImageStream : public Utilities::BinaryStream {
public:
    // XFileIoError when the point holds no image.
    explicit TovraImageStream(ClonePoint* point);

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    // XFileIoError when the image does not reach the position.
    void setPosition(std::int64_t offset) override;
    void seekFromCurrent(std::int64_t delta) override;
    void seekFromEnd(std::int64_t delta) override;
    std::int64_t getPosition() override;
    std::int64_t getLength() override;

private:
    [[noreturn]] void raiseFileError(int line) const;

    ClonePoint* mpPoint;
};

} // namespace Tovra
