#include "Disk/Drive/DiskDriveNormal.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Drive/DiskAsyncIoNormal.h"
#include "Disk/Ata/AtaDevice.h"
#include "Disk/Drive/DiskOverlay.h"
#include "Disk/Drive/UnsafeAsyncIoCompleter.h"
#include "Disk/ErrorClassifier/DiskErrorClassifier.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Errors/XDiskError.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <algorithm>
#include <deque>
#include <ostream>
#include <sstream>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "DiskDriveNormal";
// Geometry of a drive without a geometry source.
constexpr std::int64_t kMadeUpHeads = 255;
constexpr std::int64_t kMadeUpSectorsPerTrack = 63;

[[noreturn]] void raise(const Core::SourceLocation& location, const std::string& text)
{
    throw XDiskError(location, std::make_shared<Core::ErrorString>(text));
}

// The pieces of one read in flight: finished when every piece is; its count
// the bytes that arrived in one run from the start, its error the first
// piece's that failed. A read of which some piece could not be started is
// short.
class PiecesIo final : public Utilities::AsyncIo {
public:
    PiecesIo(std::uint64_t bytes) : bytes_(bytes) {}
    ~PiecesIo() override
    {
        // The buffer is in use until every piece has finished.
        for (const Piece& piece : pieces_) {
            try {
                piece.io->waitForResult(nullptr);
            } catch (...) {
            }
        }
    }

    void add(std::shared_ptr<Utilities::AsyncIo> io, std::uint64_t bytes) { pieces_.push_back({std::move(io), bytes}); }

    bool isComplete() override
    {
        return std::all_of(pieces_.begin(), pieces_.end(), [](const Piece& piece) { return piece.io->isComplete(); });
    }
    void wait(std::uint32_t milliseconds) override
    {
        for (const Piece& piece : pieces_)
            piece.io->wait(milliseconds);
    }
    // Each piece's own wait: without a time limit it needs no timer.
    std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) override
    {
        for (const Piece& piece : pieces_)
            piece.io->waitForResult(nullptr);
        return getResult(count);
    }
    std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) override
    {
        std::shared_ptr<Core::GenericError> error;
        std::uint64_t done = 0;
        bool whole = true;
        for (const Piece& piece : pieces_) {
            std::uint64_t moved = 0;
            auto failed = piece.io->getResult(&moved);
            if (failed && !error)
                error = failed;
            if (whole && !failed)
                done += std::min(moved, piece.bytes);
            whole = whole && !failed && moved == piece.bytes;
        }
        if (count != nullptr)
            *count = std::min(done, bytes_);
        return error;
    }
    void abort() override
    {
        for (const Piece& piece : pieces_)
            piece.io->abort();
    }

private:
    struct Piece {
        std::shared_ptr<Utilities::AsyncIo> io;
        std::uint64_t bytes;
    };
    std::vector<Piece> pieces_;
    std::uint64_t bytes_;
};

} // namespace

std::atomic<bool> DiskDriveNormal::unsafeAsyncIoPending_{false};

DiskDriveNormal::DiskDriveNormal(Corvane::CorvaneMgr& manager, DiskDriveAccessList accesses,
                                 DiskDriveAccessRef resetTarget, DiskDriveAccessRef lockTarget,
                                 DiskDriveAccessRef geometrySource, DiskDriveAccessRef idSource,
                                 DiskDriveAccessRef capacitySource, DiskDriveAccessRef nativeLayoutTarget,
                                 DiskDriveAccessRef ataSource, std::int64_t totalSectors,
                                 std::int32_t userInterfaceId, std::int32_t mediaType, bool finalFlag)
    : DiskDrive(manager), accesses_(std::move(accesses)), resetTarget_(std::move(resetTarget)),
      lockTarget_(std::move(lockTarget)), geometrySource_(std::move(geometrySource)),
      idSource_(std::move(idSource)), capacitySource_(std::move(capacitySource)),
      nativeLayoutTarget_(std::move(nativeLayoutTarget)), ataSource_(std::move(ataSource)),
      userInterfaceId_(userInterfaceId), mediaType_(mediaType), finalFlag_(finalFlag),
      verifyWrites_(diskSetting("DiskConfigurationServer::verifyDiskWrites", false))
{
    Core::TraceScope scope(kClassName, "constructor");
    std::erase(accesses_, nullptr);
    failed_.assign(accesses_.size(), false);
    for (const DiskDriveAccessRef& access : accesses_) {
        asyncCapable_.push_back(access->supportsAsyncIo());
        if (model_.empty() && access->hasModelNumber()) {
            model_ = access->getModelNumber();
        }
        if (serial_.empty() && access->hasSerialNumber()) {
            serial_ = access->getSerialNumber();
        }
    }
    chooseAccesses();
    takeSize(totalSectors);
    takeGeometry();
}

