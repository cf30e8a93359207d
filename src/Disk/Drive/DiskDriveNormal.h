// A physical drive reached through one or more access back-ends.
#pragma once

#include "Disk/Access/DiskDriveAccess.h"
#include "Disk/Drive/DiskDrive.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Disk {

class DiskDriveNormal : public DiskDrive {
public:
    // Tries at most this many times per piece of a transfer.
    static constexpr int kAttempts = 3;
    // Asynchronous transfers only from this sector on.
    static constexpr std::uint64_t kFirstAsyncSector = 63;
    // Pieces of one read or write kept in flight at once where the back-end
    // takes them asynchronously.
    static constexpr std::size_t kPiecesInFlight = 16;
    // A long read moves in pieces of up to this many bytes where the
    // back-end's maximum allows (never less than its preferred count), at
    // least kFewestPieces of them where it is long enough, so that a busy
    // device still has several in its queue; a write in pieces of the
    // back-end's maximum (or whole, where shorter), each of which a sparse
    // or thin target allocates on its own; no more of them in flight than
    // kBytesInFlight take.
    static constexpr std::uint64_t kLongPieceBytes = 1024 * 1024;
    static constexpr std::uint64_t kFewestPieces = 4;
    static constexpr std::uint64_t kBytesInFlight = 4 * 1024 * 1024;

    // The back-ends in order and the roles some of them play (each may be
    // null). Ranks the back-ends and test-reads the best for general use,
    // falling back to the next; XDiskError when none can read. finalFlag is
    // passed as false by the disk and CD/DVD managers.
    DiskDriveNormal(Corvane::CorvaneMgr& manager, DiskDriveAccessList accesses, DiskDriveAccessRef resetTarget,
                    DiskDriveAccessRef lockTarget, DiskDriveAccessRef geometrySource, DiskDriveAccessRef idSource,
                    DiskDriveAccessRef capacitySource, DiskDriveAccessRef nativeLayoutTarget,
                    DiskDriveAccessRef ataSource, std::int64_t totalSectors, std::int32_t userInterfaceId,
                    std::int32_t mediaType, bool finalFlag);
    ~DiskDriveNormal() override;

    std::int64_t getTotalSectors() const override { return totalSectors_; }
    std::int64_t getBytesPerSector() const override { return bytesPerSector_; }
    std::int64_t getCylinders() const override { return cylinders_; }
    std::int64_t getHeads() const override { return heads_; }
    std::int64_t getSectorsPerTrack() const override { return sectorsPerTrack_; }
    // True when any back-end has the kind; values from the first that has it.
    bool hasId(std::int32_t kind) const override;
    std::string getAsciiId(std::int32_t kind) const override;
    std::int32_t getNumericId(std::int32_t kind) const override;
    std::int32_t getMediaType() const override { return mediaType_; }
    bool hasModelNumber() const override { return !model_.empty(); }
    std::string getModelNumber() const override { return model_; }
    bool hasSerialNumber() const override { return !serial_.empty(); }
    std::string getSerialNumber() const override { return serial_; }
    // From the id source when there is one.
    bool hasExternalId() const override;
    std::int32_t getExternalId() const override;
    std::int32_t getUserInterfaceId() const override;
    bool isRemovable() const override;
    // Read-only: the write back-end's medium refuses writes.
    bool hasMediumFlag() const override;
    std::int64_t getNativeTotalSectors() const override;
    bool canSetTotalSectors() const override;
    bool setTotalSectors(std::int64_t totalSectors, bool first, bool second) override;

    // Split into calls of at most the back-end's preferred count; a piece
    // that fails is tried again (on the next-best back-end unless the
    // failure is a medium defect) and raised after the last attempt.
    bool readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached) override;
    bool writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
                     bool verifyAfterWrite) override;
    bool verifyDevice(std::uint64_t start, std::uint64_t count, bool uncached) override;
    // The pieces of the read in flight at once on the general back-end, where
    // it takes them asynchronously and the whole read fits the pieces kept in
    // flight; no retries (the cache reads again what did not arrive).
    std::shared_ptr<Utilities::AsyncIo> readAheadDevice(std::uint64_t start, std::uint64_t count,
                                                        void* buffer) override;
    // The same for writes, on the write back-end; none when writes are
    // verified.
    std::shared_ptr<Utilities::AsyncIo> writeBehindDevice(std::uint64_t start, std::uint64_t count,
                                                          const void* data) override;
    bool supportsAsyncIo() const override;

    void reset() override;
    std::ostream& diagnostic(std::ostream& out) override;
    void completeUnsafeAsyncIos() override;
    std::uint64_t getPreferredBlockCount() const override;
    std::uint64_t getMaximumBlockCount() const override;
    bool lock(std::int32_t mode, bool force) override;
    bool unlock(std::int32_t mode) override;
    // Made on first request when the ATA source has ATA pass-through.
    std::shared_ptr<AtaDevice> getAtaDevice() const override;
    // The write back-end flushed after the cache.
    void flushToMedium() override;
    // Through the native layout back-end, unless "Disk::noOsLayout" is set.
    bool supportsNativeDiskLayout() override;
    bool setNativeDiskLayout(const PlainDiskLayout& layout) override;

    // Whether the drive holds a protected Kestrow boot partition, and its
    // (first absolute block, block count) ranges, which copies keep free of
    // data. Nothing on these machines makes such a partition: none is held.
    bool hasKestrowPartition() const { return false; }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> getKestrowBlockRanges() const { return {}; }

    // The back-ends chosen for general use (reads), for writing and for
    // reading past a disk-manager overlay.
    const DiskDriveAccessRef& getGeneralAccess() const noexcept { return general_; }
    const DiskDriveAccessRef& getWriteAccess() const noexcept { return writer_; }
    const DiskDriveAccessRef& getOverlayReadAccess() const noexcept { return overlayReader_; }
    const DiskDriveAccessList& getAccesses() const noexcept { return accesses_; }
    const DiskDriveAccessRef& getAtaSource() const noexcept { return ataSource_; }

    // When an unsafe asynchronous transfer is pending on any drive, has the
    // disk manager complete them on every drive, then clears the mark.
    static void completeAllUnsafeAsyncIos();

