#include "OpticalMedia/Drive/CdDrive.h"

#include "OpticalMedia/CdLibrary/CdLibraryState.h"
#include "OpticalMedia/Media/IsoFileMedia.h"
#include "OpticalMedia/Media/MmcMedia.h"

#include <cstdio>
#include <cstring>

namespace Tovra {

CdDrive::~CdDrive()
{
    mStream.reset();
    mMedia.reset();
    mTree.reset();
    mImageFile.reset();
}

void CdDrive::init(int index)
{
    mIndex = index;
    mKind = Mmc::inquiry(index, sizeof mVendor, mVendor, sizeof mProduct, mProduct) == Ok ? DriveKind::Mmc
                                                                                          : DriveKind::None;
}

bool CdDrive::initIsoFile(const char* path)
{
    if (path == nullptr)
        return false;
    mMedia = std::make_unique<IsoFileMedia>(path);
    mKind = DriveKind::IsoFile;
    std::snprintf(mVendor, sizeof mVendor, "%s", "Plavenor");
    std::snprintf(mProduct, sizeof mProduct, "%s", "ISO File");
    return true;
}

void CdDrive::ensureMedia()
{
    if (mKind == DriveKind::IsoFile || mMedia || getMediaInfo() == nullptr)
        return;
    mMedia = std::make_unique<MmcMedia>(mIndex);
}

Mmc::MediaStatus* CdDrive::getMediaInfo()
{
    mStatus = {};
    if (mKind == DriveKind::IsoFile)
        return &mStatus;
    return Mmc::readMediaStatus(mIndex, mStatus) ? &mStatus : nullptr;
}

CdResult CdDrive::getReadyState()
{
    if (mKind == DriveKind::IsoFile)
        return Ok;
    const CdResult state = Mmc::readyState(mIndex);
    if (state == InProgress) {
        Mmc::MediaStatus fresh;
        if (Mmc::readMediaStatus(mIndex, fresh) && fresh.backgroundFormat)
            return state;
    }
    if (!mMedia)
        return state;
    if ((state == NotBlank && mStatus.blank) || state == Ok)
        return Ok;
    mMedia.reset();
    return state;
}

CdResult CdDrive::mediaForWrite(CdProgressFn progress)
{
    if (mMedia)
        return Ok;
    const CdResult state = getReadyState();
    if (state != Ok)
        return state;
    ensureMedia();
    if (mMedia)
        return Ok;
    if (progress != nullptr)
        progress(5, nullptr, 0, 0);
    return Error;
}

CdResult CdDrive::startWrite(bool newSet, CdProgressFn progress, std::shared_ptr<I_CdDrive>)
{
    cdLog("CdDrive :: startWrite ()");
    if (!mMedia) {
        const CdResult state = getReadyState();
        if (state != Ok)
            return state;
        ensureMedia();
        if (!mMedia)
            return Error;
    }
    mTree = std::make_unique<IsoImageTree>();
    if (newSet)
        mFileCount = 0;
    mImageFile = std::make_shared<IsoComplexFile>();
    ++mFileCount;
    char name[32];
    std::snprintf(name, sizeof name, "CDR%05d.TOV", mFileCount);
    mTree->root->add(name, mImageFile);
    mTree->files.insert_or_assign(name, mImageFile);
    if (!mStream)
        mStream = std::make_unique<ocdstream>();
    // The drive owns the stream, so the stream holds no count on the drive.
    const std::shared_ptr<I_CdDrive> drive(std::shared_ptr<I_CdDrive>(), this);
    if (!mStream->open(drive, mImageFile))
        return Failed;
    CdResult result = mMedia->startWrite();
    if (result == Ok && mStatus.strict) {
        cdLog("expanding disc to maximum size");
        result = mMedia->growToFit(0, getMetadataSectors(mMedia->layout()), progress);
    }
    return result;
}

int CdDrive::writeData(const void* buffer, int length)
{
    if (!mMedia || !mStream || !mImageFile)
        return -1;
    mStream->write(static_cast<const char*>(buffer), length);
    const auto taken = static_cast<int>(mStream->pcount());
    if (taken == length)
        return 0;
    cdLog("CdDrive::writeData () wrote " + std::to_string(taken) + " of " + std::to_string(length));
    // Only a full disc takes part of the bytes; a failed write took none.
    return taken > 0 && mStream->mediumFull() ? taken : -1;
}

CdResult CdDrive::endWrite(const char* label)
{
    if (!mMedia || !mStream)
        return Error;
    cdLog("CdDrive :: endWrite ()");
    // A full disc refused the bytes it did not take; the flush is judged alone.
    mStream->clear();
    mStream->flush(true);
    // The last bytes that did not reach the disc fail the disc.
    const bool flushed = !mStream->fail();
    mTree->volumeLabel = label != nullptr ? label : "";
    CdResult result = flushed ? mMedia->endWrite(*mTree, nullptr) : Failed;
    mMedia->eject();
    if (result == Ok) {
        mTree.reset();
        mImageFile.reset();
    }
    mStream.reset();
    if (mKind != DriveKind::IsoFile)
        mMedia.reset();
    return result;
}

void CdDrive::sizesOf(IsoImageTree& tree, std::uint32_t& needed, std::uint32_t& capacity)
{
    for (auto& [name, item] : tree.files)
        item->getSize();
    needed = computeIsoLayout(mMedia->layout(), tree);
    capacity = mMedia->capacity();
}

CdResult CdDrive::writeIso(IsoImageTree& tree, CdProgressFn progress)
{
    const CdResult ready = mediaForWrite(progress);
    if (ready != Ok)
        return ready;
    std::uint64_t total = 0;
    for (auto& [name, item] : tree.files)
        total += item->getSize();
    std::uint32_t needed = 0;
    std::uint32_t capacity = 0;
    sizesOf(tree, needed, capacity);
    CdResult result = Ok;
    if (needed == 0) {
        // The metadata does not fit its sectors.
        result = Failed;
    } else if (capacity < needed) {
        result = mMedia->growToFit(needed, getMetadataSectors(mMedia->layout()), progress);
        if (result == NoSpace && progress != nullptr)
            progress(10, nullptr, capacity, needed);
    }
    if (result == Ok)
        result = mMedia->startWrite();
    if (result == Ok)
        result = mMedia->writeTree(tree, total, progress);
    if (result == Ok)
        result = mMedia->endWrite(tree, progress);
    mMedia->eject();
    if (mKind != DriveKind::IsoFile)
        mMedia.reset();
    return result;
}

CdResult CdDrive::checkCapacity(IsoImageTree& tree, CdProgressFn progress)
{
    const CdResult ready = mediaForWrite(progress);
    if (ready != Ok)
        return ready;
    std::uint32_t needed = 0;
    std::uint32_t capacity = 0;
    sizesOf(tree, needed, capacity);
    if (needed == 0)
        return Failed;
    if (capacity >= needed)
        return Ok;
    const CdResult grown = mMedia->growToFit(needed, getMetadataSectors(mMedia->layout()), progress);
    if (grown == Ok)
        return Ok;
    if (grown == NoSpace) {
        if (progress != nullptr)
            progress(10, nullptr, capacity, needed);
        mMedia->eject();
    }
    // A disc too small is a failure, not only a progress phase.
    return grown;
}

bool CdDrive::erasesByFormat() const
{
    return mStatus.formattable && (mStatus.clusterSize != 0 || !mStatus.eraseable);
}

CdResult CdDrive::erase(bool wholeDisc)
{
    ensureMedia();
    if (!mMedia)
        return Error;
    if (mStatus.writable && mStatus.clusterSize != 0 && !mStatus.streaming) {
        mStatus.blank = true;
        return Ok;
    }
    CdResult result = Error;
    if (erasesByFormat())
        result = mMedia->format(1024);
    else if (mStatus.eraseable)
        result = mMedia->blank(wholeDisc);
    return settleErase(result);
}

CdResult CdDrive::settleErase(CdResult result)
{
    if (result == Ok) {
        mStatus.blank = true;
        return Ok;
    }
    if (result == InProgress)
        return InProgress;
    mMedia.reset();
    return result;
}

CdResult CdDrive::eraseProgress(double* percent)
{
    if (!mMedia)
        return Ok;
    return settleErase(erasesByFormat() ? mMedia->formatProgress(percent) : mMedia->blankProgress(percent));
}

CdResult CdDrive::eject()
{
    if (mKind == DriveKind::IsoFile)
        return Ok;
    return Mmc::ejectMedium(mIndex);
}

CdResult CdDrive::readSectors(std::uint32_t address, std::uint16_t count, void* buffer)
{
    ensureMedia();
    if (!mMedia)
        return NoMedium;
    return mMedia->readSectors(address, count, buffer);
}

CdResult CdDrive::writeSectors(std::uint32_t address, std::uint16_t count, const void* buffer, std::uint32_t* next)
{
    ensureMedia();
    if (!mMedia)
        return NoMedium;
    return mMedia->writeSectors(address, count, buffer, next);
}

}
