#include "OpticalMedia/Media/MmcMedia.h"

#include "OpticalMedia/CdLibrary/CdLibraryState.h"
#include "OpticalMedia/IsoBuilder/ElTorito.h"

#include "Core/ByteOrder.h"
#include "Platform/Thread.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

constexpr std::size_t kChunk = 32768;
constexpr std::uint16_t kRun = 16;
constexpr std::uint32_t kFewSectors = 32;
constexpr std::size_t kWriteParametersPage = 5;

std::uint32_t roundUp(std::uint32_t value, std::uint32_t multiple)
{
    return multiple == 0 ? value : (value + multiple - 1) & ~(multiple - 1);
}

int progressOf(int percent)
{
    return static_cast<int>(percent * 655.35);
}

}

MmcMedia::MmcMedia(int index) : mIndex(index) {}

bool MmcMedia::readStatus(Mmc::MediaStatus& status, int tries, bool pause)
{
    for (int i = 0; i < tries; ++i) {
        if (pause)
            Sleep(Mmc::retryLimits().ready.pauseMs);
        if (Mmc::readMediaStatus(mIndex, status))
            return true;
    }
    return false;
}

bool MmcMedia::setWriteParameters(const Mmc::MediaStatus& status)
{
    BYTE buffer[64] = {};
    if (BYTE* page = Mmc::modeSensePage(mIndex, kWriteParametersPage, buffer, sizeof buffer)) {
        const bool linkSize = status.linkSize != 0 && !status.legacy;
        page[2] = static_cast<BYTE>((status.buffered ? 0x40 : 0) | (linkSize ? 0x20 : 0));
        page[3] = static_cast<BYTE>(status.strict ? 0x25 : 0x05);
        page[4] = 8;
        if (linkSize)
            page[5] = status.linkSize;
        page[8] = 0;
        if (status.strict)
            Core::storeBigEndian32(page + 10, status.clusterSize);
        if (Mmc::modeSelectPage(mIndex, buffer))
            return true;
    }
    BYTE fallback[128] = {};
    if (!Mmc::modeSense10(mIndex, kWriteParametersPage, 64, fallback) &&
        !Mmc::modeSense10(mIndex, kWriteParametersPage, 64, fallback))
        return false;
    fallback[2] = 0x60;
    fallback[3] = 0x05;
    fallback[4] = 0x08;
    fallback[5] = 0x10;
    fallback[8] = 0;
    const auto send = [&] { return Mmc::modeSelect10(mIndex, static_cast<std::uint16_t>(fallback[1] + 2), fallback); };
    if (send())
        return true;
    std::memset(fallback + 10, 0, 80);
    if (send())
        return true;
    fallback[2] = 0x20;
    if (send())
        return true;
    fallback[3] = 0x25;
    if (send())
        return true;
    fallback[5] = 1;
    return send();
}

bool MmcMedia::setTrackAtOnceParameters(const Mmc::MediaStatus& status)
{
    BYTE buffer[64] = {};
    BYTE* page = Mmc::modeSensePage(mIndex, kWriteParametersPage, buffer, sizeof buffer);
    if (page == nullptr)
        return false;
    page[2] = static_cast<BYTE>(status.buffered ? 0x41 : 0x01);
    page[3] = 0x04;
    page[4] = 8;
    page[8] = 0;
    return Mmc::modeSelectPage(mIndex, buffer);
}

bool MmcMedia::allocatePacketBuffer(const Mmc::MediaStatus& status)
{
    if (status.clusterSize != 0 && mPacket.empty()) {
        mPacket.assign(std::size_t{status.clusterSize} * kIsoSector, 0);
        mPacketStart = -1;
        mPacketFill = 0;
        mPacketSize = status.clusterSize;
    }
    return true;
}

CdResult MmcMedia::startWrite()
{
    Mmc::lockVolume();
    isLayoutUsable(layout());
    Mmc::MediaStatus status;
    if (!readStatus(status, 2, false))
        return NoMedium;
    mStatus = status;
    cdLog("MmcMedia :: startWrite");
    Mmc::logMediaStatus(status);
    if (!setWriteParameters(status))
        return Failed;
    if (status.streaming) {
        mDataTrackStart = roundUp(getMetadataSectors(layout()), status.clusterSize);
        if (!status.strict) {
            std::uint32_t size = mDataTrackStart;
            if (!Mmc::reserveTrack(mIndex, size)) {
                if (!setTrackAtOnceParameters(status) || !Mmc::reserveTrack(mIndex, size))
                    return Failed;
                mTrackAtOnce = 1;
                setWriteParameters(status);
            }
        }
        if (status.clusterSize != 0) {
            mDataTrackStart += status.clusterSize;
            std::uint32_t freeBlocks = 0;
            if (Mmc::readTrackInformation(mIndex, true, freeBlocks, &mDataTrackStart, nullptr))
                cdLog("ReadTrackinfo at " + std::to_string(mDataTrackStart) + " good");
            else
                cdLog("ReadTrackInfo at " + std::to_string(mDataTrackStart) + " failed");
        } else {
            mDataTrackStart += 2u * status.linkSize;
        }
    }
    return allocatePacketBuffer(status) ? Ok : Failed;
}