protected:
    std::shared_ptr<DiskAsyncIo> startAsyncRead(std::uint64_t start, std::uint64_t count, void* buffer) override;
    std::shared_ptr<DiskAsyncIo> startAsyncWrite(std::uint64_t start, std::uint64_t count,
                                                 const void* data) override;

private:
    enum class Transfer { Read, Write, Verify };

    void chooseAccesses();
    void takeSize(std::int64_t givenTotal);
    void takeGeometry();
    DiskDriveAccessRef& accessFor(Transfer kind);
    DiskDriveAccessPurpose purposeFor(Transfer kind) const;
    void transfer(Transfer kind, std::uint64_t start, std::uint64_t count, std::uint8_t* buffer, bool verify);
    std::shared_ptr<Utilities::AsyncIo> startPieces(Transfer kind, std::uint64_t start, std::uint64_t count,
                                                    std::uint8_t* buffer);
    // One piece started on the access; null when it cannot be started.
    static std::shared_ptr<Utilities::AsyncIo> startPiece(Transfer kind, const DiskDriveAccessRef& access,
                                                          std::uint64_t first, std::uint64_t blocks,
                                                          std::uint8_t* at);
    // The blocks of one asynchronous piece of a transfer of count blocks on
    // the access, and how many pieces of that size go in flight at once.
    std::uint64_t pieceBlocks(Transfer kind, const DiskDriveAccessRef& access, std::uint64_t count) const;
    std::size_t piecesInFlight(std::uint64_t pieceBlocks) const;
    std::uint64_t transferOverlapped(Transfer kind, const DiskDriveAccessRef& access, std::uint64_t start,
                                     std::uint64_t count, std::uint8_t* buffer);
    bool asyncAllowed(const DiskDriveAccessRef& access, std::uint64_t start, std::uint64_t count) const;
    std::size_t indexOf(const DiskDriveAccessRef& access) const;

    DiskDriveAccessList accesses_;
    std::vector<bool> failed_;
    std::vector<bool> asyncCapable_;
    DiskDriveAccessRef resetTarget_;
    DiskDriveAccessRef lockTarget_;
    DiskDriveAccessRef geometrySource_;
    DiskDriveAccessRef idSource_;
    DiskDriveAccessRef capacitySource_;
    DiskDriveAccessRef nativeLayoutTarget_;
    DiskDriveAccessRef ataSource_;
    DiskDriveAccessRef general_;
    DiskDriveAccessRef writer_;
    DiskDriveAccessRef overlayReader_;
    std::int64_t totalSectors_ = 0;
    std::int64_t bytesPerSector_ = 0;
    std::int64_t cylinders_ = 0;
    std::int64_t heads_ = 0;
    std::int64_t sectorsPerTrack_ = 0;
    std::int32_t userInterfaceId_;
    std::int32_t mediaType_;
    bool finalFlag_;
    bool verifyWrites_;
    std::string model_;
    std::string serial_;

    mutable std::shared_ptr<AtaDevice> ataDevice_;
    mutable bool ataDeviceTried_ = false;

    static std::atomic<bool> unsafeAsyncIoPending_;
};

// The protected Kestrow boot partition's block ranges of a drive: those of a
// plain disk drive that holds one, else none.
inline std::vector<std::pair<std::uint64_t, std::uint64_t>> kestrowBlockRanges(const DiskDriveDescriptor* drive)
{
    const auto* normal = dynamic_cast<const DiskDriveNormal*>(drive);
    if (normal == nullptr || !normal->hasKestrowPartition())
        return {};
    return normal->getKestrowBlockRanges();
}

inline bool holdsKestrowPartition(const DiskDriveDescriptor* drive)
{
    const auto* normal = dynamic_cast<const DiskDriveNormal*>(drive);
    return normal != nullptr && normal->hasKestrowPartition();
}

} // namespace Tovra::Disk
