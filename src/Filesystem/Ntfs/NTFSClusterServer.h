// Where a mounted NTFS volume hands out and takes back clusters. The eighth
// of the volume after the start of $MFT is its MFT zone, for $MFT to grow
// into, and 2 MiB are kept in hand. Two servers: one over $Bitmap itself,
// one over an in-memory list of free runs written back when flushed.
#pragma once

#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"

#include <cstdint>

namespace Tovra::Filesystem {

class NTFSFilesystem;
class NTFSStreamServer;

class NTFSClusterServer {
public:
    static constexpr std::uint64_t kBytesInHand = 0x200000;

    explicit NTFSClusterServer(NTFSStreamServer* streamServer);
    virtual ~NTFSClusterServer();

    // The MFT zone and the clusters kept in hand; false without a volume.
    virtual bool detect();
    // False when a part was not written.
    virtual bool flush() = 0;
    // Brings $Bitmap to the volume's new cluster count.
    virtual bool resizeToVolume(bool volumeGrew) = 0;
    // Appends count clusters to the list, in runs; XNTFSDiskFull and
    // nothing taken when they are not there beyond the clusters in hand.
    virtual bool allocate(NTFSExtentList& list, std::uint64_t count, const std::int64_t* hint) = 0;
    // One run, shortened when needed: its first cluster and length.
    virtual bool allocate(std::uint64_t& count, std::int64_t& lcn, const std::int64_t* hint) = 0;
    // Marks the run allocated; callers test it first where they need to.
    virtual bool allocate(std::int64_t lcn, std::uint64_t count) = 0;
    // Exactly [lcn, lcn + count) appended, or nothing and false.
    virtual bool allocateAt(NTFSExtentList& list, std::int64_t lcn, std::uint64_t count) = 0;
    // For $MFT: the zone's clusters first, then anywhere.
    virtual bool allocateFromMFTZone(NTFSExtentList& list, std::uint64_t count) = 0;
    // The real extents from first up to last.
    virtual void deallocate(NTFSExtentList& list, NTFSExtentList::Position first, NTFSExtentList::Position last) = 0;
    virtual bool deallocate(std::int64_t lcn, std::uint64_t count) = 0;
    virtual bool areClustersFreeAt(std::int64_t lcn, std::uint64_t count) = 0;
    virtual bool areClustersAllocatedAt(std::int64_t lcn, std::uint64_t count) = 0;
    virtual void setAllocationCeiling(std::uint64_t bytes) = 0;
    virtual std::uint64_t getFreeClusters() const = 0;
    virtual std::uint64_t getTotalClusters() const = 0;
    virtual std::uint64_t getMFTZoneReservationSize() const { return 0; }
    virtual NTFSBitmap* getBitmap() const { return nullptr; }
    virtual NTFSReservedBitRangeHandle getMFTZoneReservation() const { return {}; }
    virtual bool reduceMFTZoneReservation(std::uint64_t) { return false; }
    virtual void removeMFTZoneReservation() {}
    virtual void detectMFTZoneReservation() {}
    virtual void setForceFragmentation(bool on) { forceFragmentation_ = on; }
    // The $Bitmap byte holding the bit of the first cluster past the volume.
    virtual std::uint8_t getVolumeEndBitmapByte() = 0;

    // $Bitmap's length for a volume of that many clusters: whole bytes,
    // rounded up to a multiple of 8; and the clusters that length takes.
    static std::uint64_t getBitmapSizeInBytes(std::uint64_t clusters);
    static std::uint64_t getBitmapSizeInClusters(std::uint64_t clusters, std::uint32_t bytesPerCluster);

    std::int64_t getMFTZoneStart() const { return mftZoneStart_; }
    std::int64_t getMFTZoneEnd() const { return mftZoneEnd_; }
    bool getForceFragmentation() const { return forceFragmentation_; }
    // The MFT zone's limits from the volume's $MFT start and cluster count;
    // a reservation already held stays where it is.
    void setZoneLimits();

protected:
    // The rest of an MFT zone request from anywhere; when that cannot be
    // had, everything the request appended after the VCN end goes back.
    bool allocateRestOfZoneRequest(NTFSExtentList& list, std::uint64_t count, std::int64_t end);

    std::int64_t mftZoneStart_ = -1;
    std::int64_t mftZoneEnd_ = -1;
    std::uint64_t minimumFreeClusters_ = 0;
    NTFSFilesystem* filesystem_;
    bool forceFragmentation_ = false;
    NTFSStreamServer* streamServer_;
};

} // namespace Tovra::Filesystem