CdResult MmcMedia::writeSectors(std::uint32_t address, std::uint16_t count, const void* data, std::uint32_t* answer)
{
    if (address == 0) {
        if (mWriteCursor == 0) {
            if (mDataTrackStart == 0) {
                mWriteCursor = getMetadataSectors(layout());
                const std::uint32_t capacity = Mmc::readFormatCapacity(mIndex, nullptr);
                mFreeSectors = capacity > mWriteCursor ? capacity - mWriteCursor : 0;
            } else {
                std::uint32_t at = mDataTrackStart;
                if (!Mmc::readTrackInformation(mIndex, true, mFreeSectors, &at, &mWriteCursor))
                    return Failed;
                mDataTrackStart = at;
            }
        }
        if (answer != nullptr)
            *answer = mWriteCursor;
        return Failed;
    }
    if (address != mWriteCursor)
        cdLog("writeSectors (" + std::to_string(address) + ") instead of " + std::to_string(mWriteCursor));
    std::uint32_t invalid = 0;
    if (answer != nullptr)
        *answer = 0;
    if (writeBuffered(address, count, data, &invalid)) {
        if (address == mWriteCursor) {
            mWriteCursor += count;
            mFreeSectors = mFreeSectors > count ? mFreeSectors - count : 0;
        }
        return mFreeSectors < kFewSectors ? NoSpace : Ok;
    }
    if (invalid == 0)
        return Failed;
    // The drive put link blocks behind the last write: go on at its next
    // writable address.
    mDataTrackStart = address + 7;
    std::uint32_t at = mDataTrackStart;
    const bool found = Mmc::readTrackInformation(mIndex, true, mFreeSectors, &at, &mWriteCursor);
    mDataTrackStart = at;
    if (answer != nullptr)
        *answer = found ? mWriteCursor : 0;
    cdLog("writeSectors () linking, new write = " + std::to_string(mWriteCursor));
    return Failed;
}

bool MmcMedia::writeBuffered(std::uint32_t address, std::uint16_t count, const void* data,
                             std::uint32_t* invalidAddress)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (mPacket.empty()) {
        while (count > 0) {
            const std::uint16_t run = std::min(count, kRun);
            if (!Mmc::writeBlocks(mIndex, address, run, bytes, invalidAddress))
                return false;
            address += run;
            bytes += std::size_t{run} * kIsoSector;
            count = static_cast<std::uint16_t>(count - run);
        }
        return true;
    }
    while (count > 0) {
        const auto offset = static_cast<std::uint16_t>(address % mPacketSize);
        const auto packet = static_cast<std::int32_t>(address - offset);
        if (packet != mPacketStart) {
            if (mPacketStart != -1 && !flushPacket(false))
                return false;
            // The packet's head is on the disc already: without it the whole
            // packet would be written over it with other bytes.
            if (offset != 0 && !Mmc::readBlocks(mIndex, static_cast<std::uint32_t>(packet), offset, mPacket.data()))
                return false;
            mPacketStart = packet;
        }
        const std::uint16_t n = std::min<std::uint16_t>(count, static_cast<std::uint16_t>(mPacketSize - offset));
        std::memcpy(mPacket.data() + std::size_t{offset} * kIsoSector, bytes, std::size_t{n} * kIsoSector);
        mPacketFill = std::max<std::uint16_t>(mPacketFill, static_cast<std::uint16_t>(offset + n));
        address += n;
        bytes += std::size_t{n} * kIsoSector;
        count = static_cast<std::uint16_t>(count - n);
    }
    return true;
}

