// The volume's clusters: $Bitmap as an allocation bitmap, clusters handed
// out in runs near a hint and given back. The eighth of the volume after the
// start of $MFT is held back as the MFT zone, for $MFT to grow into, and
// 2 MiB are kept in hand; allocations can be made to fragment.
#pragma once

#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttributeRangeCollection;
class NTFSStreamServer;

class NTFSClusterServer {
public:
    using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    static constexpr std::uint64_t kBytesInHand = 0x200000;

    explicit NTFSClusterServer(NTFSStreamServer* streamServer);
    ~NTFSClusterServer();

    // $Bitmap's length for a volume of that many clusters: whole bytes,
    // rounded up to a multiple of 8; and the clusters that length takes.
    static std::uint64_t getBitmapSizeInBytes(std::uint64_t clusters);
    static std::uint64_t getBitmapSizeInClusters(std::uint64_t clusters, std::uint32_t bytesPerCluster);

    // Loads $Bitmap over the volume's clusters and reserves the MFT zone's
    // first free run; false when it cannot be read.
    bool detect();
    // Runs of {first cluster, count} together count long, the first from
    // the hint when that cluster is free, else the best fit; the MFT zone
    // is given up as needed. When the clusters are not there beyond the
    // ones kept in hand, XNTFSDiskFull and nothing is taken.
    Runs allocate(std::int64_t count, std::int64_t hint);
    // For $MFT: the zone's clusters first, then anywhere.
    Runs allocateFromMFTZone(std::int64_t count);
    // Exactly [lcn, lcn + count) or nothing: false when one of them is not free.
    bool allocateAt(std::int64_t lcn, std::uint64_t count);
    void release(std::int64_t lcn, std::int64_t count);
    bool areClustersFreeAt(std::int64_t lcn, std::uint64_t count);
    bool areClustersAllocatedAt(std::int64_t lcn, std::uint64_t count);
    // Free clusters, the MFT zone's included, less those kept in hand.
    std::uint64_t getFreeClusters() const;
    std::uint64_t getTotalClusters() const;
    std::int64_t getMFTZoneStart() const { return mftZoneStart_; }
    std::int64_t getMFTZoneEnd() const { return mftZoneEnd_; }
    std::uint64_t getMFTZoneReservationSize() const;
    NTFSReservedBitRangeHandle getMFTZoneReservation() const { return zone_; }
    // Gives up at least count clusters of the zone (half of it at least,
    // all of it when less than 32 would stay); false when it is shorter.
    bool reduceMFTZoneReservation(std::uint64_t count);
    void removeMFTZoneReservation() { zone_.reset(); }
    // Reserves the zone's first free run when it is longer than the reservation.
    void detectMFTZoneReservation();
    // On: every cluster is taken alone at a random place, and no zone is kept.
    void setForceFragmentation(bool on);
    bool getForceFragmentation() const { return forceFragmentation_; }
    void setAllocationCeiling(std::uint64_t bytes);
    NTFSBitmap* getBitmap() const { return bitmap_.get(); }
    // Brings $Bitmap to the volume's new cluster count: clusters a growth
    // adds are free, bits past the last cluster set; the MFT zone is found
    // again. A step that fails raises XNTFSUnexpectedError.
    bool resizeToVolume(bool volumeGrew);
    // Writes $Bitmap; false when a part was not written.
    bool flush();
    // The MFT zone's limits from the volume's $MFT start and cluster count;
    // a reservation already held stays where it is.
    void setZoneLimits();

private:
    std::uint64_t available() const;
    std::int64_t randomHint() const;
    void giveBack(const Runs& runs);

    NTFSStreamServer* streamServer_;
    NTFSFileHandle file_;
    std::unique_ptr<NTFSBitmap> bitmap_;
    NTFSReservedBitRangeHandle zone_;
    std::int64_t mftZoneStart_ = -1;
    std::int64_t mftZoneEnd_ = -1;
    std::uint64_t minimumFreeClusters_ = 0;
    bool forceFragmentation_ = false;
};

} // namespace Tovra::Filesystem