DiskDriveNormal::~DiskDriveNormal()
{
    Core::TraceScope scope(kClassName, "destructor");
    releaseCache();
}

std::size_t DiskDriveNormal::indexOf(const DiskDriveAccessRef& access) const
{
    return static_cast<std::size_t>(std::find(accesses_.begin(), accesses_.end(), access) - accesses_.begin());
}

void DiskDriveNormal::chooseAccesses()
{
    while (DiskDriveAccessRef candidate =
               chooseDiskDriveAccess(accesses_, DiskDriveAccessPurpose::General, failed_)) {
        const std::shared_ptr<Core::GenericError> error = candidate->testReadAccess();
        if (!error) {
            general_ = candidate;
            break;
        }
        std::ostringstream text;
        text << "Disk error (" << candidate->getMethodName() << ")\n";
        Core::writeGenericError(text, error);
        logDiskMessage(kClassName, text.str(), nullptr);
        failed_[indexOf(candidate)] = true;
        if (resetTarget_) {
            resetTarget_->reset();
        }
    }
    if (!general_) {
        raise(TOVRA_HERE, "No access method can read the drive");
    }
    writer_ = chooseDiskDriveAccess(accesses_, DiskDriveAccessPurpose::Write, failed_);
    overlayReader_ = chooseDiskDriveAccess(accesses_, DiskDriveAccessPurpose::ReadPastOverlay, failed_);
}

void DiskDriveNormal::takeSize(std::int64_t givenTotal)
{
    bytesPerSector_ = general_->getBytesPerSector();
    std::int64_t largest = 0;
    bool exact = false;
    for (const DiskDriveAccessRef& access : accesses_) {
        if (access->getBytesPerSector() != bytesPerSector_) {
            continue;
        }
        const std::int64_t total = access->getTotalSectors();
        if (access->hasExactTotalSectors()) {
            totalSectors_ = total;
            exact = true;
            break;
        }
        largest = std::max(largest, total);
    }
    if (!exact) {
        totalSectors_ = largest > 0 ? largest : givenTotal;
    }
}

void DiskDriveNormal::takeGeometry()
{
    if (geometrySource_) {
        cylinders_ = geometrySource_->getCylinders();
        heads_ = geometrySource_->getHeads();
        sectorsPerTrack_ = geometrySource_->getSectorsPerTrack();
        return;
    }
    heads_ = kMadeUpHeads;
    sectorsPerTrack_ = kMadeUpSectorsPerTrack;
    cylinders_ = totalSectors_ / (kMadeUpHeads * kMadeUpSectorsPerTrack);
}

bool DiskDriveNormal::hasId(std::int32_t kind) const
{
    return std::any_of(accesses_.begin(), accesses_.end(),
                       [kind](const DiskDriveAccessRef& access) { return access->hasId(kind); });
}

std::string DiskDriveNormal::getAsciiId(std::int32_t kind) const
{
    for (const DiskDriveAccessRef& access : accesses_) {
        if (access->hasId(kind)) {
            return access->getAsciiId(kind);
        }
    }
    return {};
}

std::int32_t DiskDriveNormal::getNumericId(std::int32_t kind) const
{
    for (const DiskDriveAccessRef& access : accesses_) {
        if (access->hasId(kind)) {
            return static_cast<std::int32_t>(access->getNumericId(kind));
        }
    }
    return 0;
}

bool DiskDriveNormal::hasExternalId() const
{
    return idSource_ && idSource_->hasExternalId();
}

std::int32_t DiskDriveNormal::getExternalId() const
{
    return idSource_ ? static_cast<std::int32_t>(idSource_->getExternalId()) : 0;
}

std::int32_t DiskDriveNormal::getUserInterfaceId() const
{
    return idSource_ ? static_cast<std::int32_t>(idSource_->getUserInterfaceId()) : userInterfaceId_;
}

bool DiskDriveNormal::isRemovable() const
{
    return general_->isRemovable();
}

