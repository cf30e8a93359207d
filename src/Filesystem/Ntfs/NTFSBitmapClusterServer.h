// The cluster server of a mounted volume: $Bitmap as an allocation bitmap,
// clusters handed out in runs near a hint and given back. The MFT zone's
// first free run is reserved, given up in halves when the volume runs
// short and grown back over clusters freed in it; allocations can be made
// to fragment and held under a ceiling.
#pragma once

#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include <memory>

namespace Tovra::Filesystem {

class NTFSBitmapClusterServer : public NTFSClusterServer {
public:
    explicit NTFSBitmapClusterServer(NTFSStreamServer* streamServer);
    ~NTFSBitmapClusterServer() override;

    // Loads $Bitmap over the volume's clusters and reserves the MFT zone's
    // first free run; false when it cannot be read.
    bool detect() override;
    bool flush() override;
    // Clusters a growth adds are free, bits past the last cluster set; the
    // MFT zone is found again. A step that fails raises XNTFSUnexpectedError.
    bool resizeToVolume(bool volumeGrew) override;
    bool allocate(NTFSExtentList& list, std::uint64_t count, const std::int64_t* hint) override;
    bool allocate(std::uint64_t& count, std::int64_t& lcn, const std::int64_t* hint) override;
    bool allocate(std::int64_t lcn, std::uint64_t count) override;
    bool allocateAt(NTFSExtentList& list, std::int64_t lcn, std::uint64_t count) override;
    bool allocateFromMFTZone(NTFSExtentList& list, std::uint64_t count) override;
    void deallocate(NTFSExtentList& list, NTFSExtentList::Position first, NTFSExtentList::Position last) override;
    bool deallocate(std::int64_t lcn, std::uint64_t count) override;
    bool areClustersFreeAt(std::int64_t lcn, std::uint64_t count) override;
    bool areClustersAllocatedAt(std::int64_t lcn, std::uint64_t count) override;
    void setAllocationCeiling(std::uint64_t bytes) override;
    // Free clusters, the MFT zone's included, less those kept in hand.
    std::uint64_t getFreeClusters() const override;
    std::uint64_t getTotalClusters() const override;
    std::uint64_t getMFTZoneReservationSize() const override;
    NTFSBitmap* getBitmap() const override { return bitmap_.get(); }
    NTFSReservedBitRangeHandle getMFTZoneReservation() const override { return zone_; }
    // Gives up at least count clusters of the zone (half of it at least,
    // all of it when less than 32 would stay); false when it is shorter.
    bool reduceMFTZoneReservation(std::uint64_t count) override;
    void removeMFTZoneReservation() override { zone_.reset(); }
    // Reserves the zone's first free run when it is longer than the reservation.
    void detectMFTZoneReservation() override;
    // On: every cluster is taken alone at a random place, and no zone is kept.
    void setForceFragmentation(bool on) override;
    std::uint8_t getVolumeEndBitmapByte() override;

private:
    std::uint64_t available() const;
    std::uint64_t randomHint() const;

    NTFSFileHandle file_;
    std::shared_ptr<NTFSBitmap> bitmap_;
    NTFSReservedBitRangeHandle zone_;
};

} // namespace Tovra::Filesystem
