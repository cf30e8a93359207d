// The bottom of a device stack: one file of a volume of the file-access
// layer, open as a stream.
#pragma once

#include "ComplexStream/ImageFileDevice.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Path/PathComponents.h"

namespace Tovra::ComplexStream {

class LfoImageFileDevice : public ImageFileDevice {
public:
    LfoImageFileDevice(Filesystem::LfoFilesystemRef volume, Filesystem::PathComponents path,
                       Filesystem::LfoStreamRef stream);
    ~LfoImageFileDevice() override;

    std::uint64_t read(void* buffer, std::uint64_t length, bool partial, bool endAllowed) override;
    // A volume that takes only part of the bytes is asked once more for the
    // rest; what it took in all is returned, so a full volume gives a short
    // count (the caller starts a new span) rather than a failure.
    std::uint64_t write(const void* buffer, std::uint64_t length, bool partial, bool noThrow) override;
    std::shared_ptr<Utilities::AsyncIo> asyncRead(std::uint64_t position, std::uint64_t length,
                                                  void* buffer) override;
    std::shared_ptr<Utilities::AsyncIo> asyncWrite(std::uint64_t position, std::uint64_t length,
                                                   const void* buffer) override;
    void setPosition(std::uint64_t position) override;
    std::uint64_t getPosition() override;
    std::uint64_t getLength() override;
    void close() override;
    // Truncates a longer file to length; a shorter one is "Data loss on
    // closing span\n". Nothing is passed back.
    std::uint64_t closeWithDataPassBack(std::uint64_t length, SharedBytes& buffer) override;

    // The file's length once the volume has settled: measured again every
    // interval until a measurement is not larger than the one before.
    std::uint64_t getFinalFileLength();
    void truncateFile(std::uint64_t length);
    // One second unless changed.
    void setSettleInterval(unsigned milliseconds) noexcept { settleMilliseconds_ = milliseconds; }

private:
    Filesystem::LfoStream& stream();

    Filesystem::LfoFilesystemRef volume_;
    Filesystem::PathComponents path_;
    Filesystem::LfoStreamRef stream_;
    unsigned settleMilliseconds_ = 1000;
};

} // namespace Tovra::ComplexStream