bool DiskDriveNormal::hasMediumFlag() const
{
    const DiskDriveAccessRef& access = writer_ ? writer_ : general_;
    return access && access->isWriteProtected();
}

std::int64_t DiskDriveNormal::getNativeTotalSectors() const
{
    return capacitySource_ ? capacitySource_->getNativeTotalSectors() : totalSectors_;
}

bool DiskDriveNormal::canSetTotalSectors() const
{
    return capacitySource_ && capacitySource_->canSetTotalSectors();
}

bool DiskDriveNormal::setTotalSectors(std::int64_t totalSectors, bool first, bool second)
{
    return capacitySource_ && capacitySource_->setTotalSectors(totalSectors, first, second);
}

DiskDriveAccessPurpose DiskDriveNormal::purposeFor(Transfer kind) const
{
    if (kind == Transfer::Write) {
        return DiskDriveAccessPurpose::Write;
    }
    return diskManagerHasOverlay() ? DiskDriveAccessPurpose::ReadPastOverlay : DiskDriveAccessPurpose::General;
}

DiskDriveAccessRef& DiskDriveNormal::accessFor(Transfer kind)
{
    switch (purposeFor(kind)) {
    case DiskDriveAccessPurpose::Write:
        return writer_;
    case DiskDriveAccessPurpose::ReadPastOverlay:
        return overlayReader_;
    case DiskDriveAccessPurpose::General:
        break;
    }
    return general_;
}

std::uint64_t DiskDriveNormal::pieceBlocks(Transfer kind, const DiskDriveAccessRef& access,
                                           std::uint64_t count) const
{
    const auto preferred = static_cast<std::uint64_t>(std::max<std::int64_t>(1, access->getPreferredBlockCount()));
    const auto maximum = static_cast<std::uint64_t>(std::max<std::int64_t>(0, access->getMaximumBlockCount()));
    const auto bytesPerSector = static_cast<std::uint64_t>(std::max<std::int64_t>(1, bytesPerSector_));
    const std::uint64_t longPiece = kLongPieceBytes / bytesPerSector;
    // Each written piece of a sparse or thin target allocates on its own
    // (and writes into a file's holes go one at a time): a write goes in
    // pieces as long as the back-end takes.
    if (kind == Transfer::Write)
        return std::max(preferred, std::min(maximum, count));
    const std::uint64_t shared = (count + kFewestPieces - 1) / kFewestPieces;
    return std::max(preferred, std::min({maximum, longPiece, shared}));
}

std::size_t DiskDriveNormal::piecesInFlight(std::uint64_t blocks) const
{
    const std::uint64_t bytes = blocks * static_cast<std::uint64_t>(std::max<std::int64_t>(1, bytesPerSector_));
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(kBytesInFlight / bytes, 1, kPiecesInFlight));
}

// The leading pieces of a read or write, several in flight at once through
// the back-end's asynchronous transfers; gives the blocks done from start.
// Stops at the first piece that fails or comes back short, once every piece
// in flight has finished (the buffer is in use until then).
std::uint64_t DiskDriveNormal::transferOverlapped(Transfer kind, const DiskDriveAccessRef& access,
                                                  std::uint64_t start, std::uint64_t count, std::uint8_t* buffer)
{
    const auto preferred = static_cast<std::uint64_t>(std::max<std::int64_t>(1, access->getPreferredBlockCount()));
    const std::uint64_t piece = pieceBlocks(kind, access, count);
    if (kind == Transfer::Verify || buffer == nullptr || count <= preferred || access->hasUnsafeAsyncIo() ||
        !asyncAllowed(access, start, std::min(piece, count))) {
        return 0;
    }
    const std::size_t limit = piecesInFlight(piece);
    struct Piece {
        std::uint64_t first;
        std::uint64_t blocks;
        std::shared_ptr<Utilities::AsyncIo> io;
    };
    const auto bytesPerSector = static_cast<std::uint64_t>(bytesPerSector_);
    std::deque<Piece> inFlight;
    std::uint64_t issued = 0;
    std::uint64_t done = 0;
    bool stopped = false;
    while (!stopped && done < count) {
        while (issued < count && inFlight.size() < limit) {
            const std::uint64_t blocks = std::min(piece, count - issued);
            auto io = startPiece(kind, access, start + issued, blocks, buffer + issued * bytesPerSector);
            if (!io) {
                stopped = true;
                break;
            }
            inFlight.push_back(Piece{issued, blocks, std::move(io)});
            issued += blocks;
        }
        if (inFlight.empty()) {
            break;
        }
        std::uint64_t bytes = 0;
        if (inFlight.front().io->waitForResult(&bytes) || bytes != inFlight.front().blocks * bytesPerSector) {
            stopped = true;
        } else {
            done = inFlight.front().first + inFlight.front().blocks;
        }
        inFlight.pop_front();
    }
    for (Piece& piece : inFlight) {
        piece.io->waitForResult(nullptr);
    }
    return done;
}

