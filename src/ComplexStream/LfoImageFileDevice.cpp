/*
 * Maps device calls onto one volume stream, looping over pieces until a request is met, the stream
 * gives nothing more, or a partial caller has its first piece. Calls that transfer or position go
 * through stream(), which throws once the stream has been let go. Closing at a given length works
 * by path instead: the stream is released first, then the file is reopened through the volume to
 * be measured and, if too long, cut. The volume reference is therefore kept longer than the
 * stream.
 */
#include "ComplexStream/LfoImageFileDevice.h"

#include "ComplexStream/XComplexStream.h"
#include "Core/Trace.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Platform/Thread.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <limits>

namespace Tovra::ComplexStream {

namespace {

constexpr const char* kClassName = "LfoImageFileDevice";

// Stream transfers are counted in signed 64 bits and asynchronous ones in 32.
constexpr std::uint64_t kMaxPiece = 0x40000000;

} // namespace

LfoImageFileDevice::LfoImageFileDevice(Filesystem::LfoFilesystemRef volume, Filesystem::PathComponents path,
                                       Filesystem::LfoStreamRef stream)
    : volume_(std::move(volume)), path_(std::move(path)), stream_(std::move(stream))
{
}

LfoImageFileDevice::~LfoImageFileDevice() = default;

Filesystem::LfoStream& LfoImageFileDevice::stream()
{
    if (!stream_)
        throwComplexStream(TOVRA_HERE, "Image file is closed");
    return *stream_;
}

std::uint64_t LfoImageFileDevice::read(void* buffer, std::uint64_t length, bool partial, bool endAllowed)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    // A length of 0 skips the loop and returns 0, even on a closed device. Pieces are at most 1
    // GiB: a request for 2.5 GiB is asked for as 1, 1 and 0.5 when each piece is filled.
    while (total < length) {
        std::int64_t n = stream().read(out + total, static_cast<std::int64_t>(std::min(length - total, kMaxPiece)));
        if (n <= 0)
            break;
        total += static_cast<std::uint64_t>(n);
        if (partial)
            break;
    }
    // A partial read is content with fewer bytes but needs at least one. With 4 bytes left and 10
    // wanted, partial returns 4 and a full read throws with the end-of-file flag set; with none
    // left, both throw unless endAllowed is set.
    if (total < length && !endAllowed && !(partial && total > 0))
        throwComplexStream(TOVRA_HERE, "End of file reached unexpectedly", true);
    return total;
}

std::uint64_t LfoImageFileDevice::write(const void* buffer, std::uint64_t length, bool partial, bool noThrow)
{
    Core::TraceScope scope(kClassName, "write");
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    // The count lives outside the try so that it survives an exception: a failure after 1 GiB was
    // taken returns 1 GiB. noThrow covers XRuntime; other exception types still leave this method.
    try {
        while (total < length) {
            std::int64_t n =
                stream().write(in + total, static_cast<std::int64_t>(std::min(length - total, kMaxPiece)));
            if (n <= 0)
                break;
            total += static_cast<std::uint64_t>(n);
            if (partial)
                break;
        }
    } catch (const Core::XRuntime&) {
        // What was taken before the failure stays taken.
        if (total == 0 && !noThrow)
            throw;
    }
    return total;
}

std::shared_ptr<Utilities::AsyncIo> LfoImageFileDevice::asyncRead(std::uint64_t position, std::uint64_t length,
                                                                  void* buffer)
{
    // Tested before the narrowing cast, which would turn 0x100000001 into a length of 1. The empty
    // result tells the caller the same as a device with no asynchronous transfers.
    if (length > std::numeric_limits<std::uint32_t>::max())
        return {};
    return stream().asyncRead(static_cast<std::int64_t>(position), static_cast<std::uint32_t>(length), buffer);
}

std::shared_ptr<Utilities::AsyncIo> LfoImageFileDevice::asyncWrite(std::uint64_t position, std::uint64_t length,
                                                                   const void* buffer)
{
    if (length > std::numeric_limits<std::uint32_t>::max())
        return {};
    return stream().asyncWrite(static_cast<std::int64_t>(position), static_cast<std::uint32_t>(length), buffer);
}

void LfoImageFileDevice::setPosition(std::uint64_t position)
{
    stream().setPos(static_cast<std::int64_t>(position));
}

std::uint64_t LfoImageFileDevice::getPosition()
{
    return static_cast<std::uint64_t>(stream().getPos());
}

std::uint64_t LfoImageFileDevice::getLength()
{
    return static_cast<std::uint64_t>(stream().getLength());
}

void LfoImageFileDevice::close()
{
    Core::TraceScope scope(kClassName, "close");
    // The stream is closed explicitly when this device holds the last reference; otherwise just
    // this reference is dropped. A second call finds stream_ empty and does nothing.
    if (stream_ && stream_.use_count() == 1)
        stream_->close();
    stream_.reset();
}

std::uint64_t LfoImageFileDevice::closeWithDataPassBack(std::uint64_t length, SharedBytes& buffer)
{
    Core::TraceScope scope(kClassName, "closeWithDataPassBack");
    // Comes first because the steps below open the same path anew.
    close();
    const std::uint64_t finalLength = getFinalFileLength();
    // Equal lengths need no action. With length 100, a file of 120 is cut to 100, while one of 80
    // throws and leaves volume_ set.
    if (length < finalLength)
        truncateFile(length);
    else if (finalLength < length)
        throwComplexStream(TOVRA_HERE, "Data loss on closing span");
    // From here on getFinalFileLength and truncateFile must not be called, as both open the file
    // through volume_.
    volume_.reset();
    return 0;
}

std::uint64_t LfoImageFileDevice::getFinalFileLength()
{
    auto measure = [this] {
        Filesystem::LfoStreamRef s =
            volume_->openFile(path_, Filesystem::lfoReadOpenExisting, Filesystem::StreamId(), Filesystem::lfoShareRead, 0);
        std::uint64_t n = static_cast<std::uint64_t>(s->getLength());
        s->close();
        return n;
    };
    std::uint64_t last = measure();
    // Takes at least two measurements with a wait between them. Lengths of 100, 150 and 150 wait
    // twice and return 150; the loop goes on for as long as the file keeps growing.
    for (;;) {
        Sleep(settleMilliseconds_);
        std::uint64_t now = measure();
        if (now <= last)
            return now;
        last = now;
    }
}

void LfoImageFileDevice::truncateFile(std::uint64_t length)
{
    Filesystem::LfoStreamRef s = volume_->openFile(path_, Filesystem::lfoWriteOpenExisting, Filesystem::StreamId(),
                                                   Filesystem::lfoShareAutomatic, 0);
    // setLength takes no argument: the position set here is what gives it the new length, so the
    // order matters.
    s->setPos(static_cast<std::int64_t>(length));
    s->setLength();
    s->close();
}

} // namespace Tovra::ComplexStream
