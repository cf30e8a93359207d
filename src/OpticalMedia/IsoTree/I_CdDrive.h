// An optical drive of the CD library: its identity, readiness and medium,
// erasing and ejecting, and a disc written as a stream of image data or as
// a prepared ISO tree.
#pragma once

#include "OpticalMedia/CdLibrary/CdResult.h"
#include "OpticalMedia/IsoTree/IsoItem.h"
#include "OpticalMedia/Mmc/MmcCommands.h"

#include <cstdint>
#include <memory>

namespace Tovra {

class I_CdDrive {
public:
    virtual ~I_CdDrive() = default;
    virtual bool isIsoFile() = 0;
    virtual bool isPresent(bool) = 0;
    virtual bool isWriter() = 0;
    // The medium as the drive reports it now; null when it reports none.
    virtual Mmc::MediaStatus* getMediaInfo() = 0;
    virtual CdResult setBootImage(const char* path) = 0;
    virtual CdResult setFileImage(const char* path) = 0;
    virtual CdResult getReadyState() = 0;
    virtual CdResult startWrite(bool newSet, CdProgressFn progress, std::shared_ptr<I_CdDrive> self) = 0;
    virtual CdResult writeIso(IsoImageTree& tree, CdProgressFn progress) = 0;
    virtual CdResult checkCapacity(IsoImageTree& tree, CdProgressFn progress) = 0;
    // 0 all written, -1 a failure, else the bytes the full disc took.
    virtual int writeData(const void* buffer, int length) = 0;
    virtual CdResult endWrite(const char* label) = 0;
    virtual CdResult erase(bool wholeDisc) = 0;
    virtual CdResult eraseProgress(double* percent) = 0;
    virtual CdResult eject() = 0;
    virtual const char* vendorId() = 0;
    virtual const char* productId() = 0;
    virtual CdResult readSectors(std::uint32_t address, std::uint16_t count, void* buffer) = 0;
    virtual CdResult writeSectors(std::uint32_t address, std::uint16_t count, const void* buffer,
                                  std::uint32_t* next) = 0;
};

}