void DiskDriveNormal::transfer(Transfer kind, std::uint64_t start, std::uint64_t count, std::uint8_t* buffer,
                               bool verify)
{
    completeAllUnsafeAsyncIos();
    DiskDriveAccessRef& access = accessFor(kind);
    int attempts = 0;
    // What is left after a piece fails goes one piece at a time, with the
    // retries and the change of back-end.
    const std::uint64_t overlapped =
        kind == Transfer::Write && (verify || verifyWrites_) ? 0 : transferOverlapped(kind, access, start, count, buffer);
    for (std::uint64_t done = overlapped; done < count;) {
        const auto preferred = static_cast<std::uint64_t>(std::max<std::int64_t>(1, access->getPreferredBlockCount()));
        const std::uint64_t piece = std::min(preferred, count - done);
        const auto first = static_cast<std::int64_t>(start + done);
        const auto blocks = static_cast<std::int64_t>(piece);
        std::uint8_t* at = buffer != nullptr ? buffer + done * static_cast<std::uint64_t>(bytesPerSector_) : nullptr;
        try {
            std::int64_t moved = 0;
            switch (kind) {
            case Transfer::Read:
                moved = access->read(first, blocks, at);
                break;
            case Transfer::Write:
                moved = access->write(first, blocks, at);
                break;
            case Transfer::Verify:
                moved = access->verify(first, blocks);
                break;
            }
            if (moved <= 0 || moved > blocks) {
                raise(TOVRA_HERE, std::string(access->getMethodName()) + " moved " + std::to_string(moved) +
                                      " of " + std::to_string(blocks) + " sectors at " + std::to_string(first));
            }
            if (kind == Transfer::Write && (verify || verifyWrites_) && access->verify(first, moved) != moved) {
                raise(TOVRA_HERE, "Sectors from " + std::to_string(first) + " failed their verification");
            }
            done += static_cast<std::uint64_t>(moved);
            attempts = 0;
        } catch (const XDiskError& e) {
            if (++attempts >= kAttempts) {
                throw;
            }
            // A medium defect is tried again where it is; anything else
            // counts against the back-end, and the next-best one takes over.
            if (DiskErrorClassifier().classify(e.getError()) != mediumError) {
                const std::size_t index = indexOf(access);
                if (index < failed_.size()) {
                    std::vector<bool> without = failed_;
                    without[index] = true;
                    if (DiskDriveAccessRef next = chooseDiskDriveAccess(accesses_, purposeFor(kind), without)) {
                        failed_ = without;
                        access = next;
                    }
                }
            }
            reset();
        }
    }
}

bool DiskDriveNormal::readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool)
{
    Core::TraceScope scope(kClassName, "readDevice");
    checkRange(start, count);
    transfer(Transfer::Read, start, count, static_cast<std::uint8_t*>(buffer), false);
    return true;
}

bool DiskDriveNormal::writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool, bool,
                                  bool verifyAfterWrite)
{
    Core::TraceScope scope(kClassName, "writeDevice");
    checkRange(start, count);
    try {
        transfer(Transfer::Write, start, count, const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(data)),
                 verifyAfterWrite);
    } catch (const XDiskError& e) {
        noteFailedWrite(start, count);
        throwWriteError(e, start, count);
    }
    return true;
}

