// A cluster server that reads $Bitmap once into a list of free runs and
// one run inside the MFT zone, allocates from them in memory, and writes
// the whole $Bitmap back when flushed. Hints are not followed.
#pragma once

#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include <list>

namespace Tovra::Filesystem {

class NTFSExtentClusterServer : public NTFSClusterServer {
public:
    struct FreeExtent {
        std::int64_t lcn;
        std::uint64_t count;
    };

    explicit NTFSExtentClusterServer(NTFSStreamServer* streamServer);
    // Writes $Bitmap when it is behind; a failure is logged.
    ~NTFSExtentClusterServer() override;

    bool detect() override;
    bool flush() override;
    bool resizeToVolume(bool) override { return false; }
    bool allocate(NTFSExtentList& list, std::uint64_t count, const std::int64_t* hint) override;
    bool allocate(std::uint64_t& count, std::int64_t& lcn, const std::int64_t* hint) override;
    bool allocate(std::int64_t lcn, std::uint64_t count) override;
    bool allocateAt(NTFSExtentList& list, std::int64_t lcn, std::uint64_t count) override;
    bool allocateFromMFTZone(NTFSExtentList& list, std::uint64_t count) override;
    void deallocate(NTFSExtentList& list, NTFSExtentList::Position first, NTFSExtentList::Position last) override;
    // Merged with the free runs it touches; never into the zone run.
    bool deallocate(std::int64_t lcn, std::uint64_t count) override;
    bool areClustersFreeAt(std::int64_t lcn, std::uint64_t count) override;
    bool areClustersAllocatedAt(std::int64_t lcn, std::uint64_t count) override;
    void setAllocationCeiling(std::uint64_t) override {}
    std::uint64_t getFreeClusters() const override;
    std::uint64_t getTotalClusters() const override;
    std::uint64_t getMFTZoneReservationSize() const override { return zoneRunLength_; }
    std::uint8_t getVolumeEndBitmapByte() override { return 0; }

    const std::list<FreeExtent>& getFreeExtents() const { return freeExtents_; }
    std::int64_t getZoneRunStart() const { return zoneRunStart_; }
    bool isDirty() const { return dirty_; }

private:
    // Throws XNTFSDiskFull unless count clusters can go beyond those in hand.
    void checkAvailable(std::uint64_t count) const;

    NTFSStreamHandle bitmapStreamHandle_;
    std::list<FreeExtent> freeExtents_;
    std::int64_t zoneRunStart_ = 0;
    std::uint64_t zoneRunLength_ = 0;
    bool dirty_ = false;
};

} // namespace Tovra::Filesystem
