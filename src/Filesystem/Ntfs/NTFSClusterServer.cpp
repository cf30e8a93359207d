#include "Filesystem/Ntfs/NTFSClusterServer.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Status/ClassLog.h"

#include <random>
#include <string>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSClusterServer";
constexpr const char* kLogName = "NTFSBitmapClusterServer";
constexpr const char* kSource = "src/Filesystem/NTFSBitmapClusterServer";
constexpr std::uint64_t kBitmapFile = 6;
constexpr std::int64_t kZoneAlignment = 32;
} // namespace

NTFSClusterServer::NTFSClusterServer(NTFSStreamServer* streamServer) : streamServer_(streamServer) {}

NTFSClusterServer::~NTFSClusterServer()
{
    zone_.reset();
    bitmap_.reset();
}

bool NTFSClusterServer::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    NTFSFilesystem* volume = streamServer_->getFilesystem();
    setZoneLimits();
    file_ = streamServer_->getCollection(kBitmapFile);
    if (!file_)
        return false;
    auto data = file_->getAttribute(0x80, u"");
    if (!data)
        return false;
    auto bitmap = std::make_unique<NTFSBitmap>(data, volume->getTotalClusters());
    if (!bitmap->detect())
        return false;
    bitmap_ = std::move(bitmap);
    forceFragmentation_ = volume->getForceFragmentation();
    detectMFTZoneReservation();
    return true;
}

std::uint64_t NTFSClusterServer::getBitmapSizeInBytes(std::uint64_t clusters)
{
    const std::uint64_t bytes = clusters / 8 + (clusters % 8 != 0 ? 1 : 0);
    return (bytes + 7) / 8 * 8;
}

std::uint64_t NTFSClusterServer::getBitmapSizeInClusters(std::uint64_t clusters, std::uint32_t bytesPerCluster)
{
    return (getBitmapSizeInBytes(clusters) + bytesPerCluster - 1) / bytesPerCluster;
}

// The eighth of the volume after the start of $MFT, ending on a 32-cluster boundary.
void NTFSClusterServer::setZoneLimits()
{
    NTFSFilesystem* volume = streamServer_->getFilesystem();
    const auto total = static_cast<std::int64_t>(volume->getTotalClusters());
    mftZoneStart_ = static_cast<std::int64_t>(volume->getMftStartLcn());
    mftZoneEnd_ = mftZoneStart_ + total / 8;
    mftZoneEnd_ = (mftZoneEnd_ + kZoneAlignment - 1) / kZoneAlignment * kZoneAlignment;
    mftZoneEnd_ = std::min(mftZoneEnd_, total);
    minimumFreeClusters_ = kBytesInHand / volume->getBytesPerCluster();
}

std::uint64_t NTFSClusterServer::getMFTZoneReservationSize() const
{
    return zone_ ? zone_->getLength() : 0;
}

std::uint64_t NTFSClusterServer::available() const
{
    return bitmap_ ? bitmap_->getFreeBits() + getMFTZoneReservationSize() : 0;
}

std::uint64_t NTFSClusterServer::getFreeClusters() const
{
    const std::uint64_t free = available();
    return free > minimumFreeClusters_ ? free - minimumFreeClusters_ : 0;
}

std::uint64_t NTFSClusterServer::getTotalClusters() const
{
    return bitmap_ ? bitmap_->getBitmapSize() : 0;
}

void NTFSClusterServer::detectMFTZoneReservation()
{
    if (!bitmap_ || forceFragmentation_ || mftZoneStart_ < 0)
        return;
    std::uint64_t start = 0;
    std::uint64_t length = bitmap_->findNextForwardRunClear(static_cast<std::uint64_t>(mftZoneStart_), start);
    const auto end = static_cast<std::uint64_t>(mftZoneEnd_);
    if (length == 0 || start >= end)
        return;
    length = std::min(length, end - start);
    if (zone_) {
        if (length <= zone_->getLength())
            return;
        writeClassLog(kLogName, 3,
                      ("Increasing MFT Zone reservation from " + std::to_string(zone_->getLength()) + " to " +
                       std::to_string(length) + " clusters\n")
                          .c_str());
        zone_.reset();
        // The old reservation's clusters are free again: the run may now start earlier.
        length = bitmap_->findNextForwardRunClear(static_cast<std::uint64_t>(mftZoneStart_), start);
        length = start < end ? std::min(length, end - start) : 0;
        if (length == 0)
            return;
    } else {
        writeClassLog(kLogName, 3,
                      ("Initialising MFT Zone reservation at " + std::to_string(length) + " clusters\n").c_str());
    }
    zone_ = bitmap_->getReservedRange(start, length);
}