bool DiskDriveNormal::verifyDevice(std::uint64_t start, std::uint64_t count, bool)
{
    Core::TraceScope scope(kClassName, "verifyDevice");
    checkRange(start, count);
    transfer(Transfer::Verify, start, count, nullptr, false);
    return true;
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveNormal::readAheadDevice(std::uint64_t start, std::uint64_t count,
                                                                     void* buffer)
{
    Core::TraceScope scope(kClassName, "readAheadDevice");
    return startPieces(Transfer::Read, start, count, static_cast<std::uint8_t*>(buffer));
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveNormal::writeBehindDevice(std::uint64_t start, std::uint64_t count,
                                                                       const void* data)
{
    Core::TraceScope scope(kClassName, "writeBehindDevice");
    if (verifyWrites_) {
        return {};
    }
    return startPieces(Transfer::Write, start, count,
                       const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(data)));
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveNormal::startPiece(Transfer kind, const DiskDriveAccessRef& access,
                                                                std::uint64_t first, std::uint64_t blocks,
                                                                std::uint8_t* at)
{
    try {
        const auto at64 = static_cast<std::int64_t>(first);
        const auto count = static_cast<std::int64_t>(blocks);
        return kind == Transfer::Read ? access->asyncRead(at64, count, at) : access->asyncWrite(at64, count, at);
    } catch (const XDiskError&) {
        return {};
    }
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveNormal::startPieces(Transfer kind, std::uint64_t start,
                                                                 std::uint64_t count, std::uint8_t* buffer)
{
    const DiskDriveAccessRef& access = accessFor(kind);
    if (!access || buffer == nullptr || count == 0 || start + count > static_cast<std::uint64_t>(totalSectors_) ||
        access->hasUnsafeAsyncIo()) {
        return {};
    }
    const std::uint64_t piece = pieceBlocks(kind, access, count);
    if (count > piece * piecesInFlight(piece) || !asyncAllowed(access, start, std::min(piece, count))) {
        return {};
    }
    const auto bytesPerSector = static_cast<std::uint64_t>(bytesPerSector_);
    auto pieces = std::make_shared<PiecesIo>(count * bytesPerSector);
    for (std::uint64_t issued = 0; issued < count;) {
        const std::uint64_t blocks = std::min(piece, count - issued);
        auto io = startPiece(kind, access, start + issued, blocks, buffer + issued * bytesPerSector);
        if (!io) {
            break;
        }
        pieces->add(std::move(io), blocks * bytesPerSector);
        issued += blocks;
    }
    return pieces;
}

bool DiskDriveNormal::supportsAsyncIo() const
{
    const std::size_t index = indexOf(general_);
    return index < asyncCapable_.size() && asyncCapable_[index];
}

bool DiskDriveNormal::asyncAllowed(const DiskDriveAccessRef& access, std::uint64_t start, std::uint64_t count) const
{
    const std::size_t index = indexOf(access);
    if (index >= asyncCapable_.size() || !asyncCapable_[index]) {
        return false;
    }
    const std::int64_t maximum = access->getMaximumBlockCount();
    return !diskSetting("DiskDrive::disableAsyncIo", false) && count >= 1 && maximum > 0 &&
           count <= static_cast<std::uint64_t>(maximum) && !diskManagerHasOverlay() && start >= kFirstAsyncSector;
}

std::shared_ptr<DiskAsyncIo> DiskDriveNormal::startAsyncRead(std::uint64_t start, std::uint64_t count,
                                                             void* buffer)
{
    Core::TraceScope scope(kClassName, "startAsyncRead");
    DiskDriveAccessRef access = accessFor(Transfer::Read);
    if (asyncAllowed(access, start, count)) {
        completeAllUnsafeAsyncIos();
        if (std::shared_ptr<Utilities::AsyncIo> handle =
                access->asyncRead(static_cast<std::int64_t>(start), static_cast<std::int64_t>(count), buffer)) {
            if (access->hasUnsafeAsyncIo()) {
                unsafeAsyncIoPending_ = true;
            }
            std::shared_ptr<DiskAsyncIoNormal> record = DiskAsyncIoNormal::pool().acquire();
            record->handleRead(std::move(handle), this, count * static_cast<std::uint64_t>(bytesPerSector_), start,
                               count, buffer);
            return record;
        }
    }
    return DiskDrive::startAsyncRead(start, count, buffer);
}

std::shared_ptr<DiskAsyncIo> DiskDriveNormal::startAsyncWrite(std::uint64_t start, std::uint64_t count,
                                                              const void* data)
{
    Core::TraceScope scope(kClassName, "startAsyncWrite");
    DiskDriveAccessRef access = accessFor(Transfer::Write);
    // A write to verify is done at once.
    if (!verifyWrites_ && asyncAllowed(access, start, count)) {
        completeAllUnsafeAsyncIos();
        if (std::shared_ptr<Utilities::AsyncIo> handle =
                access->asyncWrite(static_cast<std::int64_t>(start), static_cast<std::int64_t>(count), data)) {
            if (access->hasUnsafeAsyncIo()) {
                unsafeAsyncIoPending_ = true;
            }
            std::shared_ptr<DiskAsyncIoNormal> record = DiskAsyncIoNormal::pool().acquire();
            record->handleWrite(std::move(handle), this, count * static_cast<std::uint64_t>(bytesPerSector_), start,
                                count, data);
            return record;
        }
    }
    return DiskDrive::startAsyncWrite(start, count, data);
}

void DiskDriveNormal::completeAllUnsafeAsyncIos()
{
    Core::TraceScope scope(kClassName, "completeAllUnsafeAsyncIos");
    if (unsafeAsyncIoPending_) {
        auto* disks = dynamic_cast<UnsafeAsyncIoCompleter*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("DiskManager"));
        if (disks != nullptr) {
            disks->completeUnsafeAsyncIos();
        }
        unsafeAsyncIoPending_ = false;
    }
}

void DiskDriveNormal::reset()
{
    Core::TraceScope scope(kClassName, "reset");
    if (resetTarget_) {
        resetTarget_->reset();
    }
}

std::ostream& DiskDriveNormal::diagnostic(std::ostream& out)
{
    Core::TraceScope scope(kClassName, "diagnostic");
    DiskDrive::diagnostic(out);
    for (const DiskDriveAccessRef& access : accesses_) {
        const std::int64_t total = access->getTotalSectors();
        const std::int64_t bytes = access->getBytesPerSector();
        out << "  " << access->getMethodName() << ": " << total << " sectors of " << bytes << " bytes, "
            << total * bytes / (1024 * 1024) << " MB";
        if (access->hasChsGeometry()) {
            out << ", CHS " << access->getCylinders() << "/" << access->getHeads() << "/"
                << access->getSectorsPerTrack();
        }
        if (access == general_) {
            out << " (in use)";
        }
        out << '\n';
    }
    return out;
}

void DiskDriveNormal::completeUnsafeAsyncIos()
{
    Core::TraceScope scope(kClassName, "completeUnsafeAsyncIos");
    for (const DiskDriveAccessRef& access : accesses_) {
        access->completeUnsafeAsyncIos();
    }
}

std::uint64_t DiskDriveNormal::getPreferredBlockCount() const
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(1, general_->getPreferredBlockCount()));
}