bool MmcMedia::flushPacket(bool flushCache)
{
    if (!mPacket.empty() && mPacketStart != -1) {
        if (mPacketFill < mPacketSize && mDataTrackStart == 0) {
            if (!Mmc::synchronizeCache(mIndex))
                return false;
            // Sectors the disc does not give back are written as zeros.
            std::uint8_t* tail = mPacket.data() + std::size_t{mPacketFill} * kIsoSector;
            const auto missing = static_cast<std::uint16_t>(mPacketSize - mPacketFill);
            std::memset(tail, 0, std::size_t{missing} * kIsoSector);
            if (!Mmc::readBlocks(mIndex, static_cast<std::uint32_t>(mPacketStart) + mPacketFill, missing, tail))
                std::memset(tail, 0, std::size_t{missing} * kIsoSector);
        }
        std::uint32_t invalid = 0;
        if (!Mmc::writeBlocks(mIndex, static_cast<std::uint32_t>(mPacketStart), mPacketSize, mPacket.data(),
                              &invalid)) {
            if (invalid == 0)
                return false;
            cdLog("Padding out DVD-RW");
            std::uint32_t freeBlocks = 0;
            std::uint32_t a = invalid;
            if (!Mmc::readTrackInformation(mIndex, true, freeBlocks, &a, &a))
                return false;
            const auto start = static_cast<std::uint32_t>(mPacketStart);
            if (a >= start)
                return false;
            while (a <= start) {
                if (!Mmc::writeBlocks(mIndex, a, mPacketSize, mPacket.data(), nullptr))
                    return false;
                a += mPacketSize;
            }
        }
        mPacketStart = -1;
        mPacketFill = 0;
    }
    if (flushCache && !Mmc::synchronizeCache(mIndex))
        return false;
    return true;
}

CdResult MmcMedia::writeTree(IsoImageTree& tree, std::uint64_t totalBytes, CdProgressFn progress)
{
    mWriteCursor = 0;
    mFreeSectors = 0xFFFFFFFF;
    if (mDataTrackStart > 0) {
        std::uint32_t at = mDataTrackStart;
        if (!Mmc::readTrackInformation(mIndex, true, mFreeSectors, &at, &mWriteCursor))
            return Failed;
        mDataTrackStart = at;
    } else {
        mFreeSectors = Mmc::readFormatCapacity(mIndex, nullptr);
        if (mFreeSectors == 0)
            return Error;
        mWriteCursor = roundUp(getMetadataSectors(layout()), mPacketSize);
        mFreeSectors = mFreeSectors > mWriteCursor ? mFreeSectors - mWriteCursor : 0;
    }
    const CdResult written =
        writePlainFiles(tree, [&](const std::shared_ptr<IsoSimpleFile>& file, const std::string& name,
                                  std::uint64_t* done) { return writeFile(file, name, done, totalBytes, progress); });
    if (written != Ok)
        return written;
    return flushPacket(true) ? Ok : Failed;
}

CdResult MmcMedia::writeFile(std::shared_ptr<IsoSimpleFile> item, const std::string& path, std::uint64_t* done,
                             std::uint64_t total, CdProgressFn progress)
{
    if (item->getSize() == 0)
        return Ok;
    if (item->getExtentStart(0) != mWriteCursor)
        item->startSector = mWriteCursor;
    BootInfoTable whole;
    const bool boot = item->bootFlags != 0 && isIsolinuxName(path) && bootInfoOf(item, whole);
    std::unique_ptr<Iostream::istream> content = openItemContent(item);
    if (!content)
        return Failed;
    std::vector<std::uint8_t> chunk(kChunk);
    bool first = true;
    for (;;) {
        content->read(reinterpret_cast<char*>(chunk.data()), static_cast<std::int64_t>(chunk.size()));
        const auto got = static_cast<std::size_t>(content->gcount());
        if (got == 0)
            break;
        if (boot && first)
            patchBootInfoTable(layout(), path, mWriteCursor, chunk.data(), got, &whole);
        first = false;
        const auto sectors = static_cast<std::uint16_t>((got + kIsoSector - 1) / kIsoSector);
        std::memset(chunk.data() + got, 0, std::size_t{sectors} * kIsoSector - got);
        if (mFreeSectors < sectors || !writeBuffered(mWriteCursor, sectors, chunk.data(), nullptr))
            return Failed;
        mWriteCursor += sectors;
        mFreeSectors -= sectors;
        if (progress != nullptr && done != nullptr) {
            *done += got;
            if (progress(1, path.c_str(), *done, total) != 0)
                return Cancelled;
        }
        if (content->eof())
            break;
    }
    return Ok;
}