bool NTFSClusterServer::reduceMFTZoneReservation(std::uint64_t count)
{
    if (!zone_ || zone_->getLength() < count)
        return false;
    const std::uint64_t length = zone_->getLength();
    std::uint64_t cut = std::max(count, length / 2);
    if (cut == 0)
        cut = 1;
    if (length - cut < static_cast<std::uint64_t>(kZoneAlignment))
        cut = length;
    writeClassLog(kLogName, 3,
                  ("Reducing MFT Zone reservation from " + std::to_string(length) + " to " +
                   std::to_string(length - cut) + " clusters\n")
                      .c_str());
    zone_->shrink(cut);
    if (zone_->getLength() == 0)
        zone_.reset();
    return true;
}

void NTFSClusterServer::setForceFragmentation(bool on)
{
    forceFragmentation_ = on;
    if (on)
        zone_.reset();
    else if (!zone_)
        detectMFTZoneReservation();
}

void NTFSClusterServer::setAllocationCeiling(std::uint64_t bytes)
{
    if (bitmap_)
        bitmap_->setAllocationCeiling(bytes == NTFSBitmap::kNone
                                          ? NTFSBitmap::kNone
                                          : bytes / streamServer_->getFilesystem()->getBytesPerCluster());
}

std::int64_t NTFSClusterServer::randomHint() const
{
    const std::uint64_t free = bitmap_->getFreeBits();
    if (free == 0)
        return 0;
    std::random_device source;
    std::mt19937 generator(source());
    std::uniform_int_distribution<int> byte(0, 255);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(byte(generator)) << (8 * i);
    return static_cast<std::int64_t>(value % free);
}

void NTFSClusterServer::giveBack(const Runs& runs)
{
    for (const auto& [lcn, length] : runs)
        bitmap_->deallocateContiguousRun(static_cast<std::uint64_t>(lcn), static_cast<std::uint64_t>(length));
}