std::uint64_t DiskDriveNormal::getMaximumBlockCount() const
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, general_->getMaximumBlockCount()));
}

bool DiskDriveNormal::lock(std::int32_t mode, bool force)
{
    Core::TraceScope scope(kClassName, "lock");
    return lockTarget_ ? lockTarget_->lock(mode, force) : DiskDrive::lock(mode, force);
}

bool DiskDriveNormal::unlock(std::int32_t mode)
{
    Core::TraceScope scope(kClassName, "unlock");
    return lockTarget_ ? lockTarget_->unlock(mode) : DiskDrive::unlock(mode);
}

void DiskDriveNormal::flushToMedium()
{
    Core::TraceScope scope(kClassName, "flushToMedium");
    DiskDrive::flushToMedium();
    if (writer_)
        writer_->flushToMedium();
}

bool DiskDriveNormal::supportsNativeDiskLayout()
{
    return nativeLayoutTarget_ != nullptr && !diskSetting("Disk::noOsLayout", false);
}

bool DiskDriveNormal::setNativeDiskLayout(const PlainDiskLayout& layout)
{
    Core::TraceScope scope(kClassName, "setNativeDiskLayout");
    if (!nativeLayoutTarget_)
        return false;
    // The system reads the table from the disk: cached table sectors first.
    flushCache(0, -1);
    return nativeLayoutTarget_->setNativePartitionLayout(layout);
}

std::shared_ptr<AtaDevice> DiskDriveNormal::getAtaDevice() const
{
    if (!ataDeviceTried_) {
        ataDeviceTried_ = true;
        auto passThrough = std::dynamic_pointer_cast<AtaPassThrough>(ataSource_);
        if (passThrough && passThrough->getAtaPassThroughMode() != 0) {
            ataDevice_ = AtaDevice::make(passThrough);
        }
    }
    return ataDevice_;
}

} // namespace Tovra::Disk