CdResult MmcMedia::endWrite(IsoImageTree& tree, CdProgressFn progress)
{
    Mmc::waitUntilReady(mIndex);
    if (!flushPacket(true))
        return Failed;
    Mmc::waitUntilReady(mIndex);
    Mmc::MediaStatus status;
    if (!readStatus(status, 5, true))
        return NoMedium;
    cdLog("MmcMedia :: endWrite");
    Mmc::logMediaStatus(status);
    if (status.streaming && (!Mmc::closeTrack(mIndex, 2) || !flushPacket(true)))
        return Failed;
    if (!buildIsoMetadata(layout(), tree))
        return Failed;
    if (mTrackAtOnce != 0 && !setTrackAtOnceParameters(status))
        return Failed;
    if (!writeBuffered(0, getMetadataSectors(layout()), getMetadataBuffer(layout()), nullptr) || !flushPacket(true))
        return Failed;
    if (mDataTrackStart > 0) {
        std::uint32_t freeBlocks = 0;
        if (!Mmc::readTrackInformation(mIndex, false, freeBlocks, nullptr, nullptr))
            return Failed;
        // The rest of the reserved track is filled with zeros.
        const std::vector<std::uint8_t> zero(kIsoSector, 0);
        for (std::uint32_t at = getMetadataSectors(layout()); at < freeBlocks; ++at) {
            if (!writeBuffered(at, 1, zero.data(), nullptr))
                return Failed;
        }
        if (freeBlocks != 0 && !flushPacket(true))
            return Failed;
        if (!Mmc::closeTrack(mIndex, 1) || !Mmc::closeTrack(mIndex, 255))
            return Failed;
    }
    if ((status.strict || status.clusterSize < 32) && !Mmc::closeSession(mIndex, progress))
        return Failed;
    return Ok;
}

CdResult MmcMedia::blank(bool wholeDisc)
{
    Mmc::lockVolume();
    const Mmc::CommandBlock cdb =
        Mmc::CommandBlock().byte(0xA1).byte(static_cast<BYTE>(0x10 | (wholeDisc ? 0 : 1))).be32(0).be32(0).be16(0);
    Mmc::SenseData sense;
    return Mmc::executeCommand(mIndex, cdb, sense, 30000) ? InProgress : Failed;
}

CdResult MmcMedia::blankProgress(double* percent)
{
    int value = 0;
    const CdResult result = Mmc::readProgress(mIndex, &value);
    if (percent != nullptr)
        *percent = value;
    return result;
}

CdResult MmcMedia::format(std::uint32_t blocks)
{
    int type = 0x15;
    const std::uint32_t quick = Mmc::readFormatCapacity(mIndex, &type);
    if (quick == 0) {
        type = -1;
        blocks = Mmc::readFormatCapacity(mIndex, &type);
    }
    BYTE list[12] = {0x00, 0x02, 0x00, 0x08};
    Core::storeBigEndian32(list + 4, blocks);
    list[8] = static_cast<BYTE>(type << 2);
    if (type == 0x00)
        list[10] = 0x08;
    else if (type == 0x15)
        list[11] = 0x10;
    const Mmc::CommandBlock cdb = Mmc::CommandBlock().byte(0x04).byte(0x11).byte(0).byte(0).byte(0).byte(0);
    Mmc::SenseData sense;
    return Mmc::executeCommandOut(mIndex, cdb, sense, 5000, sizeof list, list) ? InProgress : Failed;
}

CdResult MmcMedia::formatProgress(double* percent)
{
    return blankProgress(percent);
}

std::uint32_t MmcMedia::capacity()
{
    Mmc::waitUntilReady(mIndex);
    return Mmc::readFormatCapacity(mIndex, nullptr);
}

CdResult MmcMedia::eject()
{
    return Mmc::ejectMedium(mIndex);
}

CdResult MmcMedia::readSectors(std::uint32_t address, std::uint16_t count, void* buffer)
{
    if (Mmc::readBlocks(mIndex, address, count, buffer))
        return Ok;
    std::memset(buffer, 0, std::size_t{count} * kIsoSector);
    return ReadFailed;
}

CdResult MmcMedia::growToFit(std::uint32_t needed, std::uint32_t formatBlocks, CdProgressFn progress)
{
    int type = -1;
    if (Mmc::readFormatCapacity(mIndex, &type) < needed)
        return NoSpace;
    const CdResult started = format(formatBlocks);
    if (started != InProgress)
        return started;
    Mmc::RetryPolicy policy = Mmc::retryLimits().longOperation;
    for (unsigned tries = 0;; ++tries) {
        int percent = 0;
        const CdResult state = Mmc::readProgress(mIndex, &percent);
        if (state != InProgress)
            return state;
        if (tries + 1 >= policy.maxTries)
            return Failed;
        if (progress != nullptr)
            progress(0, nullptr, static_cast<std::uint64_t>(progressOf(percent)), 65535);
        Sleep(policy.pauseMs);
    }
}

}