NTFSClusterServer::Runs NTFSClusterServer::allocate(std::int64_t count, std::int64_t hint)
{
    Core::TraceScope trace(kClassName, "allocate to extent list");
    if (!bitmap_ || count < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint64_t free = available();
    if (free <= minimumFreeClusters_ || static_cast<std::uint64_t>(count) > free - minimumFreeClusters_)
        throwNTFSDiskFull(kSource, __LINE__, 0);
    Runs runs;
    const std::uint64_t callerHint = static_cast<std::uint64_t>(std::max<std::int64_t>(hint, 0));
    for (auto rest = static_cast<std::uint64_t>(count); rest != 0;) {
        std::uint64_t request = rest;
        std::uint64_t at = callerHint;
        if (forceFragmentation_) {
            request = 1;
            at = static_cast<std::uint64_t>(randomHint());
        }
        const std::uint64_t start =
            bitmap_->findAndAllocateContiguousRun(request, hint >= 0 || forceFragmentation_ ? &at : nullptr);
        if (start == NTFSBitmap::kNone || request == 0) {
            if (reduceMFTZoneReservation(rest))
                continue;
            giveBack(runs);
            throwNTFSDiskFull(kSource, __LINE__, 0);
        }
        runs.emplace_back(static_cast<std::int64_t>(start), static_cast<std::int64_t>(request));
        rest -= request;
    }
    return runs;
}

NTFSClusterServer::Runs NTFSClusterServer::allocateFromMFTZone(std::int64_t count)
{
    Core::TraceScope trace(kClassName, "allocateFromMFTZone");
    if (!bitmap_ || count < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    Runs runs;
    auto rest = static_cast<std::uint64_t>(count);
    if (zone_) {
        const std::uint64_t n = std::min(zone_->getLength(), rest);
        if (n != 0) {
            const std::uint64_t start = zone_->getStart();
            zone_->allocate(n);
            runs.emplace_back(static_cast<std::int64_t>(start), static_cast<std::int64_t>(n));
            rest -= n;
        }
        if (zone_->getLength() == 0)
            zone_.reset();
    }
    if (rest != 0) {
        try {
            for (const auto& run : allocate(static_cast<std::int64_t>(rest), -1))
                runs.push_back(run);
        } catch (const XNTFSDiskFull&) {
            giveBack(runs);
            throw;
        }
    }
    return runs;
}

bool NTFSClusterServer::allocateAt(std::int64_t lcn, std::uint64_t count)
{
    Core::TraceScope trace(kClassName, "allocateAt");
    if (!areClustersFreeAt(lcn, count))
        return false;
    bitmap_->allocateContiguousRun(static_cast<std::uint64_t>(lcn), count);
    return true;
}

void NTFSClusterServer::release(std::int64_t lcn, std::int64_t count)
{
    if (!bitmap_ || lcn < 0 || count < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    bitmap_->deallocateContiguousRun(static_cast<std::uint64_t>(lcn), static_cast<std::uint64_t>(count));
    // The zone's reservation may grow over what was freed in it.
    if (lcn >= mftZoneStart_ && lcn < mftZoneEnd_)
        detectMFTZoneReservation();
}

bool NTFSClusterServer::areClustersFreeAt(std::int64_t lcn, std::uint64_t count)
{
    return bitmap_ && lcn >= 0 && bitmap_->checkContiguousDeallocatedRun(count, static_cast<std::uint64_t>(lcn));
}

bool NTFSClusterServer::areClustersAllocatedAt(std::int64_t lcn, std::uint64_t count)
{
    return bitmap_ && lcn >= 0 && bitmap_->checkContiguousAllocatedRun(count, static_cast<std::uint64_t>(lcn));
}

bool NTFSClusterServer::resizeToVolume(bool volumeGrew)
{
    Core::TraceScope trace(kClassName, "resizeToVolume");
    const std::uint64_t total = streamServer_->getFilesystem()->getTotalClusters();
    if (!bitmap_ || bitmap_->getBitmapSize() == total)
        return bitmap_ != nullptr;
    const std::uint64_t before = bitmap_->getBitmapSize();
    if (!flush())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::shared_ptr<NTFSAttribute>& stream = bitmap_->getStream();
    if (!stream)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint64_t length = getBitmapSizeInBytes(total);
    if (!stream->setLength(length))
        throwNTFSUnexpectedError(kSource, __LINE__);
    // The new length's clusters were taken from this bitmap: those bits go
    // out before the stream is written around the node cache.
    if (!bitmap_->flush())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const auto writeByte = [&stream](std::uint64_t offset, std::uint8_t byte) {
        if (stream->writeAt(offset, &byte, 1, true) != 1)
            throwNTFSUnexpectedError(kSource, __LINE__);
    };
    const auto readByte = [&stream](std::uint64_t offset) {
        std::uint8_t byte = 0;
        if (stream->readAt(offset, &byte, 1, true) != 1)
            throwNTFSUnexpectedError(kSource, __LINE__);
        return byte;
    };
    if (volumeGrew) {
        // Every cluster the growth adds is free, the old end's bits included.
        if (before % 8 != 0)
            writeByte(before / 8, static_cast<std::uint8_t>(readByte(before / 8) & ((1u << (before % 8)) - 1)));
        const std::uint64_t from = (before + 7) / 8;
        if (from < length && !stream->setRangeToValue(0, from, length - from, true))
            throwNTFSUnexpectedError(kSource, __LINE__);
    }
    // Bits past the last cluster are set, so they are never handed out.
    if (total / 8 < length) {
        std::uint64_t from = total / 8;
        if (total % 8 != 0) {
            writeByte(from, static_cast<std::uint8_t>(readByte(from) | (0xFFu << (total % 8))));
            ++from;
        }
        if (from < length && !stream->setRangeToValue(0xFF, from, length - from, true))
            throwNTFSUnexpectedError(kSource, __LINE__);
    }
    zone_.reset();
    bitmap_->setBitmapSize(total);
    setZoneLimits();
    detectMFTZoneReservation();
    if (!flush())
        throwNTFSUnexpectedError(kSource, __LINE__);
    return true;
}

bool NTFSClusterServer::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    if (!bitmap_)
        return true;
    const bool bitmapWritten = bitmap_->flush();
    return file_->flush() && bitmapWritten;
}

} // namespace Tovra::Filesystem
