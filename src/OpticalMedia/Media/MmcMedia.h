// The medium of a disc in an MMC drive: write parameters, the reserved
// metadata track of incrementally written media, writes through a one-packet
// buffer, link blocks, and the end of the disc (metadata, padding, closes).
#pragma once

#include "OpticalMedia/Media/I_CdMedia.h"
#include "OpticalMedia/Mmc/MmcCommands.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class MmcMedia : public I_CdMedia {
public:
    explicit MmcMedia(int index);

    CdResult startWrite() override;
    int reservedQuery() override { return 0; }
    CdResult endWrite(IsoImageTree& tree, CdProgressFn progress) override;
    CdResult writeTree(IsoImageTree& tree, std::uint64_t totalBytes, CdProgressFn progress) override;
    CdResult blank(bool wholeDisc) override;
    CdResult blankProgress(double* percent) override;
    CdResult format(std::uint32_t blocks) override;
    CdResult formatProgress(double* percent) override;
    std::uint32_t capacity() override;
    CdResult eject() override;
    CdResult readSectors(std::uint32_t address, std::uint16_t count, void* buffer) override;
    CdResult writeSectors(std::uint32_t address, std::uint16_t count, const void* data, std::uint32_t* answer) override;
    CdResult growToFit(std::uint32_t needed, std::uint32_t formatBlocks, CdProgressFn progress) override;
    virtual bool writeBuffered(std::uint32_t address, std::uint16_t count, const void* data,
                               std::uint32_t* invalidAddress);
    virtual CdResult writeFile(std::shared_ptr<IsoSimpleFile> item, const std::string& path, std::uint64_t* done,
                               std::uint64_t total, CdProgressFn progress);

    std::uint32_t dataTrackStart() const { return mDataTrackStart; }
    std::uint16_t packetSize() const { return mPacketSize; }

private:
    bool setWriteParameters(const Mmc::MediaStatus& status);
    bool setTrackAtOnceParameters(const Mmc::MediaStatus& status);
    bool allocatePacketBuffer(const Mmc::MediaStatus& status);
    bool flushPacket(bool flushCache);
    // The status, asked up to tries times a second apart.
    bool readStatus(Mmc::MediaStatus& status, int tries, bool pause);

    int mIndex;
    std::uint32_t mDataTrackStart = 0;
    std::uint16_t mTrackAtOnce = 0;
    std::vector<std::uint8_t> mPacket;
    std::int32_t mPacketStart = -1;
    std::uint16_t mPacketFill = 0;
    std::uint16_t mPacketSize = 0;
    std::uint32_t mWriteCursor = 0;
    std::uint32_t mFreeSectors = 0;
    Mmc::MediaStatus mStatus;
};

}
